// The base of the ground enemies: an alien made without a world object is dropped onto the floor
// below its edge point, the steering keeps the goal at the walker's own height and the body turns
// only about its own up axis.
#pragma once

#include "enemies/squad_alien.h"

class CWalker : public CSquadAlien {
  public:
    CWalker(const char* pathName, ObjectInstance* instance);

    void Setup() override {}
    void Tick() override;
    void SteerOnGround();
    void OrientOnGround();

  protected:
    struct Tuning {
        float health, latSpeed, latAccel, rotSpeed, mass, bounce;
    };
    // The concrete constructor's start: an object id, at rest heading along the frame's forward
    // row, the class's tuning, then the spawn, whose world properties override the tuning.
    void Start(const Tuning& tuning, ObjectDefinition* templ);
    // The tick up to the move; false when the prologue ended it early.
    bool WalkerStep();
    // The frame turned by the angle about its up axis, its position row cleared for the turn.
    void TurnAboutUp(float angle);
    // The point on the current edge at the walker's height (its own place without an edge); when
    // within five radii of it, the place moves on along the edge, to the next edge at an end.
    Vector3 FollowEdge();
};

// The unit direction with its y component then dropped, without normalising again.
Vector3 FlatDirection(const Vector3& v);
