/*
 * Writes complete world archives and a short MIDI tune for tests, and gives a test a temporary
 * directory to put them in. WriteGameWorld turns a GameWorld into sections in a fixed order:
 * textures, objects, the world, then sound effects. A part can be built from a specification,
 * replaced by raw bytes or left out, which is how a test gets a world that fails to load. Textures
 * go through the engine's shared texture set, which is emptied again before the other sections are
 * written.
 */
#include "game_world_fixture.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>

#include "engine/texture.h"
#include "tools/archive_writer.h"
#include "tools/midi_writer.h"
#include "tools/objects_writer.h"
#include "tools/sound_effects.h"
#include "tools/texture_writer.h"

namespace {

// Copies the bytes unchanged and unchecked, so a test can store a malformed section on purpose.
void WriteRawSection(ArchiveWriter& archive, const std::string& name, const std::string& bytes) {
    archive.BeginSection(name);
    archive.Write(bytes.data(), bytes.size());
    archive.EndSection();
}

// Synthesised once for all the worlds a test program writes.
const std::string& EffectImage(const std::string& name) {
    // References into a std::map survive later insertions, so a returned image stays valid while
    // others are added.
    static std::map<std::string, std::string> images;
    auto found = images.find(name);
    if (found == images.end()) found = images.emplace(name, EffectWaveBytes(name)).first;
    return found->second;
}

}  // namespace

std::vector<std::string> FrameTextures() {
    std::vector<std::string> names;
    const auto add = [&](const std::string& prefix, int frames) {
        for (int i = 0; i < frames; ++i)
            names.push_back(prefix + std::to_string(i));
    };
    add("!exp_", 10);
    add("!sht_", 6);
    add("!bld_", 4);
    return names;
}

std::vector<std::string> OverlayTextures() {
    std::vector<std::string> names = {"cockpit.bmp"};
    for (int i = 1; i <= 9; ++i) {
        // Number 5 is skipped, so the list has eight hands and, with the cockpit and the two
        // flashes, eleven names.
        if (i != 5) names.push_back("hands" + std::to_string(i) + ".bmp");
    }
    names.push_back("lfire.bmp");
    names.push_back("rfire.bmp");
    return names;
}

void WriteGameWorld(const std::filesystem::path& file, const GameWorld& world) {
    ArchiveWriter archive(file.string());
    if (world.textures) {
        TextureSetSpec set;
        // Many distinct colours, so that a frame drawn through the palette shows its pattern.
        for (int32_t i = 0; i < 240; ++i)
            set.palette.push_back({i, (i * 7) & 255, 255 - i});
        for (const char* name : {"wall", "floor", "!glass"}) {
            set.textures.push_back(
                {name, "", CheckerTexels({200, 60, 40}, {40, 90, 200}, 8), 64, 64});
        }
        // The missiles' smoke puffs: a single-player game needs them.
        std::vector<std::string> small = world.extraTextures;
        for (int i = 0; i < kSmokeFrames; ++i)
            small.push_back("!hmi_" + std::to_string(i));
        for (const std::string& name : small) {
            set.textures.push_back(
                {name, "", CheckerTexels({250, 240, 180}, {160, 60, 20}, 4), 32, 32});
        }
        for (const std::string& name : world.overlayTextures) {
            set.textures.push_back(
                {name, "", CheckerTexels({255, 0, 255}, {250, 200, 60}, 8), 32, 32});
        }
        // The order matters: the sections are written from the textures just built, and these are
        // freed afterwards so that they don't linger when the game loads its own.
        BuildTextures(set);
        WriteTextureSections(archive);
        FreeAllTextures();
    }
    // Raw bytes win even when world.objects is false; the flag counts only when there are none.
    if (!world.objectsBytes.empty()) {
        WriteRawSection(archive, "OBJECTS", world.objectsBytes);
    } else if (world.objects) {
        std::vector<DefinitionSpec> definitions;
        for (const std::string& model : world.models) {
            definitions.push_back(MakeSampleDefinition(model, ""));
        }
        definitions.insert(definitions.end(), world.definitions.begin(), world.definitions.end());
        archive.BeginSection("OBJECTS");
        PackedWriter out(archive);
        WriteObjectsSection(out, definitions);
        archive.EndSection();
    }
    if (!world.worldSection.empty()) {
        if (!world.worldBytes.empty()) {
            WriteRawSection(archive, world.worldSection, world.worldBytes);
        } else {
            archive.BeginSection(world.worldSection);
            PackedWriter out(archive);
            WriteWorldSection(out, world.level);
            archive.EndSection();
        }
    }
    if (world.sounds) {
        for (const std::string& name : SoundEffectNames()) {
            // Tested before the replacement, so an effect that is both omitted and replaced gets
            // no section.
            if (std::ranges::count(world.omittedWaves, name)) continue;
            const auto replaced = world.waveBytes.find(name);
            WriteRawSection(
                archive, name + ".wav",
                replaced != world.waveBytes.end() ? replaced->second : EffectImage(name));
        }
    }
    archive.Finish();
}

void WriteOneSecondTune(const std::filesystem::path& file) {
    MidiTrack track;
    // 500000 microseconds a quarter and 480 ticks a quarter make the end at tick 960 two quarters,
    // or one second.
    track.Tempo(0, 500000);
    track.Program(0, 0, 0);
    for (const uint8_t key : {60, 64, 67})
        track.Note(0, 900, 0, key, 110);
    track.End(960);
    const std::string bytes = MidiFileBytes(480, {track});
    std::ofstream(file, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

ScratchDirectory::ScratchDirectory() : previous_(std::filesystem::current_path()) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "quellmark-game-XXXXXX").string();
    // mkdtemp overwrites the six X's in place, hence the mutable string. Without a directory the
    // test would write into the caller's, so the program stops.
    if (!mkdtemp(pattern.data())) std::abort();
    path_ = pattern;
    std::filesystem::current_path(path_);
}

ScratchDirectory::~ScratchDirectory() {
    // Leaves the directory before deleting it. The error code keeps a failed removal from throwing
    // out of the destructor.
    std::filesystem::current_path(previous_);
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}
