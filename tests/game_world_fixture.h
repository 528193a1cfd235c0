// Writer-made WORLD.VLT files for the game's tests: the stock textures (with the frames a
// single-player game needs), the four models the game needs and the sample level, each part
// replaceable to make a failing world.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tools/objects_writer.h"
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
    std::vector<DefinitionSpec> definitions;  // models of their own, after the named ones
    bool sounds = true;  // every sound effect's ".wav" section, synthesised
    std::map<std::string, std::string> waveBytes;  // an effect's section bytes, replaced
    std::vector<std::string> omittedWaves;         // effects without a section
};

inline constexpr int kSmokeFrames = 6;

// Frames 0..9 of "!exp_", 0..5 of "!sht_" and 0..3 of "!bld_": the sprites' frame sequences.
// The stock textures hold frames 0..kSmokeFrames-1 of the missiles' smoke puffs, "!hmi_".
std::vector<std::string> FrameTextures();

void WriteGameWorld(const std::filesystem::path& file, const GameWorld& world = {});

// A MIDI file of one second: a chord at 120 quarters a minute.
void WriteOneSecondTune(const std::filesystem::path& file);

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
