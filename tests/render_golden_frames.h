// Frames of the demo world rendered headless from fixed poses, shared by the golden-frame test and
// the frame-hash tool that recomputes them in a process of its own.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/vector.h"

struct WorldModel;

struct GoldenPose {
    const char* name;
    Vec3 eye;
    float yaw, pitch;
    uint32_t extraFlags = 0;  // beside the game's start flags
    float fog = -1.0f;        // the fog distance; off below 0
};

// Poses over the rooms of the demo world, most of them facing placed models.
const std::vector<GoldenPose>& GoldenPoses();

// Loads the demo world the way the game does, textures streamed through the cache, and bakes its
// static lighting; null on failure.
WorldModel* LoadLitDemoWorld(const char* path);
// Frees the world and the engine data it was loaded with.
void FreeLitDemoWorld(WorldModel* world);

// The pose's frame at 320 x 240.
struct GoldenFrame {
    std::vector<uint8_t> pixels;
    uint64_t hash;           // FNV-1a of the pixels
    int32_t modelPolygons;   // polygons the model stage buffered
    int32_t sentinelPixels;  // pixels nothing wrote
    // Pixels counted as drawn beyond one for each pixel not under a line, plus the see-through
    // texels drawn over what lies behind them: 0 when no pixel was written twice.
    int32_t overdrawnPixels;
    int32_t handedOut;  // polygons handed to the callback
};
// With modeFlags, the frame of a render mode beside the game's (sorted list, low resolution); with
// zBuffer, its models drawn through a depth buffer of the frame's size. In the callback modes
// nothing is drawn and the hash is that of the polygons handed out.
GoldenFrame RenderGoldenFrame(WorldModel* world, const GoldenPose& pose, uint32_t modeFlags = 0,
                              bool zBuffer = false);

// The render modes the frame-hash tool knows by name; null for an unknown name.
struct GoldenMode {
    const char* name;
    uint32_t flags;
    bool zBuffer = false;
};
const GoldenMode* FindGoldenMode(const char* name);
