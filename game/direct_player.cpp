/*
 * Creates a player, ends it, and updates it from the network. Both factories reset the object
 * through InitPlayerState and then record who owns the session player: attached_ 0 makes the
 * destructor end it, attached_ 1 leaves it alone. Received blocks pass decoding and a stamp check
 * before they replace state_, and lastStamp_ carries the order from one block to the next.
 */
#include "game/direct_player.h"

#include <new>

#include "engine/object_instance.h"
#include "game/game_document.h"
#include "multiplayer/session_manager.h"
#include "platform/clock.h"

CDirectPlayer* CDirectPlayer::CreatePlayerObject(std::string_view shortName,
                                                 std::string_view longName) {
    CDirectPlayer* player = new (std::nothrow) CDirectPlayer;
    if (!player) return nullptr;
    player->InitPlayerState(shortName, longName);
    // With no session open the player is still made and keeps id 0, so the destructor has nothing
    // to end.
    if (platform::NetSession* session = TheSessionManager.m_pDirectPlay.get()) {
        const PlayerStateBytes data = EncodePlayerState(player->state_);
        const platform::NetResult result = session->CreatePlayer(
            player->id_, player->shortName_, player->longName_, data.data(), kPlayerStateSize);
        if (TheSessionManager.CheckResult("Error creating player", result)) {
            player->id_ = 0;
            if (TheDocument) TheDocument->DeleteLocalPlayer();
        }
    }
    player->attached_ = 0;
    return player;
}

CDirectPlayer* CDirectPlayer::AttachPlayerObject(std::string_view shortName,
                                                 std::string_view longName, uint32_t id) {
    CDirectPlayer* player = new (std::nothrow) CDirectPlayer;
    if (!player) return nullptr;
    player->InitPlayerState(shortName, longName);
    player->attached_ = 1;
    player->id_ = id;
    return player;
}

void CDirectPlayer::InitPlayerState(std::string_view shortName, std::string_view longName) {
    id_ = 0;
    shortName_ = shortName;
    longName_ = longName;
    lastUpdate_ = lastSend_ = lastStamp_ = arrivalTime_ = 0;
    local_ = dead_ = 0;
    cameraBank_ = 0;
    shipInstance_ = nullptr;
    hull_.fill(kInitialHull);
    shields_.fill(kInitialShield);
    state_ = InitialPlayerState();
}

CDirectPlayer::~CDirectPlayer() {
    if (!attached_ && id_ != 0) {
        if (platform::NetSession* session = TheSessionManager.m_pDirectPlay.get()) {
            TheSessionManager.CheckResult("Error destroying player", session->DestroyPlayer(id_));
        }
    }
    if (TheDocument) TheDocument->RemovePlayer(this);
    id_ = 0;
    if (shipInstance_) {
        DeleteInstance(shipInstance_);
        shipInstance_ = nullptr;
    }
}

void CDirectPlayer::ReceivePlayerState(const void* data, uint32_t size) {
    PlayerState received;
    // Decoding goes into a local, so a rejected block leaves state_, the stamp and the arrival
    // time as they were.
    if (!DecodePlayerState(data, size, received)) {
        if (TheDocument) TheDocument->CountDroppedPlayerState();
        return;
    }
    // An older block never replaces a newer one; one of the same stamp is taken.
    if (received.stamp < lastStamp_) return;
    state_ = received;
    // The first block has no predecessor to measure from. After stamps 1000 and 1120 the interval
    // recorded is 120, and a repeated stamp records 0.
    if (lastStamp_ != 0 && TheDocument) {
        TheDocument->RecordUpdateInterval(int32_t(received.stamp - lastStamp_));
    }
    lastStamp_ = received.stamp;
    arrivalTime_ = platform::SystemTime();
}
