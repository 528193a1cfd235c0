// Where the controls fire the selected weapons (the joystick's second button). The weapons
// install their firing here; until they do, the call does nothing.
#pragma once

#include <functional>

using WeaponFire = std::function<void()>;

// Replaces what FireSelectedWeapons does; an empty function makes it do nothing.
void SetWeaponFire(WeaponFire fire);
void FireSelectedWeapons();
