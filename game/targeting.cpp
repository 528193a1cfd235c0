// The document's targets: the map of what the player sees while the homing missile is selected,
// the current target with its lock, and the Tab key.
#include "engine/collision.h"
#include "engine/matrix.h"
#include "engine/palette.h"
#include "game/alien_roster.h"
#include "game/direct_player.h"
#include "game/game_document.h"
#include "game/sound_events.h"
#include "game/target_lock.h"
#include "platform/clock.h"
#include "render/camera.h"
#include "render/render_view.h"

namespace {

constexpr uint32_t kYellowAfter = 200;  // ms
constexpr uint32_t kLockAfter = 300;    // ms

int32_t MarkerColour(uint32_t held) {
    if (held > kLockAfter) return MatchColour(255, 32, 32);
    if (held > kYellowAfter) return MatchColour(255, 255, 0);
    return MatchColour(64, 255, 64);
}

}  // namespace

uint32_t TargetLockStart(const CKelDoc& document, TargetKey key) {
    const TargetEntry* entry = document.Targets().Find(key);
    return entry ? entry->lockStart : 0;
}

bool CKelDoc::ProjectsOnScreen(Vec3 p) const {
    if (!renderView_ || !localPlayer_) return false;
    int32_t sx = 0, sy = 0;
    if (!ProjectPoint(*renderView_, p.x, p.y, p.z, sx, sy)) return false;
    return sx >= 0 && sx <= renderView_->width && sy >= 0 && sy <= renderView_->height;
}

int32_t CKelDoc::IsOnScreen(float x, float y, float z) const {
    if (!ProjectsOnScreen({x, y, z})) return 0;
    const Vec3 eye = MatrixRow(localPlayer_->State().matrix, 3);
    float ex = x, ey = y, ez = z;
    return RayCastWorld(world_, eye.x, eye.y, eye.z, ex, ey, ez) ? 0 : 1;
}

void CKelDoc::SightTarget(TargetKey key, Vec3 position, const TargetEntry& fresh) {
    sights_.push_back({key, fresh, ProjectsOnScreen(position)});
    if (sights_.back().onScreen) sightEnds_.push_back(position);
}

void CKelDoc::UpdateTargets() {
    if (!(selectedPrimary_ & kPrimaryHMissile)) {
        targets_.Clear();
        currentTarget_ = 0;
        return;
    }
    // The ids come from the keys: a player may have been deleted in this frame's receive step
    // and an alien after its tick, so neither entry's target is read here.
    targets_.RemoveIf([&](TargetKey key, const TargetEntry& entry) {
        if (entry.player && entry.player != localPlayer_) {
            const auto found = players_.find(KeyHigh(key));
            return found == players_.end() || found->second != entry.player;
        }
        return entry.alien && TheAlienManager &&
               !TheAlienManager->FindAlienByTargetKey(KeyLow(key), 0);
    });
    // Every target's sight line is cast in one walk of the world, from the eye; then each is
    // kept or dropped in its order.
    sights_.clear();
    sightEnds_.clear();
    for (const auto& [id, player] : players_) {
        if (!player || player == localPlayer_) continue;
        TargetEntry fresh;
        fresh.player = player;
        SightTarget(PlayerTargetKey(id), MatrixRow(player->State().matrix, 3), fresh);
    }
    if (TheAlienManager) {
        AlienBody* cursor = TheAlienManager->FirstLiveAlien();
        while (const AlienBody* alien = TheAlienManager->NextLiveAlien(cursor)) {
            if (!alien->objectId) continue;  // a zero key is no target
            TargetEntry fresh;
            fresh.alien = uint32_t(alien->objectId);
            SightTarget(AlienTargetKey(uint32_t(alien->objectId)), alien->position, fresh);
        }
    }
    sightBlocked_.resize(sightEnds_.size());
    if (!sightEnds_.empty()) {
        SegmentsBlocked(world_, MatrixRow(localPlayer_->State().matrix, 3), sightEnds_.data(),
                        int32_t(sightEnds_.size()), sightBlocked_.data());
    }
    size_t cast = 0;
    for (const TargetSight& sight : sights_) {
        const bool seen = sight.onScreen && !sightBlocked_[cast++];
        if (!seen) {
            targets_.Remove(sight.key);
        } else if (!targets_.Find(sight.key)) {
            targets_.Add(sight.key, sight.fresh);
        }
    }
    if (currentTarget_ && !targets_.Find(currentTarget_)) currentTarget_ = 0;
    if (!currentTarget_) currentTarget_ = targets_.First();

    const uint32_t now = platform::SystemTime();
    targets_.ForEach([&](TargetKey key, TargetEntry& entry) {
        if (key != currentTarget_) {
            entry.lockStart = 0;
            return;
        }
        if (entry.lockStart == 0) entry.lockStart = now - 1;
        const uint32_t held = now - entry.lockStart;
        if (!entry.locked && held > kLockAfter) Sounds().PlayLock();
        entry.locked = held > kLockAfter;
        if (renderView_ && localPlayer_) {
            entry.DrawTargetMarker(*renderView_, MarkerColour(held),
                                   MatrixRow(localPlayer_->State().matrix, 3));
        }
    });
}

void CKelDoc::SelectNextTarget() {
    if (targets_.Size() <= 1) return;
    const TargetKey next = targets_.Next(currentTarget_);
    if (next) currentTarget_ = next;
}
