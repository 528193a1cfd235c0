// The game's enemy maker: the concrete class of each kind that has one.
#pragma once

#include "enemies/alien_kinds.h"

// Turrets, drones and ships; null for the kinds without a class yet and when memory runs out.
CAlien* MakeEnemy(AlienKind kind, ObjectInstance* instance);
