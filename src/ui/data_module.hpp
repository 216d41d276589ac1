// A non-visual container of operations, created and owned by the application object like a
// form, but without a window.
#pragma once
#include "ui/component.hpp"

namespace ui {

class TDataModule : public TComponent {};

}  // namespace ui
