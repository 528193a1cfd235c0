// Doors: world nodes named "door_..." or "moving_..." that slide or swing open while a living
// enemy is near and close again when none is. The enemies' periodic door pass drives them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "engine/vector.h"
#include "game/door_pass.h"

struct SceneNode;
struct WorldModel;

struct DoorRecord {
    SceneNode* node = nullptr;
    Vec3 point{};  // the marker line's first vertex, in world coordinates
    float radius = 0;
    uint32_t flags = 0;  // kDoorOpen, kDoorToClose, kDoorStart
};

constexpr uint32_t kDoorOpen = 1;
constexpr uint32_t kDoorToClose = 2;
constexpr uint32_t kDoorStart = 4;

class CDoorManager : public DoorPass {
  public:
    static constexpr int32_t kMaxDoors = 50;
    static constexpr float kDoorSpeed = 0.1f;  // parameter units per second: ten seconds

    explicit CDoorManager(WorldModel* world) : world_(world) {}

    // Prepares every door of the world closed and stopped and records the first fifty; each
    // door's marker line is deleted.
    void FindDoors();
    // One pass: reset, then open near each living enemy, then apply.
    void ResetDoors() override;
    void OpenDoorsNear(float x, float y, float z, float radius) override;
    void ApplyDoors() override;

    int32_t Count() const { return count_; }
    const DoorRecord& Record(int32_t index) const { return records_[size_t(index)]; }

  private:
    WorldModel* world_;
    std::array<DoorRecord, kMaxDoors> records_{};
    int32_t count_ = 0;
};

// Made by the document's constructor and deleted by its destructor; null outside.
extern CDoorManager* TheDoorManager;
