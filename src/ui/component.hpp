// The base of everything the application object owns (forms and data modules): it is
// destroyed through this base when the application object ends.
#pragma once

namespace ui {

class TComponent {
 public:
  TComponent() = default;
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;
  virtual ~TComponent() = default;
};

}  // namespace ui
