// Frame step 1: the session's queue into the game. System messages make, change and end the
// peers' players; the peers' object records become copies in the object manager under their
// owner's id and the record's object id.
#include <new>
#include <string>

#include "game/direct_player.h"
#include "game/document_view.h"
#include "game/game_document.h"
#include "game/object_data.h"
#include "game/missile_object.h"
#include "game/object_manager.h"
#include "game/sound_events.h"
#include "game/sprite_object.h"
#include "multiplayer/session_manager.h"
#include "platform/message_box.h"
#include "platform/net_session.h"

namespace {

constexpr uint32_t kMessageTypeSize = 4;

// A peer whose names cannot be had is still played, under these.
constexpr const char* kUnnamedShort = "unknown";
constexpr const char* kUnnamedLong = "";

// Puts the type together from its bytes, lowest first, so that neither alignment nor the machine's
// byte order matters. At least four bytes must be present, which OnUserMessage checks first.
uint32_t MessageType(const uint8_t* message) {
    return uint32_t(message[0]) | uint32_t(message[1]) << 8 | uint32_t(message[2]) << 16 |
           uint32_t(message[3]) << 24;
}

void ShowCreationFailure(const char* kind) {
    const std::string text = std::string("FATAL: Error creating new object (") + kind +
                             "). Possibly not enough memory for that.";
    platform::MessageBox(text, platform::MessageIcon::Stop, platform::MessageButtons::Ok);
}

// Checks a decoded record and finds the object it names for every action but create. False,
// counted, for a record that is dropped: malformed, or naming the owner's object of another kind.
// Otherwise the action to take, an update of an object not held becoming a create.
bool Accept(RecordCheck check, const ObjectDataHeader& header, uint32_t sender, uint16_t typeId,
            ReceiveCounters& counters, CGameObject*& found, uint8_t& action) {
    // Cleared before any return, so a caller never sees an object left from elsewhere.
    found = nullptr;
    if (check == RecordCheck::kShort) {
        ++counters.shortRecords;
        return false;
    }
    if (check == RecordCheck::kNotFinite) {
        ++counters.badNumbers;
        return false;
    }
    // A create does not look for an object already held under its id, so found stays null for it.
    if (header.action != OBJECTDATA_CREATE && TheObjectManager) {
        found = TheObjectManager->Find(sender, header.objectId);
    }
    if (found && found->TypeId() != typeId) {
        ++counters.wrongKind;
        return false;
    }
    // A peer's object thus appears even if its create never arrived. A delete without an object
    // stays a delete with found null, which the callers must test for.
    action =
        header.action == OBJECTDATA_UPDATE && !found ? uint8_t(OBJECTDATA_CREATE) : header.action;
    return true;
}

// Takes ownership of the copy: the manager receives it, or it is deleted here when there is no
// manager. The caller must not use the pointer afterwards.
void Keep(CGameObject* copy) {
    if (TheObjectManager) {
        TheObjectManager->Add(copy);
    } else {
        delete copy;
    }
}

}  // namespace

// Returns how many messages were taken from the queue, also when it stops early on an error.
uint32_t CKelDoc::ReceiveMessages() {
    platform::NetSession* session = TheSessionManager.m_pDirectPlay.get();
    if (!session) return 0;
    // Read once, so messages arriving during the loop wait for the next call and a busy session
    // cannot hold up the frame.
    const uint32_t queued = session->Queued();
    uint32_t taken = 0;
    // The session is fetched again before each receive, so one that was released while a message
    // was being handled ends the loop instead of being used.
    while (taken < queued && (session = TheSessionManager.m_pDirectPlay.get())) {
        uint32_t from = 0, to = 0;
        auto size = uint32_t(receiveBuffer_.size());
        platform::NetResult result = session->Receive(from, to, receiveBuffer_.data(), size);
        // Receive has put the needed length into size. The buffer grows to it and the same message
        // is asked for again, so nothing is counted as taken yet. A buffer of 1000 bytes and a
        // message of 3000 cost one extra round.
        if (result == platform::DPERR_BUFFERTOOSMALL) {
            std::vector<uint8_t> larger;
            try {
                larger.resize(size);
            } catch (const std::bad_alloc&) {
                platform::MessageBox("Fatal Error: out of memory!", platform::MessageIcon::None,
                                     platform::MessageButtons::Ok);
                return taken;
            }
            // The larger buffer is kept, so later messages up to that length fit at once. Until
            // the allocation has succeeded the old one remains untouched.
            receiveBuffer_.swap(larger);
            continue;
        }
        if (result == platform::DPERR_NOMESSAGES) break;
        // CheckResult is true for a failure, which ends this pass and leaves the rest of the queue
        // alone.
        if (TheSessionManager.CheckResult("Error receiving data", result)) break;
        ++taken;
        if (from != platform::kNetSystemSender) {
            OnUserMessage(from, to, receiveBuffer_.data(), size);
        } else {
            OnSystemMessage(receiveBuffer_.data(), size);
        }
    }
    return taken;
}

