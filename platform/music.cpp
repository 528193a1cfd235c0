#include "platform/music.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/app.h"

namespace platform {

namespace {

std::mutex notifierLock;
MusicNotifier notifier;
Mix_Music* tune = nullptr;
// Set while the game itself halts the tune, so that the hook reports an abort.
std::atomic<bool> halting{false};

void Notify(int code) {
    std::lock_guard lock(notifierLock);
    if (notifier) {
        notifier(code);
    } else {
        Application::PostNotify(code);
    }
}

// Runs on the audio thread, or on ours inside a halt: it only hands the notice on.
void Finished() {
    Notify(halting ? kMusicAborted : kMusicSuccessful);
}

void Halt() {
    halting = true;
    Mix_HaltMusic();
    halting = false;
}

}  // namespace

void SetMusicNotifier(MusicNotifier replacement) {
    std::lock_guard lock(notifierLock);
    notifier = std::move(replacement);
}

bool MusicOpenAndPlay(std::string_view path) {
    MusicClose();
    int rate = 0, channels = 0;
    Uint16 format = 0;
    if (!Mix_QuerySpec(&rate, &format, &channels)) return false;
    Mix_Init(MIX_INIT_MID);
    // Only a Standard MIDI file, and only as MIDI: FluidSynth and the module players take
    // almost any bytes for a tune that ends at once, and each end would replay it.
    SDL_RWops* file = SDL_RWFromFile(std::string(path).c_str(), "rb");
    if (!file) return false;
    char header[4] = {};
    if (SDL_RWread(file, header, 1, 4) != 4 || std::memcmp(header, "MThd", 4) != 0 ||
        SDL_RWseek(file, 0, RW_SEEK_SET) != 0) {
        SDL_RWclose(file);
        return false;
    }
    tune = Mix_LoadMUSType_RW(file, MUS_MID, 1);
    if (!tune) return false;
    Mix_HookMusicFinished(Finished);
    if (Mix_PlayMusic(tune, 0) != 0) {
        MusicClose();
        return false;
    }
    return true;
}

bool MusicReplay() {
    if (!tune) return false;
    Halt();
    return Mix_PlayMusic(tune, 0) == 0;
}

bool MusicClose() {
    if (!tune) return true;
    Halt();
    Mix_HookMusicFinished(nullptr);
    Mix_FreeMusic(tune);
    tune = nullptr;
    return true;
}

bool MusicPlaying() {
    return tune && Mix_PlayingMusic() != 0;
}

}  // namespace platform
