/*
 * Plays both ends of a network game inside one test process. A test scripts passes over the
 * multiplayer dialog; SetUp installs a headless hook that runs one pass per showing, and the
 * global session manager connects from what the pass typed and pressed. RawHost and RawJoin open
 * the opposite end directly on the loopback provider with the same config_ values, so both ends
 * enumerate on one port. AwaitPlayer then reads the raw end until a named player turns up.
 */
#include "multiplayer_fixture.h"

#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "multiplayer/session_manager.h"
#include "platform/message_box.h"

namespace {

std::vector<uint8_t> PlayerData() {
    std::vector<uint8_t> data(platform::kNetPlayerDataSize, 0);
    const float radius = 15.0f;
    // The float fills bytes 96 to 99, so the block has to hold at least 100 bytes.
    std::memcpy(data.data() + 96, &radius, 4);
    return data;
}

}  // namespace

void SelectProvider(CMultiplayerDlg& dialog, const std::string& name) {
    // The selection is set before the event is triggered, so the handler reads the new one.
    dialog.SetSelection(CMultiplayerDlg::IDC_PROVIDERS,
                        dialog.FindExact(CMultiplayerDlg::IDC_PROVIDERS, name));
    dialog.Trigger(CMultiplayerDlg::IDC_PROVIDERS, platform::ControlEvent::SelectionChanged);
}

void Type(CMultiplayerDlg& dialog, int id, const std::string& text) {
    dialog.SetControlText(id, text);
    dialog.Trigger(id, platform::ControlEvent::EditChanged);
}

void Press(CMultiplayerDlg& dialog, int id) {
    dialog.Trigger(id, platform::ControlEvent::Clicked);
}

void MultiplayerTest::SetUp() {
    GamePlayerTest::SetUp();
    config_.timings.keepAliveMs = 1000;
    config_.timings.enumerateMs = 300;
    config_.timings.openMs = 3000;
    // Even ports from 40000 to 43998; pid 12345 gives 40000 + 345 * 2 = 40690.
    config_.enumerationPort = uint16_t(40000 + (getpid() % 2000) * 2);
    TheSessionManager.m_config = config_;
    platform::Dialog::SetHeadlessPlayer([this](platform::Dialog& dialog) {
        // The counter is read before it grows, so the first showing runs passes_[0], and
        // Showings() also counts showings past the script.
        const size_t pass = size_t(showings_++);
        if (pass < passes_.size()) passes_[pass](static_cast<CMultiplayerDlg&>(dialog));
        return platform::kDialogCancel;
    });
}

void MultiplayerTest::TearDown() {
    // The hook holds a pointer to this fixture and must go before the fixture does.
    platform::Dialog::SetHeadlessPlayer({});
    platform::SetHeadlessMessageAnswer({});
    GamePlayerTest::TearDown();
    // The manager is global, so what a test left in it would reach the next one.
    TheSessionManager.Disconnect();
    TheSessionManager.m_launch.reset();
    TheSessionManager.m_config = {};
}

void MultiplayerTest::Script(std::vector<Pass> passes) {
    passes_ = std::move(passes);
    showings_ = 0;
}

std::unique_ptr<platform::NetSession> MultiplayerTest::RawHost(const std::string& name,
                                                               int players) {
    std::vector<platform::NetProvider> providers;
    platform::EnumerateNetProviders(providers);
    std::unique_ptr<platform::NetSession> session;
    // Index 1 is the loopback provider, after the LAN one.
    if (platform::NetSession::Create(providers.at(1).guid, config_, session) != platform::DP_OK) {
        return nullptr;
    }
    platform::NetSessionDesc desc;
    desc.flags = CSessionManager::kSessionFlags;
    desc.maxPlayers = CSessionManager::kSessionPlayers;
    desc.application = TheSessionManager.m_applicationGuid;
    desc.name = name;
    if (session->Open(desc, platform::NetOpenMode::kCreate) != platform::DP_OK) return nullptr;
    const std::vector<uint8_t> data = PlayerData();
    for (int i = 0; i < players; ++i) {
        uint32_t id = 0;
        if (session->CreatePlayer(id, "host" + std::to_string(i), "", data.data(),
                                  uint32_t(data.size())) != platform::DP_OK) {
            return nullptr;
        }
    }
    return session;
}

std::unique_ptr<platform::NetSession> MultiplayerTest::RawJoin(const std::string& name,
                                                               platform::NetSessionDesc* listed) {
    std::vector<platform::NetProvider> providers;
    platform::EnumerateNetProviders(providers);
    std::unique_ptr<platform::NetSession> session;
    if (platform::NetSession::Create(providers.at(1).guid, config_, session) != platform::DP_OK) {
        return nullptr;
    }
    std::vector<platform::NetSessionDesc> sessions;
    session->EnumSessions(TheSessionManager.m_applicationGuid, 0, sessions);
    for (const platform::NetSessionDesc& d : sessions) {
        // The name is compared first, so Open runs on exact matches; if one refuses, the next of
        // that name is tried.
        if (d.name == name && session->Open(d, platform::NetOpenMode::kJoin) == platform::DP_OK) {
            if (listed) *listed = d;
            return session;
        }
    }
    return nullptr;
}

uint32_t MultiplayerTest::AwaitPlayer(platform::NetSession& session, const std::string& shortName,
                                      platform::NetSystemMessage* message) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
        uint8_t buffer[platform::kNetMaxMessageSize + 512];
        // Receive overwrites size with the message's length, so it is reset for each call.
        // Messages other than the awaited one are read and discarded here.
        uint32_t size = sizeof buffer, from = 0, to = 0;
        if (session.Receive(from, to, buffer, size) != platform::DP_OK) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            continue;
        }
        platform::NetSystemMessage m;
        if (from == platform::kNetSystemSender && platform::ReadNetSystemMessage(buffer, size, m) &&
            m.kind == platform::kNetSysCreatePlayer && m.shortName == shortName) {
            if (message) *message = m;
            return m.player;
        }
    }
    return 0;
}
