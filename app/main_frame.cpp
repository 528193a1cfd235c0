/*
 * Holds the window to a few fixed client sizes: a fitting report passes, another triggers a resize
 * whose own report is judged afresh.
 */
#include "app/main_frame.h"

platform::Size SnapClientSize(platform::Size proposed, bool cockpit) {
    if (cockpit) return {640, 480};
    if (proposed.width < 480 || proposed.height < 320) return {320, 240};
    // Either dimension can hold the size down: 900 x 500 gives 640 x 480, 701 x 521 gives 800 x
    // 600.
    if (proposed.width <= 700 || proposed.height <= 520) return {640, 480};
    return {800, 600};
}

bool CMainFrame::OnSize(platform::Size client, bool minimised, bool cockpit) {
    if (minimised) {
        restoredFromMinimised_ = true;
        return true;
    }
    restoredFromMinimised_ = false;
    // Full screen covers the screen, while the frame keeps the size its mode was chosen for.
    if (window_.IsFullScreen()) return false;
    const platform::Size snapped = SnapClientSize(client, cockpit);
    if (snapped == client) {
        refused_ = {};
        return true;
    }
    if (refused_ == client) return true;
    refused_ = client;
    window_.SetClientSize(snapped);
    return false;
}
