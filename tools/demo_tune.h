// The demo world's music "v.mid": a looping tune in A minor for bass, lead, pad and drums.
#pragma once

#include <string>
#include <vector>

#include "midi_writer.h"

// The conductor track (tempo, metre) and one track per part, all ending on the same tick so
// that playing the file again from its start continues the tune without a gap.
std::vector<MidiTrack> DemoTuneTracks();

std::string DemoTuneMidiBytes();
