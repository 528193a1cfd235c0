/*
 * Keeps the program's one enemy maker, null until one is set.
 */
#include "enemies/alien_kinds.h"

namespace {
AlienMaker installedMaker = nullptr;
}

void SetAlienMaker(AlienMaker maker) {
    installedMaker = maker;
}

AlienMaker InstalledAlienMaker() {
    return installedMaker;
}
