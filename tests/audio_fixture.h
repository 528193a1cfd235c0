// The sound module on SDL's disk audio driver: the mixed output goes to a file the test reads
// after the device closes, rendered many times faster than real time. The document's world is
// the closed room with the synthesised effects; the message boxes are collected.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio/sound_system.h"
#include "game_player_fixture.h"

// Deviations from silence (128) of the mixed 8-bit stereo output, from its first non-silent
// sample to its last; empty when all of it is silent.
struct Recording {
    std::vector<int> deviations;
    size_t silentAfter = 0;  // silent bytes after the last sound
    int64_t Energy() const;
};

class SoundTest : public GamePlayerTest {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Sets the module up on the disk driver (again after a Stop).
    void Start();
    // Waits until no channel plays, at most the limit; false when one still plays.
    bool WaitSilent(std::chrono::milliseconds limit = std::chrono::seconds(10));
    // Releases the sound and reads what was mixed since Start.
    Recording Stop();
    // An effect alone at a volume on the ring, start to end.
    Recording RecordPooled(SoundEffectId id, int32_t volume);
    // WORLD.VLT written anew as a new file; the document's open handle keeps the old one.
    void ReplaceWorld(const GameWorld& world);
    // "v.mid" of one second.
    void WriteTuneFile();

    std::unique_ptr<CSoundSystem> sound_;
    std::vector<std::string> boxes_;
};

// The output predicted for a channel volume from the output at full volume, as the mixer scales
// 8-bit samples (truncating toward zero); leading and trailing zeros dropped.
std::vector<int> Scaled(const std::vector<int>& full, int channelVolume);
