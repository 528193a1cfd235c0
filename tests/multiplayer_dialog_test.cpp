// The multiplayer dialog worked as on screen: which buttons its texts enable, what listing
// puts into the session field, and what a change of provider keeps.
#include "multiplayer/session_manager.h"
#include "multiplayer_fixture.h"

namespace {

using Dlg = CMultiplayerDlg;

// Fills a session manager with the configuration and the network providers directly, so a dialog
// can be shown without running the manager's own flow.
class MultiplayerDialogTest : public MultiplayerTest {
  protected:
    void SetUp() override {
        MultiplayerTest::SetUp();
        manager_.m_config = config_;
        std::vector<platform::NetProvider> providers;
        platform::EnumerateNetProviders(providers);
        for (const platform::NetProvider& p : providers)
            manager_.m_providers.push_back({p.name, p.guid, p.major, p.minor});
    }

    // One showing of a fresh dialog over the test's own manager.
    void Show(const Pass& pass) {
        // The pass acts on the dialog while it is showing. Passes used here press no closing
        // button, so the showing ends as cancelled.
        Script({pass});
        Dlg dialog(&manager_.m_providers, &manager_);
        EXPECT_EQ(dialog.DoModal(), platform::kDialogCancel);
    }

    // Dialogs get pointers to this manager and its provider list. Its sessions can therefore be
    // checked from inside a pass.
    CSessionManager manager_;
};

// Compared as a whole, so one expectation covers all three buttons.
struct Buttons {
    bool join, create, list;
    friend bool operator==(const Buttons&, const Buttons&) = default;
};

// The dialog's OK button is the one that joins.
Buttons Enabled(const Dlg& d) {
    return {d.IsControlEnabled(platform::kDialogOk), d.IsControlEnabled(Dlg::IDC_CREATE_SESSION),
            d.IsControlEnabled(Dlg::IDC_LIST_GAMES)};
}

// Listing needs only a provider. Joining and creating also need a player and a session name that
// are neither empty nor the exact placeholder text; the last case shows that this comparison minds
// upper and lower case.
TEST_F(MultiplayerDialogTest, TheTextsDecideWhichButtonsAreEnabled) {
    struct Case {
        const char* what;
        // Null skips the step, whereas an empty string is really typed in and replaces the
        // placeholder.
        const char* provider;  // null: none selected
        const char* player;    // null: left as it is
        const char* session;
        Buttons expected;
    };
    const Case cases[] = {
        {"first showing", nullptr, nullptr, nullptr, {false, false, false}},
        {"no provider", nullptr, "ace", "Game", {false, false, false}},
        {"placeholders", kLoopbackName, nullptr, nullptr, {false, false, true}},
        {"player placeholder", kLoopbackName, Dlg::kPlayerPlaceholder, "Game", {false, false, true}},
        {"session placeholder", kLoopbackName, "ace", Dlg::kSessionPlaceholder, {false, false, true}},
        {"empty player", kLoopbackName, "", "Game", {false, false, true}},
        {"empty session", kLoopbackName, "ace", "", {false, false, true}},
        {"all entered", kLoopbackName, "ace", "Game", {true, true, true}},
        {"placeholder in another case", "LAN UDP/IP connection", "enter your name here",
         "select your game session", {true, true, true}},
    };
    for (const Case& c : cases) {
        // Each case gets a new dialog, so the placeholders are back and nothing typed in an
        // earlier case remains.
        Show([&](Dlg& d) {
            EXPECT_EQ(d.ControlText(Dlg::IDC_SESSION), Dlg::kSessionPlaceholder);
            EXPECT_EQ(d.ControlText(Dlg::IDC_PLAYER_NAME), Dlg::kPlayerPlaceholder);
            EXPECT_EQ(d.ItemCount(Dlg::IDC_PROVIDERS), 2);
            if (c.provider) SelectProvider(d, c.provider);
            if (c.player) Type(d, Dlg::IDC_PLAYER_NAME, c.player);
            if (c.session) Type(d, Dlg::IDC_SESSION, c.session);
            EXPECT_EQ(Enabled(d), c.expected) << c.what;
        });
    }
}

TEST_F(MultiplayerDialogTest, ListingFillsTheSessionsAndAChangeOfProviderKeepsTheTypedName) {
    auto zulu = RawHost("Zulu", 1);
    auto arena = RawHost("arena", 1);
    ASSERT_TRUE(zulu && arena);
    Show([&](Dlg& d) {
        SelectProvider(d, kLoopbackName);
        Type(d, Dlg::IDC_PLAYER_NAME, "ace");
        Press(d, Dlg::IDC_LIST_GAMES);
        // A failed ASSERT leaves only this lambda; the check on DoModal's result in Show still
        // runs.
        ASSERT_EQ(d.ItemCount(Dlg::IDC_SESSION), 2);
        EXPECT_EQ(manager_.m_sessions.size(), 2u);
        // The alphabetically first session, whatever the order it answered in.
        EXPECT_EQ(d.ControlText(Dlg::IDC_SESSION), "arena");
        EXPECT_EQ(d.GetEnteredSessionName(), "arena");
        // Creating is off because the name shown is already in the list, while joining it is
        // possible.
        EXPECT_EQ(Enabled(d), (Buttons{true, false, true}));

        // A listed name in another case is the same entry of the box: no creating it.
        Type(d, Dlg::IDC_SESSION, "ZULU");
        EXPECT_EQ(Enabled(d), (Buttons{true, false, true}));
        Type(d, Dlg::IDC_SESSION, "Mine");
        // The name is not among the listed sessions, so creating becomes possible again.
        EXPECT_EQ(Enabled(d), (Buttons{true, true, true}));

        // Sessions belong to the provider they were found through, so both the box's list and the
        // manager's sessions are emptied. The typed text is separate from the list and survives.
        SelectProvider(d, "LAN UDP/IP connection");
        EXPECT_EQ(d.ItemCount(Dlg::IDC_SESSION), 0);
        EXPECT_TRUE(manager_.m_sessions.empty());
        EXPECT_EQ(d.ControlText(Dlg::IDC_SESSION), "Mine");
        EXPECT_EQ(d.GetEnteredSessionName(), "Mine");
        EXPECT_EQ(Enabled(d), (Buttons{true, true, true}));
    });
}

// One dialog object is shown twice, and the script holds one pass for each showing. The second
// pass types nothing, so whatever it finds in the fields was kept from the first.
TEST_F(MultiplayerDialogTest, CreateSessionClosesAsOkAndStaysChosen) {
    Script({[](Dlg& d) {
                SelectProvider(d, kLoopbackName);
                Type(d, Dlg::IDC_PLAYER_NAME, "ace");
                Type(d, Dlg::IDC_INFO, "wing two");
                Type(d, Dlg::IDC_SESSION, "Mine");
                Press(d, Dlg::IDC_CREATE_SESSION);
            },
            [](Dlg& d) {
                // The texts and the provider carry over into the next showing.
                EXPECT_EQ(d.ControlText(Dlg::IDC_SESSION), "Mine");
                EXPECT_EQ(d.ControlText(Dlg::IDC_PLAYER_NAME), "ace");
                EXPECT_EQ(d.ControlText(Dlg::IDC_INFO), "wing two");
                EXPECT_EQ(d.ItemText(Dlg::IDC_PROVIDERS, d.Selection(Dlg::IDC_PROVIDERS)),
                          kLoopbackName);
                // Presses Join this time, to see whether the earlier choice to create is still in
                // force.
                Press(d, platform::kDialogOk);
            }});
    Dlg dialog(&manager_.m_providers, &manager_);
    EXPECT_FALSE(dialog.CreateChosen());
    // Create and Join both close the dialog with the same result, so a caller has to ask
    // CreateChosen to tell them apart.
    EXPECT_EQ(dialog.DoModal(), platform::kDialogOk);
    EXPECT_TRUE(dialog.CreateChosen());
    EXPECT_EQ(dialog.GetEnteredPlayerName(), "ace");
    EXPECT_EQ(dialog.GetEnteredInfo(), "wing two");
    EXPECT_EQ(dialog.DoModal(), platform::kDialogOk);
    // The choice is not reset by a new showing or by pressing Join; it lasts as long as this
    // dialog object is reused.
    EXPECT_TRUE(dialog.CreateChosen()) << "Join after Create still creates";
}

}  // namespace
