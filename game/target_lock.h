// When the lock on a target began: the targeting keeps it for the targets the player can see.
#pragma once

#include <cstdint>

#include "game/target_key.h"

class CKelDoc;

// The ms the key became the current target, 0 while it has no entry or is not current.
uint32_t TargetLockStart(const CKelDoc& document, TargetKey key);
