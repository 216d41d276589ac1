// The stored design of the update window: the window's properties and each control's, in
// member order, at 96 DPI. Control IDs are fixed so that other programs can find the controls.
#pragma once
#include "app/messages.hpp"
#include "ui/design.hpp"

namespace frm_atualiza {

constexpr ui::FontDesign kFont{L"Segoe UI", 12, false};
constexpr ui::FontDesign kBoldFont{L"Segoe UI", 12, true};

// Single border, fixed size, system menu with the close box only.
constexpr ui::FormDesign kForm{L"TFrmAtualiza", app::messages::kTitle, 624, 441,
                               WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU, kFont};

// Panel1: alClient over what the status panel leaves, no caption, raised bevel.
constexpr ui::ControlDesign kPanel1{101, 0, 0, 624, 400, nullptr, kFont, nullptr};
// PnInforma: alBottom, 41 px, bold, caption centred both ways.
constexpr ui::ControlDesign kPnInforma{102, 0, 400, 624, 41, app::messages::kStatusPanelDesign, kBoldFont, nullptr};
// Image1: alClient inside Panel1's 1-px bevel; the picture stretched, not proportional.
constexpr ui::ControlDesign kImage1{103, 1, 1, 622, 398, nullptr, kFont, L"IMAGE1"};
// ProgressBar1: inside the status panel, under its text, within its bevel; hidden until the
// download starts.
constexpr ui::ControlDesign kProgressBar1{104, 8, 33, 608, 4, nullptr, kFont, nullptr, true};
constexpr int kProgressBar1Max = 1000;
// Timer1: disabled at design, 100 ms.
constexpr bool kTimer1Enabled = false;
constexpr unsigned kTimer1Interval = 100;

}  // namespace frm_atualiza
