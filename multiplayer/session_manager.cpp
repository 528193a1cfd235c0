#include "multiplayer/session_manager.h"

#include <string>

#include "multiplayer/result_text.h"
#include "platform/message_box.h"

CSessionManager TheSessionManager;

bool CSessionManager::CheckResult(std::string_view context, platform::NetResult result) {
    if (result == platform::DP_OK) return false;
    std::string text(context);
    text += ":\n\n";
    text += ResultText(result);
    platform::MessageBox(text, platform::MessageIcon::Stop, platform::MessageButtons::Ok);
    return true;
}

void CSessionManager::Disconnect() {
    if (m_pDirectPlay) m_pDirectPlay->Close();
    m_pDirectPlay.reset();
}
