// The looping tune: each play asks for a notice at its end, which the main loop answers by
// playing it again (CSoundSystem::RestartMusic).
#pragma once

#include <string_view>

// Closes any tune, opens the MIDI file (found in the current directory ignoring case) and plays
// it from its start; false when it is missing or cannot be played.
bool MusicPlay(std::string_view name);
// Closes the tune; a notice that arrives later replays nothing.
bool MusicStop();
// Plays the open tune again from its start; false when none is open.
bool MusicReplay();
