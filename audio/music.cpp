/*
 * Thin calls to the platform's player; a play closes the old tune first, so a failed one leaves
 * silence.
 */
#include "audio/music.h"

#include "platform/file_lookup.h"
#include "platform/music.h"

bool MusicPlay(std::string_view name) {
    platform::MusicClose();
    const auto path = platform::FindFile(name);
    return path && platform::MusicOpenAndPlay(path->string());
}

bool MusicStop() {
    return platform::MusicClose();
}

bool MusicReplay() {
    return platform::MusicReplay();
}
