// Enemies a test places, installed as the alien manager: live aliens at fixed points, the gun's
// hits on them written down.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/vector.h"
#include "game/alien_roster.h"

// One live alien the test places.
struct LiveAlien {
    uint32_t objectId = 0;
    Vec3 position{};
};

// Enemies the test places: live aliens at fixed points, their gun hits written down. Installed
// as the alien manager, and taken out again before the document would delete it.
class FakeAliens : public AlienRoster {
  public:
    void LoadAliens() override {}
    void UpdateAliens(int32_t) override {}
    void DrawAliens() override {}
    void DeleteAllAliens() override {}
    AlienBody* FindAlienByTargetKey(uint32_t low, uint32_t high) override;
    AlienBody* FirstLiveAlien() override;
    AlienBody* NextLiveAlien(AlienBody*& cursor) override;
    int32_t DamageAlienByInstance(ObjectInstance* instance, float amount) override;
    void ApplyBlastToAliens(float, float, float, float) override {}
    void ApplyHitToAliens(float, float, float, float, int32_t) override {}

    std::vector<LiveAlien> aliens;
    struct Hit {
        ObjectInstance* instance;
        float amount;
    };
    std::vector<Hit> hits;

  private:
    std::vector<AlienBody> bodies_;  // the aliens as the game reads them, made at each look
    AlienBody found_;
};
