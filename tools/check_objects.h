// The checker's report on the "OBJECTS" section of the open archive.
#pragma once

#include <cstdio>

// Reads "OBJECTS" as the engine does, after the textures, and lists every definition: name,
// meshes, vertices, faces, keys, track nodes and edges, and its box; then the instances placed
// in the world, when the world loads (its problems are the world report's). Problems: a section
// the engine refuses, an id that is not the hash of the name (the model cannot be found by it),
// two definitions of one id, face textures the "TEXTURES" section lacks, and missing models that
// the game loads by name. Nothing when the archive has no such section. The result is the
// number of problems, each also told on errors.
int ReportObjects(const char* path, std::FILE* out, std::FILE* errors);
