// The sounds the game asks for. Until a sound module listens, they go to a sink that plays
// nothing; a listener installed here hears every call in the order the game makes them.
#pragma once

class SoundEvents {
  public:
    virtual ~SoundEvents() = default;
    // A player's hull has failed.
    virtual void PlayPlayerDead() {}
};

// The listener every call goes to; the silent sink while none is installed.
SoundEvents& Sounds();
// Installs a listener that outlives its installation; nullptr restores the silent sink.
void SetSoundEvents(SoundEvents* events);
