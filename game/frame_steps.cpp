/*
 * Defines the single pointer that EndFrameStep tests before reporting a step.
 */
#include "game/frame_steps.h"

FrameStepProbe* TheFrameStepProbe = nullptr;