// Within the switch, return means the message was dealt with, while break leads to the trace at
// the end. Messages about anything but players, or with player id 0, take the second way where a
// case needs a player.
void CKelDoc::OnSystemMessage(const uint8_t* message, uint32_t size) {
    platform::NetSystemMessage m;
    if (!platform::ReadNetSystemMessage(message, size, m)) {
        ++received_.badSystemMessages;
        return;
    }
    const bool player = m.playerType == platform::kNetPlayerTypePlayer;
    // Without a local player this holds the invalid id, so the comparisons below need no null
    // test.
    const uint32_t local = localPlayer_ ? localPlayer_->Id() : platform::kNetInvalidPlayer;
    switch (m.kind) {
        case platform::kNetSysCreatePlayer: {
            if (!player || m.player == 0) break;
            if (m.player == local) {
                ++received_.ownId;
                return;
            }
            // The new player is made before the earlier one is looked up, so a failed creation
            // leaves the player already held in place.
            CDirectPlayer* made =
                CDirectPlayer::AttachPlayerObject(m.shortName, m.longName, m.player);
            if (!made) return;
            made->ReceivePlayerState(m.data.data(), uint32_t(m.data.size()));
            // A second creation under a held id: the earlier player ends with its ship.
            const auto earlier = players_.find(m.player);
            if (earlier != players_.end()) {
                ++received_.repeatedCreates;
                delete earlier->second;
            }
            // Comes after the earlier player's deletion, because both carry the same id.
            RegisterPlayer(made);
            return;
        }
        case platform::kNetSysDestroyPlayer: {
            if (!player || m.player == 0) break;
            if (m.player == local) {
                ++received_.ownId;
                return;
            }
            const auto gone = players_.find(m.player);
            // An unknown id deletes nothing, but the views are repainted all the same.
            if (gone != players_.end()) delete gone->second;
            RepaintAllViews();
            return;
        }
        case platform::kNetSysSessionLost:
            platform::MessageBox("Connection lost", platform::MessageIcon::None,
                                 platform::MessageButtons::Ok);
            return;
        // A change of host is only counted and traced; no player is altered.
        case platform::kNetSysHost:
            ++received_.hostChanges;
            break;
        case platform::kNetSysSetPlayerData:
            if (!player) break;
            if (m.player != local) {
                OnPlayerDataChanged(m.player, m.data.data(), uint32_t(m.data.size()));
            }
            return;
        default:
            break;
    }
    Trace(platform::kNetSystemSender, 0, "system message");
}

// Also serves as a late creation: data for an id not yet held makes and registers the player
// first, then applies the data. The local player's own data is ignored, as its state is not taken
// from the session.
void CKelDoc::OnPlayerDataChanged(uint32_t id, const uint8_t* data, uint32_t size) {
    if (id == 0 || (localPlayer_ && id == localPlayer_->Id())) return;
    const auto known = players_.find(id);
    if (known != players_.end()) {
        known->second->ReceivePlayerState(data, size);
        return;
    }
    std::string shortName = kUnnamedShort, longName = kUnnamedLong;
    if (platform::NetSession* session = TheSessionManager.m_pDirectPlay.get()) {
        std::string s, l;
        const platform::NetResult result = session->GetPlayerName(id, s, l);
        if (!TheSessionManager.CheckResult("Error query player name", result)) {
            shortName = std::move(s);
            longName = std::move(l);
        }
    }
    // A null result drops the data; a later change for the same id tries the creation again.
    CDirectPlayer* made = CDirectPlayer::AttachPlayerObject(shortName, longName, id);
    if (!made) return;
    RegisterPlayer(made);
    made->ReceivePlayerState(data, size);
}

