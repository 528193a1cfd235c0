// The base of every mobile enemy: a path alien that may escort a leader named by its
// "escortobj", keep a place next to it, and remember where it last saw what it follows. It holds
// what the concrete ticks share: the follower counting, gravity with fall damage, the steering
// toward the goal, the choice of the first state, the escort offsets and the escort state. Its
// own Setup and Tick are left to the concrete classes.
#pragma once

#include <cstdint>

#include "enemies/path_alien.h"

class CSquadAlien : public CPathAlien {
  public:
    // The states a concrete class starts in, and the height scale of its random escort offset.
    struct FirstStates {
        StateHandler wait;
        const char* waitName;
        StateHandler escort;
        const char* escortName;
        StateHandler patrol;
        const char* patrolName;
        float offsetHeight;  // 4 for men, trucks and ships, 3 for drones
    };
    // How a class keeps its escort place.
    struct EscortStyle {
        bool ringsAtEachCheck;  // the drones' formation rings instead of the random offset
        bool flat;              // ground enemies: the goal at their own height, the heading level
        StateHandler arrival;   // on reaching the goal; null for none
    };

    CSquadAlien(const char* pathName, ObjectInstance* instance);
    // A follower leaves its leader's count at once.
    ~CSquadAlien() override;

    void UpdateEscortOffset() override { ComputeEscortOffset(); }
    void OnAlienRemoved(CAlien* removed) override;

    // The formation rings around the leader; nothing without one.
    void ComputeEscortOffset();
    static Vector3 PointOnRing(int32_t count, int32_t index, float ringRadius, Vector3 centre);
    static int32_t CanSeePlayer(const Vector3* from, const Vector3* to);
    // A random escort offset pushed out to the least distance ((0, 0, least) when it has no
    // direction) or in to the most.
    static Vector3 HoldEscortOffset(Vector3 offset, float least, float most);

    CSquadAlien* leader = nullptr;  // not owned
    Vector3 escortOffset{0, 0, 0};  // in the leader's frame: right, up, forward
    int32_t escortCountdown = 0;    // ms to the next escort re-check
    Vector3 lastKnownPosition{0, 0, 0};
    uint16_t followerTally = 0;  // followers that began their tick since this one's last
    uint16_t followerCount = 0;  // followers over the last full pass

  protected:
    // The first step of every concrete tick.
    void CountFollowers();
    void ApplyGravity();
    // Toward the midpoint between the alien and its goal, the change along the current velocity
    // cut while it is not ahead. A vehicle's change is also held to the distance, so that it never
    // overshoots the midpoint, and is cut while it is not ahead or behind.
    void SteerTowardGoal(bool vehicle = false);
    // The push d (of that length) toward the goal, at most latAccel and, when capped, at most
    // its own length; where it would carry the alien past standing still it stops it instead.
    Vector3 LimitedPush(Vector3 d, float length, bool capAtLength) const;
    // The state chosen by the world object's "function": wait, escort (when its leader is found
    // alive), else patrol, following the path for "path".
    void ChooseFirstState(const FirstStates& states);
    void EscortStep(const EscortStyle& style);

  private:
    // The first listed alien of the name, or null (also when that one is dead or no squad alien).
    CSquadAlien* FindLeader(const char* leaderName) const;
    void DrawEscortOffset(float offsetHeight);
};
