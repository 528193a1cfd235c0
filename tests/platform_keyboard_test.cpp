/*
 * Checks key state as polls and key messages report it. A poll tells whether the key is held and
 * whether it was pressed since that key was last polled, then clears the second part; releasing a
 * key leaves its mark in place. Left and right modifiers share one state under a folded key.
 */
#include <gtest/gtest.h>

#include "platform/keyboard.h"

namespace {

using platform::Key;
using platform::KeyPoll;

bool Same(KeyPoll a, KeyPoll b) {
    return a.down == b.down && a.pressedSinceAsked == b.pressedSinceAsked;
}

TEST(Keyboard, PressedSinceAskedIsKeptPerKeyAndClearedByItsOwnPoll) {
    platform::Keyboard keys;
    keys.KeyDown(Key::A, false);
    keys.KeyUp(Key::A);
    keys.KeyDown(Key::Z, false);

    // Polling Z does not clear A's mark.
    EXPECT_TRUE(Same(keys.Poll(Key::Z), {true, true}));
    EXPECT_TRUE(Same(keys.Poll(Key::Z), {true, false}));
    // A went down and up before this poll, so it is no longer held, but its mark survived the
    // release.
    EXPECT_TRUE(Same(keys.Poll(Key::A), {false, true}));
    EXPECT_TRUE(Same(keys.Poll(Key::A), {false, false}));

    // An auto-repeat marks the key again.
    keys.KeyDown(Key::Z, true);
    EXPECT_TRUE(Same(keys.Poll(Key::Z), {true, true}));
    EXPECT_TRUE(Same(keys.Poll(Key::Q), {false, false}));
}

TEST(Keyboard, SidesFoldIntoOneModifierHeldWhileEitherIs) {
    struct Case {
        Key left, right, folded;
        uint8_t bit;
    };
    const Case cases[] = {
        {Key::LeftShift, Key::RightShift, Key::Shift, platform::kShift},
        {Key::LeftCtrl, Key::RightCtrl, Key::Ctrl, platform::kCtrl},
        {Key::LeftAlt, Key::RightAlt, Key::Alt, platform::kAlt},
    };
    for (const Case& c : cases) {
        platform::Keyboard keys;
        const platform::KeyMessage message = keys.KeyDown(c.left, false);
        EXPECT_EQ(message.key, c.folded);
        EXPECT_EQ(message.modifiers, c.bit);
        keys.KeyDown(c.right, false);
        // With both sides down, releasing the left one must leave the folded key held. The next
        // poll clears the shared mark, so polling the right side after it gives true, false.
        keys.KeyUp(c.left);
        EXPECT_TRUE(Same(keys.Poll(c.folded), {true, true}));
        EXPECT_TRUE(Same(keys.Poll(c.right), {true, false})) << "a side polls as the folded key";
        EXPECT_EQ(keys.Modifiers(), c.bit);
        EXPECT_EQ(keys.KeyUp(c.right).key, c.folded);
        EXPECT_TRUE(Same(keys.Poll(c.folded), {false, false}));
        EXPECT_EQ(keys.Modifiers(), 0);
    }
}

TEST(Keyboard, MessagesCarryRepeatAndModifiersAndFocusLossReleasesAll) {
    platform::Keyboard keys;
    keys.KeyDown(Key::RightAlt, false);
    const platform::KeyMessage enter = keys.KeyDown(Key::Return, true);
    EXPECT_EQ(enter.key, Key::Return);
    EXPECT_TRUE(enter.down);
    EXPECT_TRUE(enter.repeat);
    EXPECT_EQ(enter.modifiers, platform::kAlt);

    keys.ReleaseAll();
    EXPECT_EQ(keys.Modifiers(), 0);
    // Releasing everything drops the held state but keeps the unread mark, hence false, true.
    EXPECT_TRUE(Same(keys.Poll(Key::Return), {false, true}));
}

}  // namespace
