// The targets the self-seeking missiles of one object-manager pass have chosen, so that two of
// them do not pick the same alien. The manager empties it before and after every pass.
#pragma once

#include "game/target_key.h"

void ClearLockedTargets();
bool IsTargetLocked(TargetKey key);
void LockTarget(TargetKey key);
