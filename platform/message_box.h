#pragma once

#include <functional>
#include <string_view>

namespace platform {

enum class MessageIcon { None, Stop, Exclamation, Question, Information };
enum class MessageButtons { Ok, OkCancel, YesNo, YesNoCancel };
enum class MessageAnswer { Ok = 1, Cancel = 2, Yes = 6, No = 7 };

// Every box carries the application's title as its caption.
inline constexpr std::string_view kMessageCaption = "Kel";

// Shows a modal box and returns the button pressed. Where a display exists it is SDL's message
// box over the main window (the last frame shown again beneath it, no idle calls while it is
// open); without one, or when the box cannot be shown, the same text goes to standard error
// as "Kel (icon): text [answer]" and the first button (OK or Yes) is the answer.
MessageAnswer MessageBox(std::string_view text, MessageIcon icon, MessageButtons buttons);

// Stands in for the player at the boxes shown without a display (tests): it picks the answer,
// which the line on standard error then names. An empty function restores the first button.
using HeadlessMessageAnswer = std::function<MessageAnswer(std::string_view text, MessageButtons)>;
void SetHeadlessMessageAnswer(HeadlessMessageAnswer answer);

// The warning beep: the terminal bell on standard error when that is a terminal.
void Beep();

}  // namespace platform
