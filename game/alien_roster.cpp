/*
 * Holds the global roster pointer and the installed factory; both start null.
 */
#include "game/alien_roster.h"

AlienRoster* TheAlienManager = nullptr;

namespace {
AlienRosterFactory installedFactory = nullptr;
}

void SetAlienRosterFactory(AlienRosterFactory factory) {
    installedFactory = factory;
}

AlienRosterFactory InstalledAlienRosterFactory() {
    return installedFactory;
}
