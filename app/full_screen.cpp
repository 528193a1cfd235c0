/*
 * Matches a frame to a display mode by comparing its width and its height with separate
 * thresholds, and turns the result of entering that mode into a message.
 */
#include "app/full_screen.h"

platform::Size FullScreenMode(platform::Size frame) {
    platform::Size mode;
    // Each side is chosen without regard to the other: a 640 x 480 frame passes 480 and 540 as
    // limits and gets 640 x 480.
    mode.width = frame.width < 480 ? 320 : frame.width < 720 ? 640 : 800;
    if (frame.height < 220) {
        mode.height = 200;
    } else if (frame.height < 320) {
        mode.height = 240;
    } else if (frame.height < 440) {
        mode.height = 400;
    } else if (frame.height < 540) {
        mode.height = 480;
    } else {
        mode.height = 600;
    }
    return mode;
}

const char* FullScreenErrorText(platform::FullScreenResult result) {
    switch (result) {
        case platform::FullScreenResult::NoDisplay:
            return "Error initializing DirectDraw";
        case platform::FullScreenResult::NoWindow:
            return "DirectDraw window handle is null";
        case platform::FullScreenResult::ModeRefused:
            return "Error setting new video mode";
        case platform::FullScreenResult::Done:
            break;
    }
    // Done is no failure and yields an empty text.
    return "";
}
