// The large flying enemy: the drone's behaviour with heavier tuning, a narrower view, a gun of
// its own and homing missiles for a distant or moving craft; badly hurt and of little courage it
// breaks off to the path graph for about five minutes.
#pragma once

#include "enemies/flyer.h"

class CShip : public CFlyer {
  public:
    static const Numbers kNumbers;

    // Without instance: on an edge of the path "ship", from the ship model or else the ready one.
    explicit CShip(ObjectInstance* instance);

    void ChooseWeapon();
    void FireMissileAtPlayer();
    void BreakOffState();

  protected:
    void FireOnLine() override { ChooseWeapon(); }
    void Hurt() override;
};