void CKelDoc::OnUserMessage(uint32_t sender, uint32_t receiver, const uint8_t* message,
                            uint32_t size) {
    // Must precede the switch, since MessageType reads four bytes without checking.
    if (size < kMessageTypeSize) {
        ++received_.shortRecords;
        return;
    }
    // The type carries both the object-data message and the object's kind in one number. Just
    // these three kinds are taken from peers; a record of another kind, such as ID_BOMB, is
    // counted as unknown.
    switch (MessageType(message)) {
        case DPMSG_OBJECTDATA | ID_BULLETMARK:
            OnEffectData(ID_BULLETMARK, sender, message, size);
            return;
        case DPMSG_OBJECTDATA | ID_HMISSILE:
            OnHMissileData(sender, message, size);
            return;
        case DPMSG_OBJECTDATA | ID_HMEXPLOSION:
            OnEffectData(ID_HMEXPLOSION, sender, message, size);
            return;
        default:
            ++received_.unknownMessages;
            Trace(sender, receiver, "user message");
            return;
    }
}

// Handles both bullet marks and missile explosions, whose records have the same layout; typeId
// decides which class is made and which kind a found object must have.
void CKelDoc::OnEffectData(uint16_t typeId, uint32_t sender, const uint8_t* message,
                           uint32_t size) {
    EffectDataMessage record;
    const RecordCheck check = DecodeEffectData(message, size, record);
    CGameObject* found = nullptr;
    uint8_t action = 0;
    // From here on the action is the one Accept settled on, which may differ from the one in the
    // record's header.
    if (!Accept(check, record.header, sender, typeId, received_, found, action)) return;
    const Vec3 p = record.position;
    switch (action) {
        case OBJECTDATA_CREATE: {
            const uint32_t id = record.header.objectId;
            CSpriteObject* sprite = nullptr;
            if (typeId == ID_BULLETMARK) {
                sprite = new (std::nothrow) BulletMark(sender, id, p.x, p.y, p.z);
            } else {
                // The sound belongs to the creation alone, so later position updates do not repeat
                // it. It needs only the record's position and plays even if the sprite could not
                // be allocated.
                sprite = new (std::nothrow) HMissileExplosion(sender, id, p.x, p.y, p.z);
                Sounds().PlayMissileExplosionAt(p.x, p.y, p.z, 1.0f);
            }
            if (!sprite) {
                ShowCreationFailure(typeId == ID_BULLETMARK ? "BulletMark" : "HMissileExplosion");
                return;
            }
            Keep(sprite);
            return;
        }
        case OBJECTDATA_UPDATE:
            // Accept has turned an update without an object into a create, so found is set here.
            if (auto* sprite = dynamic_cast<CSpriteObject*>(found))
                sprite->SetPosition(p.x, p.y, p.z);
            return;
        case OBJECTDATA_DELETE:
            // A found object implies a manager, because Accept looks objects up only when there is
            // one.
            if (found) TheObjectManager->Remove(found);
            return;
        default:
            return;
    }
}

// Follows the same steps as OnEffectData, but a missile's record also carries a velocity, and an
// update sets both together so that position and motion stay in agreement.
void CKelDoc::OnHMissileData(uint32_t sender, const uint8_t* message, uint32_t size) {
    MissileDataMessage record;
    const RecordCheck check = DecodeMissileData(message, size, record);
    CGameObject* found = nullptr;
    uint8_t action = 0;
    if (!Accept(check, record.header, sender, ID_HMISSILE, received_, found, action)) return;
    switch (action) {
        case OBJECTDATA_CREATE:
            CreateMissileCopy(sender, record);
            return;
        case OBJECTDATA_UPDATE:
            if (auto* missile = dynamic_cast<CMissileObject*>(found)) {
                const Vec3 p = record.position, v = record.velocity;
                missile->SetState(p.x, p.y, p.z, v.x, v.y, v.z);
            }
            return;
        case OBJECTDATA_DELETE:
            if (found) TheObjectManager->Remove(found);
            return;
        default:
            return;
    }
}

// Only counts the call; the sender, receiver and text are ignored.
void CKelDoc::Trace(uint32_t, uint32_t, std::string_view) {
    ++received_.traced;
}

void CKelDoc::RepaintAllViews() {
    for (DocumentView* view : views_)
        view->ForceFullRepaint();
}
