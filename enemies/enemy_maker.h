// The game's enemy maker: the concrete class of each kind that has one.
#pragma once

#include "enemies/alien_kinds.h"

// A man, truck or turret of its kind; null for the kinds without a class yet and when memory
// runs out.
CAlien* MakeEnemy(AlienKind kind, ObjectInstance* instance);
