// The common controls' progress bar, smooth: a position within a range, or a marquee while
// the end is not known; its state turns it red (an error) or yellow (paused) where the system
// draws states. comctl32 is loaded from the system directory for as long as the bar exists.
#pragma once
#include "platform/win32/system_library.hpp"
#include "ui/control.hpp"

namespace ui {

enum class TProgressBarStyle { pbstNormal, pbstMarquee };
enum class TProgressBarState { pbsNormal, pbsError, pbsPaused };

class TProgressBar : public TControl {
 public:
  TProgressBar();
  ~TProgressBar() override;

  int Max() const;
  void Max(int max);  // the range is 0 to max
  int Position() const;
  void Position(int position);
  TProgressBarStyle Style() const { return style_; }
  void Style(TProgressBarStyle style);
  void State(TProgressBarState state);

 protected:
  const WindowClass& Class() const override;
  DWORD WindowStyle() const override;
  void Created() override;

 private:
  win32::SystemLibrary comctl32_;
  TProgressBarStyle style_ = TProgressBarStyle::pbstNormal;
  int max_ = 100;  // the class library's default range, 0 to 100
};

}  // namespace ui
