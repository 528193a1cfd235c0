/*
 * Keeps a silent receiver as the fallback, so callers never meet null.
 */
#include "game/sound_events.h"

namespace {

SoundEvents silent;
SoundEvents* current = &silent;

}  // namespace

SoundEvents& Sounds() {
    return *current;
}

void SetSoundEvents(SoundEvents* events) {
    current = events ? events : &silent;
}
