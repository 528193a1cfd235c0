// The checker's report on the "TEXTURES" section of the open archive.
#pragma once

#include <cstdio>

// Reads "TEXTURES" as the engine does and lists the palette count and every texture: name, size,
// remap level and whether its pixel section is there. Nothing when the archive has no such
// section. The result is the number of problems found (a malformed section, missing or short
// pixel sections), each also told on errors.
int ReportTextures(const char* path, std::FILE* out, std::FILE* errors);
