// The steps of one frame of the game, in their order, and the probe that may time them: the view
// and the document mark the end of each step, which costs a test of one pointer while no probe
// is installed (the frame benchmark installs one).
#pragma once

#include <cstdint>

enum class FrameStep : uint8_t {
    Receive,        // the session's messages
    Objects,        // the game objects
    Enemies,        // the alien manager's ticks
    Players,        // every peer, then the local player
    Flashes,        // the hit flash's end, the flashing nodes, the animated textures
    Cockpit,        // the cockpit picture under the world
    Gun,            // the trigger's shot
    Render,         // the world drawn into the frame
    Targets,        // the targets on screen and the lock
    CockpitParts,   // the cockpit's frame parts over the world
    Hud,            // ship status, weapon panel, radar
    MuzzleFlashes,  // after a shot
};
inline constexpr int kFrameStepCount = int(FrameStep::MuzzleFlashes) + 1;

class FrameStepProbe {
  public:
    virtual ~FrameStepProbe() = default;
    // The step has just ended; its time runs from the end of the step marked before it.
    virtual void StepEnded(FrameStep step) = 0;
};

// Null unless a probe is installed; it must outlive its installation.
extern FrameStepProbe* TheFrameStepProbe;

inline void EndFrameStep(FrameStep step) {
    if (TheFrameStepProbe) TheFrameStepProbe->StepEnded(step);
}
