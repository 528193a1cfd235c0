// The game's enemy maker: the concrete class of each kind that has one.
#pragma once

#include "enemies/alien_kinds.h"

// An enemy of its kind; null when memory runs out.
CAlien* MakeEnemy(AlienKind kind, ObjectInstance* instance);
