/*
 * Brings the program into a network session by one of two routes, the player's dialog or a lobby's
 * settings. Both end with an open interface in m_pDirectPlay and a request to the document for its
 * local player. On the dialog route a provider must be selected before its sessions can be listed,
 * joined or created, and a failed step leads back to the dialog. Failures pass through
 * CheckResult, which shows them and tells the caller to stop.
 */
#include "multiplayer/session_manager.h"

#include <cstdlib>
#include <string>

#include "multiplayer/multiplayer_dialog.h"
#include "multiplayer/result_text.h"
#include "multiplayer/session_document.h"
#include "platform/message_box.h"
#include "platform/wait_cursor.h"

CSessionManager TheSessionManager;

namespace {

using platform::MessageBox;
using platform::MessageButtons;
using platform::MessageIcon;
using platform::NetResult;

// {578C1F4D-2811-11D0-96B9-444553540000}, its first three fields little-endian.
constexpr platform::NetGuid kApplicationGuid = {{0x4D, 0x1F, 0x8C, 0x57, 0x11, 0x28, 0xD0, 0x11,
                                                 0x96, 0xB9, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};

}  // namespace

CSessionManager::CSessionManager() : m_applicationGuid(kApplicationGuid) {}

CSessionManager::~CSessionManager() = default;

void CSessionManager::SetCommandLine(const std::vector<std::string>& arguments) {
    m_config = platform::NetConfigFromArguments(arguments);
    // Must run before either connect call, since both the lobby and the provider sessions are
    // opened with what is stored here.
    m_launch = platform::NetLobbySettings(arguments, m_applicationGuid);
}

bool CSessionManager::CheckResult(std::string_view context, NetResult result) {
    if (result == platform::DP_OK) return false;
    std::string text(context);
    text += ":\n\n";
    text += ResultText(result);
    MessageBox(text, MessageIcon::Stop, MessageButtons::Ok);
    return true;
}

void CSessionManager::DropInterface() {
    // The session is closed while its object still exists. Forgetting the provider as well makes
    // the next selection open a new interface.
    if (m_pDirectPlay) m_pDirectPlay->Close();
    m_pDirectPlay.reset();
    m_pProviderGuid = nullptr;
    ClearSessions();
}

void CSessionManager::Disconnect() {
    DropInterface();
    // Cleared here and not in DropInterface, because choosing a provider drops the interface in
    // the middle of ConnectWithDialog, which still needs the document at its end.
    m_pDocument = nullptr;
}

void CSessionManager::ClearSessions() {
    m_sessions.clear();
}

bool CSessionManager::ConnectWithDialog(SessionDocument* document) {
    DropInterface();
    m_pDocument = document;
    // A failed query leaves the list empty, so the next call asks again. Once filled it stays as
    // it is, which keeps the addresses of its GUIDs valid for m_pProviderGuid.
    if (m_providers.empty()) {
        std::vector<platform::NetProvider> providers;
        if (CheckResult("Error query for ANSI DirectPlay 2 interface",
                        platform::EnumerateNetProviders(providers))) {
            return false;
        }
        for (const platform::NetProvider& p : providers)
            m_providers.push_back({p.name, p.guid, p.major, p.minor});
    }
    // One dialog for every pass, so that what was entered carries over.
    CMultiplayerDlg dialog(&m_providers, this);
    for (;;) {
        if (dialog.DoModal() != platform::kDialogOk) return false;
        const std::string name = dialog.GetEnteredSessionName();
        // Join or Create pressed without listing: the named provider's sessions, quietly.
        if (m_sessions.empty()) dialog.ListSessions();
        // The player's own choice is put back, so that a listing cannot replace it with the first
        // session found.
        dialog.SetEnteredSessionName(name);
        // No provider could be opened, so the dialog comes up again with its texts kept.
        if (!m_pDirectPlay) continue;
        if (dialog.CreateChosen()) {
            if (CreateSession(name)) break;
            continue;
        }
        if (const platform::NetGuid* instance = FindSession(name)) {
            platform::NetSessionDesc desc;
            desc.instance = *instance;
            platform::WaitCursor wait;
            if (!CheckResult("Error joining session",
                             m_pDirectPlay->Open(desc, platform::NetOpenMode::kJoin))) {
                break;
            }
            continue;
        }
        const std::string question = "Game session \"" + name +
                                     "\" not found. Do you want to host new session with this name?";
        if (MessageBox(question, MessageIcon::None, MessageButtons::OkCancel) ==
                platform::MessageAnswer::Ok &&
            CreateSession(name)) {
            break;
        }
    }
    return m_pDocument->CreateLocalPlayer(dialog.GetEnteredPlayerName(), dialog.GetEnteredInfo());
}

bool CSessionManager::SelectServiceProvider(const platform::NetGuid* provider) {
    // Addresses are compared, not GUID contents. An equal GUID stored elsewhere would count as
    // another provider and drop the session held.
    if (m_pDirectPlay && provider == m_pProviderGuid) return true;
    DropInterface();
    m_pProviderGuid = provider;
    std::unique_ptr<platform::NetSession> session;
    if (CheckResult("Error creating DirectPlay 1.0 interface",
                    platform::NetSession::Create(*provider, m_config, session))) {
        return false;
    }
    m_pDirectPlay = std::move(session);
    return true;
}

bool CSessionManager::EnumerateSessions() {
    if (!m_pDirectPlay) {
        MessageBox("Fatal Error: DirectPlay interface is NOT initialized", MessageIcon::Stop,
                   MessageButtons::Ok);
        return false;
    }
    platform::WaitCursor wait;
    ClearSessions();
    platform::NetCaps caps;
    // A failure is shown but does not stop the listing.
    CheckResult("Error getting timeout value for service provider", m_pDirectPlay->GetCaps(caps));
    std::vector<platform::NetSessionDesc> found;
    const NetResult result = m_pDirectPlay->EnumSessions(m_applicationGuid, 0, found);
    // Sessions delivered before an error are kept, though the call then returns false.
    for (const platform::NetSessionDesc& d : found) {
        m_sessions.push_back(
            {d.flags, d.instance, d.application, d.maxPlayers, d.currentPlayers, d.name});
    }
    return !CheckResult("Error enumerating game sessions", result);
}

// The pointer leads into m_sessions and is valid only until that list is cleared or filled again.
// Joining copies the GUID before it opens the session.
const platform::NetGuid* CSessionManager::FindSession(std::string_view name) const {
    for (const SessionInfo& session : m_sessions) {
        if (session.name == name) return &session.instance;
    }
    return nullptr;
}

bool CSessionManager::CreateSession(std::string_view name) {
    if (!m_pDirectPlay) return false;
    platform::WaitCursor wait;
    platform::NetSessionDesc desc;
    desc.flags = kSessionFlags;
    desc.maxPlayers = kSessionPlayers;
    desc.application = m_applicationGuid;
    desc.name = name;
    return !CheckResult("Error creating session",
                        m_pDirectPlay->Open(desc, platform::NetOpenMode::kCreate));
}

bool CSessionManager::ConnectFromLobby(SessionDocument* document) {
    m_pDocument = document;
    platform::NetLobby lobby(m_launch, m_config);
    platform::NetConnectionSettings settings;
    const NetResult got = lobby.GetConnectionSettings(settings);
    // A start without a lobby is the normal case, so it is sorted out before CheckResult could
    // show a box.
    if (got == platform::DPERR_NOTLOBBIED) return false;
    if (CheckResult("Error getting connection settings", got)) return false;
    // Whatever the lobby asked for.
    settings.flags = kSessionFlags;
    settings.maxPlayers = kSessionPlayers;
    // The changed settings have to reach the lobby before Connect, which takes no settings of its
    // own.
    if (CheckResult("Error updating connection settings", lobby.SetConnectionSettings(settings))) {
        return false;
    }
    std::unique_ptr<platform::NetSession> session;
    if (CheckResult("Connection error", lobby.Connect(session))) std::exit(1);
    m_pDirectPlay = std::move(session);
    if (!m_pDocument->CreateLocalPlayer(settings.shortName, settings.longName)) {
        MessageBox("Error creating local player", MessageIcon::Stop, MessageButtons::Ok);
        // Without its player the session is no game: the single-player choice must follow.
        Disconnect();
        return false;
    }
    return true;
}
