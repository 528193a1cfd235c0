/*
 * Checks message boxes, menu texts, accelerators and dialogs without a display. The message box
 * writes to standard error instead of asking, and DoModal returns the dialog's headless answer.
 * The dialog's controls work without being shown: the test fills them, and UpdateData runs
 * ExchangeData to move values, with false loading the controls and true saving into the fields.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/commands.h"
#include "platform/dialog.h"
#include "platform/message_box.h"

namespace {

using platform::MessageAnswer;
using platform::MessageButtons;
using platform::MessageIcon;

TEST(MessageBox, HeadlessWritesTheTextToStandardErrorAndTakesTheDefault) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    struct Case {
        MessageIcon icon;
        MessageButtons buttons;
        MessageAnswer answer;
        const char* line;
    };
    // Each set of buttons answers with its first one, so OkCancel gives Ok, and that button's
    // label ends the line in brackets.
    const Case cases[] = {
        {MessageIcon::Stop, MessageButtons::Ok, MessageAnswer::Ok,
         "Kel (stop): Error on CreateDIBSection [OK]\n"},
        {MessageIcon::None, MessageButtons::OkCancel, MessageAnswer::Ok,
         "Kel (message): Error on CreateDIBSection [OK]\n"},
        {MessageIcon::Exclamation, MessageButtons::YesNo, MessageAnswer::Yes,
         "Kel (exclamation): Error on CreateDIBSection [Yes]\n"},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        const MessageAnswer answer =
            platform::MessageBox("Error on CreateDIBSection", c.icon, c.buttons);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line);
        EXPECT_EQ(answer, c.answer);
    }
}

TEST(MenuText, AccessMarksAndKeyHints) {
    struct Case {
        const char* text;
        const char* label;
        const char* hint;
    };
    // A tab parts the label from the hint, and spaces before the hint are dropped. A single &
    // goes, even at the end, and && leaves one, so "Fish && Chips&" becomes "Fish & Chips".
    const Case cases[] = {
        {"E&xit", "Exit", ""},
        {"&Auto LoRes\t   F11", "Auto LoRes", "F11"},
        {"Full &Screen\tAlt+Enter", "Full Screen", "Alt+Enter"},
        {"Radar Zoom out\t-", "Radar Zoom out", "-"},
        {"Fish && Chips&", "Fish & Chips", ""},
    };
    for (const Case& c : cases) {
        const platform::MenuLabel label = platform::SplitMenuText(c.text);
        EXPECT_EQ(label.label, c.label) << c.text;
        EXPECT_EQ(label.hint, c.hint) << c.text;
    }
}

TEST(Accelerators, ModifiersMustMatchExactly) {
    platform::AcceleratorTable table;
    table.Add(platform::Key::Return, platform::kAlt, 32772);
    table.Add(platform::Key::C, 0, 32773);
    EXPECT_EQ(table.Find(platform::Key::Return, platform::kAlt), 32772);
    // Find returns 0 for no match. Alt with Shift misses the entry for Alt alone, and Ctrl misses
    // the entry that asks for no modifier.
    EXPECT_EQ(table.Find(platform::Key::Return, 0), 0);
    EXPECT_EQ(table.Find(platform::Key::Return, platform::kAlt | platform::kShift), 0);
    EXPECT_EQ(table.Find(platform::Key::C, 0), 32773);
    EXPECT_EQ(table.Find(platform::Key::C, platform::kCtrl), 0);
}

// A dialog with a sorted list, an editable combo box and an edit field bound to fields.
class SetupDialog : public platform::Dialog {
  public:
    SetupDialog() : Dialog("Setup", 200, 100) {
        AddListBox(1001, {7, 17, 100, 70}, true);
        AddComboBox(1008, {7, 90, 100, 50}, true);
        AddEdit(1010, {7, 110, 100, 14});
        AddButton(platform::kDialogOk, "OK", {150, 7, 40, 14}, true);
    }
    std::string provider = "lan";
    std::string session = "sec";
    std::string name = "Pilot";
    int headless = 42;

  protected:
    void ExchangeData(platform::DataExchange& dx) override {
        // The same calls run for loading and for saving, so each field is bound to its control in
        // one place.
        dx.ComboString(1008, session);
        dx.Text(1010, name);
        dx.ListString(1001, provider);
    }
    int HeadlessAnswer() const override { return headless; }
};

TEST(Dialog, SortedListsPrefixSearchAndDataExchange) {
    SetupDialog dialog;
    for (const char* item : {"Loopback (this computer)", "LAN UDP/IP connection", "alpha"}) {
        dialog.AddString(1001, item);
    }
    // Sorting ignores case: by character code, alpha would come after both capitalised items.
    EXPECT_EQ(dialog.ItemText(1001, 0), "alpha");
    EXPECT_EQ(dialog.ItemText(1001, 1), "LAN UDP/IP connection");
    EXPECT_EQ(dialog.ItemText(1001, 2), "Loopback (this computer)");
    EXPECT_EQ(dialog.ItemText(1001, 3), "");
    EXPECT_EQ(dialog.FindPrefix(1001, "LOOP"), 2);
    EXPECT_EQ(dialog.FindExact(1001, "lan udp/ip CONNECTION"), 1);
    EXPECT_EQ(dialog.FindExact(1001, "lan"), -1);
    EXPECT_EQ(dialog.FindPrefix(1234, "x"), -1) << "no such control";

    dialog.AddString(1008, "Second game");
    dialog.AddString(1008, "first game");
    // The items have to be there before loading, which searches them: lan is a prefix of the LAN
    // item at index 1, and sec of "Second game", which sorts after "first game".
    ASSERT_TRUE(dialog.UpdateData(false));
    EXPECT_EQ(dialog.Selection(1001), 1) << "loading selects the first item with the prefix";
    EXPECT_EQ(dialog.ControlText(1008), "sec") << "the edit text is the value itself";
    EXPECT_EQ(dialog.Selection(1008), 1);
    EXPECT_EQ(dialog.ControlText(1010), "Pilot");

    dialog.SetSelection(1001, 2);
    dialog.SetControlText(1010, "Ace");
    dialog.SetSelection(1008, 0);
    dialog.SetSelection(1001, 9);  // out of range: no selection
    ASSERT_TRUE(dialog.UpdateData(true));
    // The 9 undid the earlier selection of 2, so the list has no item text to save.
    EXPECT_EQ(dialog.provider, "");
    EXPECT_EQ(dialog.session, "first game");
    EXPECT_EQ(dialog.name, "Ace");

    dialog.ResetContent(1008);
    EXPECT_EQ(dialog.ItemCount(1008), 0);
    EXPECT_EQ(dialog.Selection(1008), -1);
}

TEST(Dialog, WithoutADisplayAnswersWithoutShowing) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    SetupDialog dialog;
    EXPECT_EQ(dialog.DoModal(), 42);
    EXPECT_FALSE(dialog.IsShown());
}

}  // namespace
