/*
 * Runs one stored callback on demand, testing it first because calling an empty std::function
 * throws.
 */
#include "game/weapon_fire.h"

namespace {

WeaponFire current;

}  // namespace

void SetWeaponFire(WeaponFire fire) {
    current = std::move(fire);
}

void FireSelectedWeapons() {
    if (current) current();
}
