// The local player of a network game seen from a second session over loopback: its creation
// with its names, its state as it flies, its end; and the session failures shown in words.
#include "engine/matrix.h"
#include "game/direct_player.h"
#include "game_network_fixture.h"
#include "multiplayer/result_text.h"
#include "multiplayer/session_manager.h"

namespace {

using platform::Key;
using platform::NetSession;

using NetworkPlayerTest = NetworkGameTest;

// Follows one player through its whole life. Each stage acts on the document and then uses Await
// to look for the matching system message, filtered by the id the session gave the player.
TEST_F(NetworkPlayerTest, APeerSeesTheLocalPlayerArriveFlyAndLeave) {
    HostAndJoin();
    ASSERT_TRUE(document_->IsNetworkGame());
    ASSERT_TRUE(document_->CreateLocalPlayer("pilot", "test pilot"));
    CDirectPlayer* pilot = document_->LocalPlayer();
    ASSERT_NE(pilot, nullptr);
    EXPECT_TRUE(pilot->IsLocal());
    EXPECT_FALSE(pilot->IsAttached());
    const uint32_t id = pilot->Id();
    EXPECT_NE(id, 0u);
    EXPECT_NE(id, platform::kNetInvalidPlayer);
    EXPECT_EQ(document_->Players().at(id), pilot);
    EXPECT_EQ(document_->Players().size(), 1u);  // the single-player craft is gone

    // Returning false passes over messages of other kinds or about other players. The creation
    // message already carries a full state block, so a peer can place the craft (y = -100) before
    // any update arrives.
    ASSERT_TRUE(Await([&](const platform::NetSystemMessage& m) {
        if (m.kind != platform::kNetSysCreatePlayer || m.player != id) return false;
        EXPECT_EQ(m.shortName, "pilot");
        EXPECT_EQ(m.longName, "test pilot");
        PlayerState s;
        EXPECT_TRUE(DecodePlayerState(m.data.data(), uint32_t(m.data.size()), s));
        EXPECT_EQ(MatrixRow(s.matrix, 3).y, -100.0f);
        return true;
    }));

    Hold({Key::A});
    // Twenty updates of 20 ms give 400 ms of forward thrust, enough to leave the starting z
    // clearly behind.
    for (int i = 0; i < 20; ++i)
        UpdateAfter(20);
    const float flown = MatrixRow(pilot->State().matrix, 3).z;
    ASSERT_GT(flown, 1.0f);
    const uint32_t lastStamp = pilot->State().stamp;
    // Earlier states of the flight also arrive here and are skipped by their stamp; only the last
    // one matches. Comparing z exactly is sound because the block carries the float's bits
    // unrounded.
    ASSERT_TRUE(Await([&](const platform::NetSystemMessage& m) {
        if (m.kind != platform::kNetSysSetPlayerData || m.player != id) return false;
        PlayerState s;
        EXPECT_TRUE(DecodePlayerState(m.data.data(), uint32_t(m.data.size()), s));
        return s.stamp == lastStamp && MatrixRow(s.matrix, 3).z == flown;
    }));

    document_->DeleteLocalPlayer();
    EXPECT_EQ(document_->LocalPlayer(), nullptr);
    EXPECT_TRUE(document_->Players().empty());
    EXPECT_TRUE(Await([&](const platform::NetSystemMessage& m) {
        return m.kind == platform::kNetSysDestroyPlayer && m.player == id;
    }));
}

// A refused creation must leave no half-made player behind: the call returns false, the error is
// shown, and both the local player and the player table are empty.
TEST_F(NetworkPlayerTest, APlayerTheSessionRefusesIsReportedAndNotKept) {
    // A session interface that has not joined anything refuses every player.
    ASSERT_EQ(NetSession::Create(Loopback(), config_, TheSessionManager.m_pDirectPlay),
              platform::DP_OK);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(document_->CreateLocalPlayer("pilot", ""));
    const std::string shown = ::testing::internal::GetCapturedStderr();
    // The match ends at the opening bracket, so it requires a named error code without fixing
    // which one the session returns.
    EXPECT_NE(shown.find("Kel (stop): Error creating player:\n\n("), std::string::npos) << shown;
    EXPECT_EQ(document_->LocalPlayer(), nullptr);
    EXPECT_TRUE(document_->Players().empty()) << "neither the refused nor the earlier craft";

    // Nothing is left to publish or destroy, so nothing more is shown.
    ::testing::internal::CaptureStderr();
    UpdateAfter(20);
    document_->DeleteLocalPlayer();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

// CheckResult returns true for a failure, not for success, and DP_OK prints nothing. On failure
// the output is the context, a blank line, then the text for the code.
TEST(SessionManagerTest, CheckResultShowsTheContextAndTheResultsText) {
    CSessionManager manager;
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(manager.CheckResult("Error joining session", platform::DP_OK));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

    struct Case {
        platform::NetResult result;
        std::string text;
    };
    // The first two values match no known code and take the fallback text; the other two check the
    // exact wording, including the line break after the code's name.
    const Case cases[] = {
        {1, "Unknown error!"},
        {0x7FFFFFFF, "Unknown error!"},
        {platform::DPERR_INVALIDPLAYER,
         "(DPERR_INVALIDPLAYER)\nThe player ID is not recognized as a valid player ID for this "
         "game session"},
        {platform::DPERR_NOTLOBBIED,
         "(DPERR_NOTLOBBIED)\nReturned by the IDirectPlayLobby::Connect method if the "
         "application was not started by using the IDirectPlayLobby::RunApplication method"},
    };
    for (const Case& c : cases) {
        ::testing::internal::CaptureStderr();
        EXPECT_TRUE(manager.CheckResult("Error joining session", c.result));
        EXPECT_EQ(::testing::internal::GetCapturedStderr(),
                  "Kel (stop): Error joining session:\n\n" + c.text + " [OK]\n");
    }
    // Every failure code of the session service has words of its own.
    for (const platform::NetResult code :
         {platform::DPERR_BUFFERTOOSMALL, platform::DPERR_NOMESSAGES, platform::DPERR_GENERIC,
          platform::DPERR_SESSIONLOST, platform::DPERR_CANTCREATEPLAYER}) {
        // Wrapping the text in std::string makes this compare characters rather than pointers.
        EXPECT_NE(std::string(ResultText(code)), "Unknown error!") << std::hex << code;
    }
}

}  // namespace
