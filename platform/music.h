// The MIDI tune through the sound device's mixer (FluidSynth with the General MIDI soundfont).
// Each play asks for a notice at its end: the application's Notify with kMusicSuccessful when
// the tune played to its end, kMusicAborted when it was stopped or replaced.
#pragma once

#include <functional>
#include <string_view>

namespace platform {

constexpr int kMusicSuccessful = 1;
constexpr int kMusicAborted = 4;

// Where the notices go; by default Application::PostNotify. Called on the audio thread.
using MusicNotifier = std::function<void(int code)>;
void SetMusicNotifier(MusicNotifier notifier);

// Closes any open tune, opens the MIDI file and plays it from its start; false when there is no
// sound device or the file is missing or cannot be played.
bool MusicOpenAndPlay(std::string_view path);
// Plays the open tune again from its start; false when none is open.
bool MusicReplay();
// Stops and closes the tune; true also when none was open.
bool MusicClose();
bool MusicPlaying();

}  // namespace platform
