// The game fixture for the weapons: a room large enough for a missile's whole range, the smoke
// frames of the missiles, and every sound the game asks for written down in order.
#pragma once

#include <string>
#include <vector>

#include "fake_aliens.h"
#include "game/missile_object.h"
#include "game/object_manager.h"
#include "game/sound_events.h"
#include "game/sprite_object.h"
#include "game_object_fixture.h"

// The room's inside spans -kWeaponRoomHalf..kWeaponRoomHalf on every axis.
inline constexpr float kWeaponRoomHalf = 3000.0f;

class HeardSounds : public SoundEvents {
  public:
    void PlayNotify() override { heard.push_back("notify"); }
    void PlayLock() override { heard.push_back("lock"); }
    void PlayLaunch() override { heard.push_back("launch"); }
    void PlayGuns() override { heard.push_back("guns"); }
    void PlayChangeWeapon() override { heard.push_back("change"); }
    void PlayMissileExplosionAt(float, float, float, float loudness) override {
        heard.push_back("explosion " + std::to_string(loudness));
    }
    // What was heard since the last call.
    std::vector<std::string> Take() {
        std::vector<std::string> taken;
        taken.swap(heard);
        return taken;
    }
    std::vector<std::string> heard;
};

class WeaponTest : public GameObjectTest {
  protected:
    void SetUp() override;
    void TearDown() override;
    GameWorld MakeWorld() const override;

    // A peer's craft entered into the player map by hand, at the point.
    CDirectPlayer* AddPeer(uint32_t id, Vec3 position);
    // The local craft moved to the point, its axes kept.
    void MoveCraft(Vec3 position);
    // The objects of the manager of one type.
    template <class T>
    std::vector<T*> Held(uint16_t typeId) const {
        std::vector<T*> found;
        for (CGameObject* object : TheObjectManager->Objects()) {
            if (object->TypeId() == typeId) found.push_back(static_cast<T*>(object));
        }
        return found;
    }
    // Passes of the manager every ms until the object is gone; the passes run, at most limit.
    int RunUntilGone(const CGameObject* object, uint32_t ms, int limit);

    HeardSounds sounds_;
    CDirectPlayer* craft_ = nullptr;
};
