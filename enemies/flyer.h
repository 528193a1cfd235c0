// The flying enemies' base: low gravity, steering in three dimensions, an orientation that rolls
// into turns, and the hunt the drones and ships share: noticing the local craft by distance or
// through a view cone, charging, circling to a point beside it, hopping, firing bursts along the
// forward line, searching where it was last seen and returning to the path graph or a leader.
// The concrete classes give their numbers, their weapon and what a hit that leaves them alive
// does.
#pragma once

#include <cstdint>

#include "enemies/squad_alien.h"

class CFlyer : public CSquadAlien {
  public:
    // Where a drone and a ship differ.
    struct Numbers {
        // The tuning before the world object's properties.
        float health, latSpeed, latAccel, rotSpeed, mass, gravity;
        float escortHeight;     // the vertical spread of the random escort offset, in radii
        bool ringsAtEachCheck;  // escort places recomputed from the formation rings
        int32_t noticeScale;    // the notice reset's ms per point of intelligence below 180
        float gunScale;         // a shot's damage in `damage`
        int32_t pauseBase;      // the pause after a burst: (rand() % range + base) x reload
        int32_t pauseRange;
        int32_t hopFrom;  // a manoeuvre number from hopFrom to below hopBelow hops
        int32_t hopBelow;
        Vector3 hopSpread;
        int32_t strafeUpTo;  // a manoeuvre number up to it strafes, above it charges
    };

    CFlyer(const Numbers& numbers, ObjectInstance* instance);

    // The path choice and the formation; the place a flyer without path lines holds.
    void Setup() override;
    // The squad tick with gravity and fall damage before the state, then the flight.
    void Tick() override;
    void OnBlocked() override;
    void Repath() override;
    void Die() override;
    void DieByBlast() override;

    void SteerInFlight();
    void OrientInFlight();

    void PatrolState();
    void WaitState();
    void EscortState();
    void HuntState();
    void StrafeState();
    void ChargeState();
    void SearchState();

    void NoticePlayer();
    void FireControl();
    void FireAtPlayer();
    void BeginHunt();

    int32_t burstShots = 0;    // extra shots still to fire in the burst
    int32_t shotCooldown = 0;  // ms until the next shot
    int32_t thinkCountdown = 0;  // ms; gates noticing the craft
    float viewConeCos = 0;       // the craft is in view at this cosine off forward or more

  protected:
    // The lead point lies on the forward line and the weapon is ready.
    virtual void FireOnLine() = 0;
    // A hit left the flyer alive.
    virtual void Hurt() = 0;
    void TakeDamage(float amount, int32_t blast) override;
    void GoSearching();
    bool Arrived() const;
    // A value after a change, held within the int32 range.
    static int32_t Saturated(int64_t value);
    // Truncated toward zero and held within the int32 range; NaN as 0.
    static int32_t TruncSaturated(double value);

    const Numbers& numbers;

  private:
    Vector3 holdPoint_{0, 0, 0};  // where a flyer without path edges patrols
};
