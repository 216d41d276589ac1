// The stored design of the update window: the window's properties and each control's, in
// member order, at 96 DPI. Control IDs are fixed so that other programs can find the controls.
#pragma once
#include "app/messages.hpp"
#include "ui/design.hpp"

namespace frm_atualiza {

constexpr ui::FontDesign kFont{.name = L"Segoe UI", .height = 12, .bold = false};
constexpr ui::FontDesign kBoldFont{.name = L"Segoe UI", .height = 12, .bold = true};

// Single border, fixed size, system menu with the close box only.
constexpr ui::FormDesign kForm{.className = L"TFrmAtualiza",
                               .caption = app::messages::kTitle,
                               .clientWidth = 624,
                               .clientHeight = 441,
                               .style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU,
                               .font = kFont};

// Panel1: alClient over what the status panel leaves, no caption, raised bevel.
constexpr ui::ControlDesign kPanel1{
    .id = 101, .left = 0, .top = 0, .width = 624, .height = 400, .font = kFont};
// PnInforma: alBottom, 41 px, bold, caption centred both ways.
constexpr ui::ControlDesign kPnInforma{.id = 102,
                                       .left = 0,
                                       .top = 400,
                                       .width = 624,
                                       .height = 41,
                                       .caption = app::messages::kStatusPanelDesign,
                                       .font = kBoldFont};
// Image1: alClient inside Panel1's 1-px bevel; the picture stretched, not proportional.
constexpr ui::ControlDesign kImage1{.id = 103,
                                    .left = 1,
                                    .top = 1,
                                    .width = 622,
                                    .height = 398,
                                    .font = kFont,
                                    .picture = L"IMAGE1"};
// ProgressBar1: inside the status panel, under its text, within its bevel; hidden until the
// download starts.
constexpr ui::ControlDesign kProgressBar1{
    .id = 104, .left = 8, .top = 33, .width = 608, .height = 4, .font = kFont, .hidden = true};
constexpr int kProgressBar1Max = 1000;
// Timer1: disabled at design, 100 ms.
constexpr bool kTimer1Enabled = false;
constexpr unsigned kTimer1Interval = 100;

}  // namespace frm_atualiza
