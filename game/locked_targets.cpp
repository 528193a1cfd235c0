#include "game/locked_targets.h"

#include <algorithm>
#include <vector>

namespace {

// A salvo holds three missiles; the capacity kept after the first passes makes appends free.
std::vector<TargetKey>& LockedTargets() {
    static std::vector<TargetKey> keys;
    return keys;
}

}  // namespace

void ClearLockedTargets() {
    LockedTargets().clear();
}

bool IsTargetLocked(TargetKey key) {
    const std::vector<TargetKey>& keys = LockedTargets();
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

void LockTarget(TargetKey key) {
    LockedTargets().push_back(key);
}
