// The document's players: the local one, the peers with their ships, and their updates.
#include "engine/object_instance.h"
#include "game/direct_player.h"
#include "game/document_view.h"
#include "game/game_document.h"
#include "multiplayer/session_manager.h"

bool CKelDoc::CreateLocalPlayer(std::string_view shortName, std::string_view longName) {
    // The earlier player goes first, so a failure below leaves the document with no local player.
    DeleteLocalPlayer();
    CDirectPlayer* player = CDirectPlayer::CreatePlayerObject(shortName, longName);
    if (!player) return false;
    // A player the session refused has no id: no game can be played with it.
    if (IsNetworkGame() && player->Id() == 0) {
        delete player;
        return false;
    }
    localPlayer_ = player;
    // Must precede the registration, which would otherwise give the local player a ship of its
    // own.
    localPlayer_->SetLocal(true);
    RegisterPlayer(localPlayer_);
    return true;
}

void CKelDoc::DeleteLocalPlayer() {
    CDirectPlayer* player = localPlayer_;
    // Cleared before the delete, so that nothing run by the destructor finds the dying player
    // here.
    localPlayer_ = nullptr;
    delete player;
}

void CKelDoc::RemovePlayer(CDirectPlayer* player) {
    if (!player) return;
    // Only the player's own entry: another object may have been entered under the same id.
    const auto entry = players_.find(player->Id());
    if (entry != players_.end() && entry->second == player) players_.erase(entry);
    if (localPlayer_ == player) localPlayer_ = nullptr;
    for (DocumentView* view : views_)
        view->ForceFullRepaint();
}

void CKelDoc::RegisterPlayer(CDirectPlayer* player) {
    // An entry already under this id is replaced, not deleted.
    players_[player->Id()] = player;
    if (player->IsLocal() || shipCount_ <= 0) return;
    // Ship models are dealt in turn: with three, peers get 0, 1, 2 and then 0 again.
    if (nextShip_ >= shipCount_) nextShip_ = 0;
    ObjectInstance* ship =
        CreateInstance(world_, shipModels_[size_t(nextShip_)], 0, 0, 0, 0, 0, 0, 0);
    if (ship) ship->collisionRadius = kShipCollisionRadius;
    ++nextShip_;
    player->SetShipInstance(ship);
}

void CKelDoc::MovePlayers() {
    for (const auto& [id, player] : players_) {
        // The local player is in the map too and would otherwise be updated twice.
        if (player != localPlayer_) player->UpdatePlayer();
    }
    UpdateLocalPlayer();
}

void CKelDoc::UpdateLocalPlayer() {
    if (localPlayer_) localPlayer_->UpdatePlayer();
}

bool CKelDoc::IsNetworkGame() const {
    return TheSessionManager.m_pDirectPlay != nullptr;
}

// Keeps a running mean of the intervals and counts those far above it. The first 10000 samples
// weigh equally; after that each new one weighs about 1/10001, so the mean follows slow changes.
void CKelDoc::RecordUpdateInterval(int32_t interval) {
    constexpr int32_t kWindow = 10000;
    LatencyStats& s = latency_;
    const float x = float(interval);
    if (s.count < kWindow) {
        s.mean = (s.mean * float(s.count) + x) / float(s.count + 1);
    } else {
        s.mean = (s.mean * float(kWindow) + x) * 0.00009999f;
    }
    // Outliers count only once the mean has settled. The counts overlap: with a mean near 50, an
    // interval of 250 raises overTwice and overFour but not overTen.
    if (s.count > kWindow) {
        if (2 * s.mean < x) ++s.overTwice;
        if (4 * s.mean < x) ++s.overFour;
        if (10 * s.mean < x) ++s.overTen;
    }
    ++s.count;
}
