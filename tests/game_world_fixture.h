// Writer-made WORLD.VLT files for the game's tests: the stock textures, the four models the
// game needs and the sample level, each part replaceable to make a failing world.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "tools/world_writer.h"

// "cockpit.bmp", "hands1.bmp" to "hands9.bmp" without 5, "lfire.bmp" and "rfire.bmp".
std::vector<std::string> OverlayTextures();

struct GameWorld {
    bool textures = true;                    // the "TEXTURES" section and its pixel sections
    std::vector<std::string> extraTextures;  // 32 x 32 checkers after the stock textures
    // The view's pictures (cockpit, hands, muzzle flashes): 32 x 32 checkers of magenta, the
    // colour key, and a colour.
    std::vector<std::string> overlayTextures = OverlayTextures();
    bool objects = true;                     // the "OBJECTS" section
    std::string objectsBytes;                // when not empty, the "OBJECTS" section's bytes
    std::string worldSection = "LEVEL.VWL";  // empty: no world section
    std::string worldBytes;                  // when not empty, the world section's bytes
    WorldSpec level = MakeSampleWorld();     // otherwise this level
    std::vector<std::string> models = {"ship.3ds", "ready.3ds", "HMissile.3ds", "bit.3ds"};
};

inline constexpr int kSmokeFrames = 6;

// Frames 0..9 of "!exp_", 0..5 of "!sht_", 0..3 of "!bld_" and 0..5 of "!hmi_": the sprites'
// frame sequences and the missiles' smoke puffs.
std::vector<std::string> FrameTextures();

void WriteGameWorld(const std::filesystem::path& file, const GameWorld& world = {});

// A scratch directory made the current one for the test's lifetime.
class ScratchDirectory {
  public:
    ScratchDirectory();
    ~ScratchDirectory();
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
    std::filesystem::path previous_;
};
