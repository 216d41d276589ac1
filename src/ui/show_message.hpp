// The program's message box: modal over the main window, the text, no icon, one default OK
// button, titled with the application title. Returns when the user closes it.
#pragma once
#include "rtl/text.hpp"

namespace ui {

// x, y: the box's top-left corner on the screen; -1, -1 centres it on the work area of the
// monitor nearest the main window. A task dialog where the system has one, the classic
// message box (centred by the system) otherwise.
void ShowMessagePos(const rtl::String& text, int x, int y);

}  // namespace ui
