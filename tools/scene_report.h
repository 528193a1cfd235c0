// The checker's report on what an archive holds for the game itself: enemies, patrol paths,
// doors, flashing, damageable and animated parts, frame sequences, cockpit pictures and sounds.
#pragma once

#include <cstdio>

// Reads the archive's textures, models and first world as the game does and lists those items.
// Problems: a frame sequence or a cockpit picture the game cannot start without (when the
// archive has textures), a sound section that is not an 8-bit PCM wave, a "damaged" or door
// "parent" naming no scene node, a door without its marker line, a path node whose lines are
// moved by its placement. The result is the number of problems, each also told on errors.
int ReportGameData(const char* path, std::FILE* out, std::FILE* errors);
