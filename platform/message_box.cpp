/*
 * Asks the player a question in an SDL message box, or settles it on standard error when no box
 * can be shown. MessageBox builds the button list and tries the display; failing that, it consults
 * the headless player if one is set and prints the outcome. The order of the list matters: the
 * first button answers to Return and is the fallback, the last answers to Escape.
 */
#include "platform/message_box.h"

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/app.h"
#include "platform/sdl_window.h"

namespace platform {
namespace {

struct Button {
    MessageAnswer answer;
    const char* text;
};

std::vector<Button> ButtonsOf(MessageButtons buttons) {
    switch (buttons) {
        case MessageButtons::Ok:
            return {{MessageAnswer::Ok, "OK"}};
        case MessageButtons::OkCancel:
            return {{MessageAnswer::Ok, "OK"}, {MessageAnswer::Cancel, "Cancel"}};
        case MessageButtons::YesNo:
            return {{MessageAnswer::Yes, "Yes"}, {MessageAnswer::No, "No"}};
        case MessageButtons::YesNoCancel:
            return {{MessageAnswer::Yes, "Yes"},
                    {MessageAnswer::No, "No"},
                    {MessageAnswer::Cancel, "Cancel"}};
    }
    return {{MessageAnswer::Ok, "OK"}};
}

const char* IconWord(MessageIcon icon) {
    switch (icon) {
        case MessageIcon::Stop:
            return "stop";
        case MessageIcon::Exclamation:
            return "exclamation";
        case MessageIcon::Question:
            return "question";
        case MessageIcon::Information:
            return "information";
        case MessageIcon::None:
            break;
    }
    return "message";
}

uint32_t IconFlags(MessageIcon icon) {
    switch (icon) {
        case MessageIcon::Stop:
            return SDL_MESSAGEBOX_ERROR;
        case MessageIcon::Exclamation:
            return SDL_MESSAGEBOX_WARNING;
        // SDL knows three kinds of box, so a question or no icon is shown as information.
        default:
            return SDL_MESSAGEBOX_INFORMATION;
    }
}

// False means no box was shown; `answer` is then untouched and the caller takes the other route.
bool ShowOnDisplay(const std::string& text, MessageIcon icon, const std::vector<Button>& buttons,
                   MessageAnswer& answer) {
    if (VideoIsHeadless()) return false;
    Application* app = Application::Current();
    // Stays null when no main window is open on a display; the box then has no parent.
    SDL_Window* parent = nullptr;
    if (app && app->window().IsOpen() && !app->window().IsHeadless()) {
        app->presenter().ShowAgain();
        parent = app->window().native().window;
    }
    std::vector<SDL_MessageBoxButtonData> data;
    for (size_t i = 0; i < buttons.size(); ++i) {
        uint32_t flags = 0;
        if (i == 0) flags |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
        // A lone button gets no Escape flag, but closing the box still yields it through
        // buttons.back() below.
        if (i + 1 == buttons.size() && buttons.size() > 1) {
            flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
        }
        // The answer's number is the button id, so the pressed id converts straight back. The
        // answers are all above 0, which leaves 0 and below for a box closed without a button.
        data.push_back({flags, int(buttons[i].answer), buttons[i].text});
    }
    // SDL wants a zero-terminated string, and this copy must live until the box has closed.
    const std::string caption(kMessageCaption);
    SDL_MessageBoxData box{};
    box.flags = IconFlags(icon);
    box.window = parent;
    box.title = caption.c_str();
    box.message = text.c_str();
    box.numbuttons = int(data.size());
    box.buttons = data.data();
    int pressed = 0;
    if (SDL_ShowMessageBox(&box, &pressed) != 0) return false;
    // Closing the box without a button counts as its escape answer.
    answer = pressed > 0 ? MessageAnswer(pressed) : buttons.back().answer;
    return true;
}

HeadlessMessageAnswer& TheHeadlessAnswer() {
    // Made on first use, so it can be set even while other static objects are being initialised.
    static HeadlessMessageAnswer answer;
    return answer;
}

}  // namespace

void SetHeadlessMessageAnswer(HeadlessMessageAnswer answer) {
    TheHeadlessAnswer() = std::move(answer);
}

MessageAnswer MessageBox(std::string_view text, MessageIcon icon, MessageButtons buttons) {
    const std::vector<Button> choices = ButtonsOf(buttons);
    const std::string message(text);
    MessageAnswer answer = choices.front().answer;
    if (ShowOnDisplay(message, icon, choices, answer)) return answer;
    const Button* chosen = &choices.front();
    if (const HeadlessMessageAnswer& player = TheHeadlessAnswer()) {
        const MessageAnswer picked = player(message, buttons);
        // A pick the box does not offer is ignored: Yes for an Ok box still gives OK.
        for (const Button& b : choices) {
            if (b.answer == picked) chosen = &b;
        }
    }
    std::fprintf(stderr, "%.*s (%s): %s [%s]\n", int(kMessageCaption.size()),
                 kMessageCaption.data(), IconWord(icon), message.c_str(), chosen->text);
    std::fflush(stderr);
    return chosen->answer;
}

void Beep() {
    // Keeps the bell character out of redirected output.
    if (isatty(STDERR_FILENO)) {
        std::fputc('\a', stderr);
        std::fflush(stderr);
    }
}

}  // namespace platform
