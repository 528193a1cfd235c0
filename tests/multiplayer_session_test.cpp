// The session manager over loopback: hosting and joining through the dialog, the not-found
// question, a refused join, a refused local player, and the lobby's settings.
#include <gtest/gtest.h>

#include "engine/object_instance.h"
#include "engine/engine_data.h"
#include "engine/memory_pool.h"
#include "game/direct_player.h"
#include "multiplayer/session_manager.h"
#include "multiplayer_fixture.h"
#include "platform/message_box.h"

namespace {

using Dlg = CMultiplayerDlg;
using platform::MessageAnswer;

// Enters the player's texts on the loopback provider.
void Enter(Dlg& d, const std::string& player, const std::string& session) {
    SelectProvider(d, kLoopbackName);
    Type(d, Dlg::IDC_PLAYER_NAME, player);
    Type(d, Dlg::IDC_INFO, player + " info");
    Type(d, Dlg::IDC_SESSION, session);
}

// The local player exists in the session with its id.
void ExpectLocalPlayerInSession(const CKelDoc& document) {
    // A failed ASSERT in a helper leaves the helper, not the test that called it; here it keeps
    // the next lines from using a null player.
    const CDirectPlayer* local = document.LocalPlayer();
    ASSERT_NE(local, nullptr);
    EXPECT_NE(local->Id(), 0u);
    EXPECT_EQ(document.Players().at(local->Id()), local);
    // One player, even where the host already has some: right after connecting, the document holds
    // its own player and has not yet taken in the others.
    EXPECT_EQ(document.Players().size(), 1u);
    EXPECT_TRUE(document.IsNetworkGame());
}

TEST_F(MultiplayerTest, TheManagerHostsAndARawSessionJoins) {
    Script({[](Dlg& d) {
        Enter(d, "pilot", "Dogfight");
        Press(d, Dlg::IDC_CREATE_SESSION);
    }});
    ASSERT_TRUE(TheSessionManager.ConnectWithDialog(document_.get()));
    ExpectLocalPlayerInSession(*document_);
    const std::list<ServiceProviderInfo>& providers = TheSessionManager.m_providers;
    ASSERT_EQ(providers.size(), 2u);
    // The manager keeps a pointer into its provider list, not a copy of the GUID. List nodes keep
    // their address, so the pointer holds as long as the element does.
    EXPECT_EQ(TheSessionManager.m_pProviderGuid, &std::next(providers.begin())->guid);

    platform::NetSessionDesc listed;
    auto raw = RawJoin("Dogfight", &listed);
    ASSERT_NE(raw, nullptr);
    // Literal numbers instead of the manager's constants, so that a changed constant shows up here
    // as a changed session.
    EXPECT_EQ(listed.flags, 0x44u);
    EXPECT_EQ(listed.maxPlayers, 16u);
    EXPECT_TRUE(listed.application == TheSessionManager.m_applicationGuid);
    platform::NetSystemMessage created;
    // The id the other side hears must be the one the document files its player under; later
    // messages are matched by it.
    EXPECT_EQ(AwaitPlayer(*raw, "pilot", &created), document_->LocalPlayer()->Id());
    EXPECT_EQ(created.longName, "pilot info");

    // A second connection lists the providers it has, and starts from no session.
    const ServiceProviderInfo* first = &providers.front();
    // With no pass to run, the first showing is cancelled and the connection fails.
    Script({});
    EXPECT_FALSE(TheSessionManager.ConnectWithDialog(document_.get()));
    EXPECT_EQ(providers.size(), 2u);
    // An unchanged address shows that the list was kept, not cleared and filled again with equal
    // entries.
    EXPECT_EQ(&providers.front(), first);
    // The session of the first connection is gone although the second was cancelled: it is dropped
    // at the start, not when a new one replaces it.
    EXPECT_EQ(TheSessionManager.m_pDirectPlay, nullptr);
    EXPECT_EQ(TheSessionManager.m_pProviderGuid, nullptr);
}

TEST_F(MultiplayerTest, ARawSessionHostsAndTheManagerJoinsTheListedName) {
    // The host has to be up before the dialog runs, since the list button finds just the sessions
    // that answer at that moment.
    auto host = RawHost("Arena", 1);
    ASSERT_NE(host, nullptr);
    Script({[](Dlg& d) {
        Enter(d, "pilot", "");
        Press(d, Dlg::IDC_LIST_GAMES);
        // The field was left empty by Enter, so the name comes from the listing.
        EXPECT_EQ(d.ControlText(Dlg::IDC_SESSION), "Arena");
        // With a listed session in the field the create button is off, and OK is the way to join
        // it.
        EXPECT_FALSE(d.IsControlEnabled(Dlg::IDC_CREATE_SESSION));
        Press(d, platform::kDialogOk);
    }});
    ASSERT_TRUE(TheSessionManager.ConnectWithDialog(document_.get()));
    ExpectLocalPlayerInSession(*document_);
    // A single showing means that the first attempt joined; a refused one would have brought the
    // dialog back.
    EXPECT_EQ(Showings(), 1);
    EXPECT_EQ(AwaitPlayer(*host, "pilot"), document_->LocalPlayer()->Id());
}

TEST_F(MultiplayerTest, SessionNamesMatchExactlyAndTheFirstListedWins) {
    // The second field is the instance GUID, told apart here by its first byte. Two entries share
    // the name "Twin", and the lookup must stop at index 0, not at index 2.
    TheSessionManager.m_sessions = {
        {0, {{1}}, {}, 16, 1, "Twin"}, {0, {{2}}, {}, 16, 1, "arena"}, {0, {{3}}, {}, 16, 1, "Twin"}};
    // The result points into m_sessions, so clearing or refilling the vector ends its use.
    EXPECT_EQ(TheSessionManager.FindSession("Twin"), &TheSessionManager.m_sessions[0].instance);
    EXPECT_EQ(TheSessionManager.FindSession("arena"), &TheSessionManager.m_sessions[1].instance);
    EXPECT_EQ(TheSessionManager.FindSession("Arena"), nullptr);
    EXPECT_EQ(TheSessionManager.FindSession("twin"), nullptr);
    TheSessionManager.ClearSessions();
    EXPECT_EQ(TheSessionManager.FindSession("Twin"), nullptr);
}

TEST_F(MultiplayerTest, SelectingTheSelectedProviderKeepsItsSessionsAnotherDropsThem) {
    // A manager of its own, without a dialog: it shares nothing with the global one and needs the
    // test's timings and port set by hand.
    CSessionManager manager;
    manager.m_config = config_;
    ::testing::internal::CaptureStderr();
    // No provider is selected yet. Both calls fail, but the captured text holds a single message,
    // so one of them fails silently.
    EXPECT_FALSE(manager.EnumerateSessions());
    EXPECT_FALSE(manager.CreateSession("Arena"));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Kel (stop): Fatal Error: DirectPlay interface is NOT initialized [OK]\n");

    auto host = RawHost("Arena", 1);
    ASSERT_NE(host, nullptr);
    std::vector<platform::NetProvider> providers;
    platform::EnumerateNetProviders(providers);
    // In the dialog's absence the test fills the provider list, as the selection below needs
    // pointers to GUIDs that stay in place.
    for (const platform::NetProvider& p : providers)
        manager.m_providers.push_back({p.name, p.guid, p.major, p.minor});
    // The providers are enumerated with LAN first and loopback last.
    const platform::NetGuid* lan = &manager.m_providers.front().guid;
    const platform::NetGuid* loopback = &manager.m_providers.back().guid;
    ASSERT_TRUE(manager.SelectServiceProvider(loopback));
    ASSERT_TRUE(manager.EnumerateSessions());
    ASSERT_EQ(manager.m_sessions.size(), 1u);
    EXPECT_EQ(manager.m_sessions[0].name, "Arena");
    EXPECT_EQ(manager.m_sessions[0].currentPlayers, 1u);
    // Kept to compare addresses: selecting the same provider again must leave this very object in
    // place, along with the sessions listed through it.
    const platform::NetSession* held = manager.m_pDirectPlay.get();
    EXPECT_TRUE(manager.SelectServiceProvider(loopback));
    EXPECT_EQ(manager.m_pDirectPlay.get(), held);
    EXPECT_EQ(manager.m_sessions.size(), 1u);
    EXPECT_TRUE(manager.SelectServiceProvider(lan));
    EXPECT_EQ(manager.m_pProviderGuid, lan);
    // Just its presence is checked. A new session object may be given the address of the freed
    // one, so comparing it with held would prove nothing.
    EXPECT_NE(manager.m_pDirectPlay, nullptr);
    EXPECT_TRUE(manager.m_sessions.empty());
}

// A failed create leaves the manager in hosting mode: the second pass presses OK on a name that
// exists, and still a new session is made instead of a join.
TEST_F(MultiplayerTest, AfterAFailedCreateJoinCreatesToo) {
    auto host = RawHost("Arena", 1);
    ASSERT_NE(host, nullptr);
    Script({[](Dlg& d) {
                Enter(d, "pilot", std::string(300, 'x'));  // a name no session takes
                Press(d, Dlg::IDC_CREATE_SESSION);
            },
            [](Dlg& d) {
                // The provider and the player's name are not entered again; they carry over from
                // the first showing.
                Type(d, Dlg::IDC_SESSION, "Arena");
                Press(d, platform::kDialogOk);
            }});
    ::testing::internal::CaptureStderr();
    const bool connected = TheSessionManager.ConnectWithDialog(document_.get());
    // The capture is ended before the first ASSERT, which would otherwise leave the test with
    // stderr still redirected.
    const std::string shown = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(connected) << shown;
    EXPECT_TRUE(shown.starts_with("Kel (stop): Error creating session:\n\n(DPERR_INVALIDPARAMS)"))
        << shown;
    ExpectLocalPlayerInSession(*document_);
    // A second session of that name, not the raw one: the manager hosts it alone.
    auto raw = RawHost("probe", 0);
    ASSERT_NE(raw, nullptr);
    std::vector<platform::NetSessionDesc> sessions;
    ASSERT_EQ(raw->EnumSessions(TheSessionManager.m_applicationGuid, 0, sessions), platform::DP_OK);
    int arenas = 0;
    for (const platform::NetSessionDesc& d : sessions)
        arenas += d.name == "Arena";
    // One "Arena" is the raw host's, the other the manager's.
    EXPECT_EQ(arenas, 2);
    uint8_t buffer[platform::kNetMaxMessageSize + 512];
    uint32_t size = sizeof buffer, from = 0, to = 0;
    // Had the manager joined the raw host, the creation of its player would be waiting here.
    EXPECT_EQ(host->Receive(from, to, buffer, size), platform::DPERR_NOMESSAGES);
}

TEST_F(MultiplayerTest, AnUnknownNameAsksWhetherToHostIt) {
    auto host = RawHost("Arena", 1);
    ASSERT_NE(host, nullptr);
    std::vector<std::string> questions;
    int answers = 0;
    // The answers steer the two passes: the first question gets Cancel, which shows the dialog
    // again, and the second gets Ok, which hosts the session.
    platform::SetHeadlessMessageAnswer([&](std::string_view text, platform::MessageButtons b) {
        questions.emplace_back(text);
        EXPECT_EQ(b, platform::MessageButtons::OkCancel);
        return ++answers == 1 ? MessageAnswer::Cancel : MessageAnswer::Ok;
    });
    // Join without listing: the sessions are listed quietly; "arena" is not "Arena".
    Script({[](Dlg& d) {
                Enter(d, "pilot", "arena");
                Press(d, platform::kDialogOk);
            },
            [](Dlg& d) {
                EXPECT_EQ(d.ControlText(Dlg::IDC_SESSION), "arena");
                // The lookup behind OK enumerates the sessions but leaves the drop-down list
                // empty, unlike the list button.
                EXPECT_EQ(d.ItemCount(Dlg::IDC_SESSION), 0);
                Press(d, platform::kDialogOk);
            }});
    ASSERT_TRUE(TheSessionManager.ConnectWithDialog(document_.get()));
    EXPECT_EQ(Showings(), 2);
    const std::string asked =
        "Game session \"arena\" not found. Do you want to host new session with this name?";
    EXPECT_EQ(questions, (std::vector<std::string>{asked, asked}));
    ExpectLocalPlayerInSession(*document_);
    // Joining under the lower-case name proves that a session of exactly that name was hosted.
    auto guest = RawJoin("arena");
    ASSERT_NE(guest, nullptr);
    EXPECT_EQ(AwaitPlayer(*guest, "pilot"), document_->LocalPlayer()->Id());
}

TEST_F(MultiplayerTest, ARefusedJoinShowsTheDialogAgain) {
    // Fifteen of sixteen places are taken, so the session is still offered when the dialog lists
    // it.
    auto host = RawHost("Full", 15);
    ASSERT_NE(host, nullptr);
    // Declared outside the script, since the first pass fills it in and the second destroys that
    // player.
    uint32_t late = 0;
    Script({[&](Dlg& d) {
                Enter(d, "pilot", "");
                Press(d, Dlg::IDC_LIST_GAMES);
                EXPECT_EQ(d.ControlText(Dlg::IDC_SESSION), "Full");
                // The sixteenth player arrives before the join.
                std::vector<uint8_t> data(100, 0);
                ASSERT_EQ(host->CreatePlayer(late, "late", "", data.data(), 100), platform::DP_OK);
                Press(d, platform::kDialogOk);
            },
            [&](Dlg& d) {
                EXPECT_EQ(d.ControlText(Dlg::IDC_PLAYER_NAME), "pilot");
                EXPECT_EQ(d.ControlText(Dlg::IDC_SESSION), "Full");
                // This brings the host back to fifteen players, so the second attempt takes the
                // sixteenth place.
                ASSERT_EQ(host->DestroyPlayer(late), platform::DP_OK);
                Press(d, platform::kDialogOk);
            }});
    ::testing::internal::CaptureStderr();
    const bool connected = TheSessionManager.ConnectWithDialog(document_.get());
    const std::string shown = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(connected) << shown;
    EXPECT_EQ(shown,
              "Kel (stop): Error joining session:\n\n(DPERR_ACCESSDENIED)\nThe session is full or "
              "an incorrect password was supplied [OK]\n");
    EXPECT_EQ(Showings(), 2);
    ExpectLocalPlayerInSession(*document_);
}

TEST_F(MultiplayerTest, ALocalPlayerTheSessionRefusesFailsTheConnection) {
    const std::string overlong(300, 'x');  // longer than any name the session takes
    // The session itself is created without trouble; its name is short. The player's name is what
    // fails, one step later.
    Script({[&](Dlg& d) {
        Enter(d, overlong, "Mine");
        Press(d, Dlg::IDC_CREATE_SESSION);
    }});
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(TheSessionManager.ConnectWithDialog(document_.get()));
    std::string shown = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(shown, "Kel (stop): Error creating player:\n\n(DPERR_INVALIDPARAMS)\nOne or more of "
                     "the parameters passed to the function are invalid [OK]\n");
    EXPECT_EQ(document_->LocalPlayer(), nullptr);
    // An id of 0 means no player was made, so nothing may be filed under it.
    EXPECT_EQ(document_->Players().count(0), 0u);

    // The second half runs the same failure through the lobby, starting from no session.
    TheSessionManager.Disconnect();
    TheSessionManager.m_config.sessionPort = FreeUdpPort();
    TheSessionManager.m_launch =
        platform::NetLobbySettings({"--host", "Lobby", "--player", overlong},
                                   TheSessionManager.m_applicationGuid);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(TheSessionManager.ConnectFromLobby(document_.get()));
    shown = ::testing::internal::GetCapturedStderr();
    // Two messages come out on this path, first the session's error and then the lobby's own, so
    // the text is checked in two parts.
    EXPECT_NE(shown.find("Error creating player"), std::string::npos) << shown;
    EXPECT_TRUE(shown.ends_with("Kel (stop): Error creating local player [OK]\n")) << shown;
    EXPECT_EQ(document_->LocalPlayer(), nullptr);
    EXPECT_TRUE(document_->Players().empty());
    EXPECT_FALSE(document_->IsNetworkGame()) << "the session is left before answering";
}

// A document made afresh over a world with placed objects, for a new game from the lobby.
class LobbyGameTest : public MultiplayerTest {
  protected:
    void NewDocument(const std::vector<std::string>& arguments) {
        // The old document is destroyed while the engine data and the pool are still there, and
        // both are torn down before a new world is built.
        document_.reset();
        FreeEngineData();
        PoolShutdown();
        GameWorld world;
        world.level = ClosedRoom(kRoomHalf);
        for (const char* model : {"bit.3ds", "ship.3ds"}) {
            InstanceSpec placed;
            placed.definition = model;
            placed.x = 20;
            world.level.instances.push_back(placed);
        }
        // Written before the document is made: the tests find its objects in the world even before
        // OnNewDocument.
        WriteGameWorld("WORLD.VLT", world);
        TheSessionManager.SetCommandLine(arguments);
        // Set after the command line, so that these values stand whatever SetCommandLine put into
        // the config.
        TheSessionManager.m_config.timings = config_.timings;
        TheSessionManager.m_config.enumerationPort = config_.enumerationPort;
        TheSessionManager.m_config.sessionPort = FreeUdpPort();
        document_ = std::make_unique<CKelDoc>();
        document_->SetKeyboard(&keyboard_);
        document_->AddView(&view_);
    }
};

TEST_F(LobbyGameTest, ANewGameFromTheLobbyPlaysWithoutPlacedObjectsAndTwoMissiles) {
    NewDocument({});
    // Checked first, so that an empty world later means the objects were removed, not that they
    // were missing from the start.
    ASSERT_NE(FirstInstance(document_->World()), nullptr);
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(document_->OnNewDocument());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << "not lobbied: no message";
    EXPECT_FALSE(document_->IsNetworkGame());
    // The plain game gives 7 and the network game below gives 3, from the same world file.
    EXPECT_EQ(document_->AvailablePrimary(), 7);
    EXPECT_NE(FirstInstance(document_->World()), nullptr);

    // The lobby asks for two players without migration; the session takes 16 and migrates.
    NewDocument({"--host", "Lobby game", "--player", "one", "--info", "first"});
    // The launch settings are changed after parsing and before OnNewDocument reads them. The
    // listing below must show 0x44 and 16 in place of 0 and 2.
    TheSessionManager.m_launch->flags = 0;
    TheSessionManager.m_launch->maxPlayers = 2;
    std::vector<platform::NetProvider> providers;
    platform::EnumerateNetProviders(providers);
    // Loopback, to match the provider RawJoin searches on.
    TheSessionManager.m_launch->provider = providers[1].guid;
    ASSERT_TRUE(document_->OnNewDocument());
    ExpectLocalPlayerInSession(*document_);
    EXPECT_EQ(document_->LocalPlayer()->ShortName(), "one");
    EXPECT_EQ(document_->AvailablePrimary(), 3);
    EXPECT_EQ(FirstInstance(document_->World()), nullptr);
    platform::NetSessionDesc listed;
    auto guest = RawJoin("Lobby game", &listed);
    ASSERT_NE(guest, nullptr);
    EXPECT_EQ(listed.flags, 0x44u);
    EXPECT_EQ(listed.maxPlayers, 16u);
    platform::NetSystemMessage created;
    EXPECT_EQ(AwaitPlayer(*guest, "one", &created), document_->LocalPlayer()->Id());
    EXPECT_EQ(created.longName, "first");
}

}  // namespace
