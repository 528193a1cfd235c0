// The kinds of enemy the spawn makes, and the maker that builds them: a concrete enemy class
// joins the game through the maker. Until one is installed the spawn makes no enemy.
#pragma once

#include <cstdint>

class CAlien;
struct ObjectInstance;

enum class AlienKind : int32_t { Man, Drone, Truck, Ship, Turret };

// A new, spawned enemy of the kind shown by the instance (null: placed on the path graph), or
// null when the kind has no class or memory runs out.
using AlienMaker = CAlien* (*)(AlienKind kind, ObjectInstance* instance);

void SetAlienMaker(AlienMaker maker);
AlienMaker InstalledAlienMaker();
