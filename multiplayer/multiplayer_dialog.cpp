/*
 * Carries the player's choices between the controls and the string members that the session
 * manager reads after the dialog closes. A control event first pulls the controls into the
 * members, then the handler changes members or lists, writes them back and works out afresh which
 * buttons are enabled. The session list itself lives in the manager, and this dialog clears it
 * whenever its own session box starts over.
 */
#include "multiplayer/multiplayer_dialog.h"

#include "multiplayer/session_manager.h"

using platform::ControlEvent;
using platform::kDialogCancel;
using platform::kDialogOk;

CMultiplayerDlg::CMultiplayerDlg(const std::list<ServiceProviderInfo>* providers,
                                 CSessionManager* manager)
    : Dialog("Configure multiplayer game", 257, 166),
      m_pProviders(providers),
      m_pSessionManager(manager) {
    AddLabel("Choose your service provider (transport):", {7, 7, 128, 8});
    AddListBox(IDC_PROVIDERS, {7, 17, 176, 73}, true);
    AddLabel("Game session", {7, 104, 45, 8});
    AddComboBox(IDC_SESSION, {58, 102, 125, 106}, true);
    AddButton(IDC_LIST_GAMES, "List all games\n in progress", {193, 95, 57, 27});
    AddLabel("Player name", {7, 129, 40, 8});
    AddEdit(IDC_PLAYER_NAME, {58, 126, 125, 14});
    AddLabel("Additional info", {7, 148, 45, 8});
    AddEdit(IDC_INFO, {58, 145, 192, 14});
    AddButton(kDialogOk, "Join session", {193, 7, 57, 16}, true);
    AddButton(kDialogCancel, "Cancel", {193, 45, 57, 16});
    AddButton(IDC_CREATE_SESSION, "Create Session", {193, 26, 57, 16});
}

void CMultiplayerDlg::OnInitDialog() {
    ResetContent(IDC_SESSION);
    ResetContent(IDC_PROVIDERS);
    // An empty list makes the manager search again if the player joins or creates without listing
    // first.
    m_pSessionManager->ClearSessions();
    for (const ServiceProviderInfo& provider : *m_pProviders)
        AddString(IDC_PROVIDERS, provider.name);
    UpdateButtons();
    UpdateData(false);
}

void CMultiplayerDlg::ExchangeData(platform::DataExchange& exchange) {
    exchange.ComboString(IDC_SESSION, m_strSession);
    exchange.Text(IDC_INFO, m_strInfo);
    exchange.Text(IDC_PLAYER_NAME, m_strPlayerName);
    exchange.ListString(IDC_PROVIDERS, m_strProvider);
    UpdateButtons();
}

void CMultiplayerDlg::UpdateButtons() {
    if (!IsShown()) return;
    // The placeholder texts count as nothing entered, so neither joining nor creating can start
    // with them.
    const bool named = !m_strProvider.empty() && !m_strPlayerName.empty() &&
                       m_strPlayerName != kPlayerPlaceholder && !m_strSession.empty() &&
                       m_strSession != kSessionPlaceholder;
    EnableControl(kDialogOk, named);
    // A name already in the box can only be joined: with "Alpha" listed, typing "Alpha" enables
    // Join session but not Create Session.
    EnableControl(IDC_CREATE_SESSION, named && FindExact(IDC_SESSION, m_strSession) < 0);
    EnableControl(IDC_LIST_GAMES, !m_strProvider.empty());
}

void CMultiplayerDlg::ListSessions() {
    // The manager also calls this after the dialog has closed. The controls are then left alone
    // and the provider name from the last exchange is used.
    const bool shown = IsShown();
    if (shown) {
        UpdateData(true);
        ResetContent(IDC_SESSION);
    }
    m_pSessionManager->ClearSessions();
    for (const ServiceProviderInfo& provider : *m_pProviders) {
        if (provider.name != m_strProvider) continue;
        // The manager keeps this address and compares it later, so it must point into the provider
        // list and not at a copy.
        if (!m_pSessionManager->SelectServiceProvider(&provider.guid) ||
            !m_pSessionManager->EnumerateSessions()) {
            return;
        }
        if (shown) {
            for (const SessionInfo& session : m_pSessionManager->m_sessions)
                AddString(IDC_SESSION, session.name);
        }
        break;
    }
    if (!shown) return;
    // With no session found, the name entered before stays.
    if (ItemCount(IDC_SESSION) > 0) m_strSession = ItemText(IDC_SESSION, 0);
    UpdateData(false);
    UpdateButtons();
}

void CMultiplayerDlg::OnListGames() {
    UpdateData(true);
    // Both buttons stay off during the search; UpdateButtons at the end decides their state again.
    EnableControl(kDialogOk, false);
    EnableControl(IDC_LIST_GAMES, false);
    ListSessions();
    UpdateData(false);
    UpdateButtons();
}

void CMultiplayerDlg::OnSelChangeProvider() {
    UpdateData(true);
    ResetContent(IDC_SESSION);
    // The listed sessions belong to the provider chosen before and must not be joined through the
    // new one.
    m_pSessionManager->ClearSessions();
    UpdateData(false);
    UpdateButtons();
}

void CMultiplayerDlg::OnCreateSession() {
    // Closing goes through OnOk exactly as joining does, so only this flag tells the two apart.
    m_bCreate = 1;
    OnOk();
}

void CMultiplayerDlg::OnControl(int id, ControlEvent event) {
    switch (id) {
        case IDC_LIST_GAMES:
            if (event == ControlEvent::Clicked) OnListGames();
            return;
        case IDC_PROVIDERS:
            if (event == ControlEvent::SelectionChanged) OnSelChangeProvider();
            return;
        case IDC_PLAYER_NAME:
        case IDC_SESSION:
            if (event == ControlEvent::EditChanged || event == ControlEvent::CloseUp) {
                UpdateData(true);
                UpdateButtons();
            }
            return;
        case IDC_CREATE_SESSION:
            if (event == ControlEvent::Clicked) OnCreateSession();
            return;
        default:
            Dialog::OnControl(id, event);
    }
}
