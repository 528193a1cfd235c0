// The sounds the game asks for. Until a sound module listens, they go to a sink that plays
// nothing; a listener installed here hears every call in the order the game makes them.
#pragma once

class SoundEvents {
  public:
    virtual ~SoundEvents() = default;

    // Played at a fixed volume from the effect's own voice.
    virtual void PlayGameStart() {}
    virtual void PlayPlayerDead() {}
    virtual void PlayChangeWeapon() {}
    virtual void PlayNotify() {}
    virtual void PlayLock() {}
    virtual void PlayLaunch() {}
    virtual void PlayGuns() {}
    // The craft's engine, level 0..1.
    virtual void PlayMissFire(float /*level*/) {}

    // Played at a point of the world, quieter with its distance from the local craft.
    virtual void PlayMissileExplosionAt(float /*x*/, float /*y*/, float /*z*/,
                                        float /*loudness*/) {}
    virtual void PlayChaingunAt(float /*x*/, float /*y*/, float /*z*/) {}
    virtual void PlayGunsAt(float /*x*/, float /*y*/, float /*z*/) {}
    virtual void PlayScreamAt(float /*x*/, float /*y*/, float /*z*/) {}
    virtual void PlayOwAt(float /*x*/, float /*y*/, float /*z*/) {}
};

// The listener every call goes to; the silent sink while none is installed.
SoundEvents& Sounds();
// Installs a listener that outlives its installation; nullptr restores the silent sink.
void SetSoundEvents(SoundEvents* events);
