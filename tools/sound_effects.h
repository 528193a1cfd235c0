// The game's thirteen sound effects, synthesised: mono 8-bit PCM at 11025 Hz, each stored in the
// world archive as a RIFF image in the section of its name with ".wav" appended.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "archive_writer.h"

// The effect names in the order of the sound module's effect ids.
const std::vector<std::string>& SoundEffectNames();

// The samples of the named effect; throws WriteError for a name that is not an effect.
std::vector<uint8_t> SynthesiseEffect(std::string_view name);

// The effect as a complete RIFF "WAVE" image.
std::string EffectWaveBytes(std::string_view name);

// Writes every effect as a section NAME.wav.
void WriteSoundSections(ArchiveWriter& archive);
