/*
 * Keeps one installed set of hooks, never null, for Aliens().
 */
#include "game/alien_hooks.h"

namespace {

AlienHooks noAliens;
AlienHooks* installed = &noAliens;

}  // namespace

AlienHooks& Aliens() {
    return *installed;
}

void SetAlienHooks(AlienHooks* hooks) {
    installed = hooks ? hooks : &noAliens;
}
