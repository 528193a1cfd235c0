// Writer-made world sections for the world tests: as bytes to patch, or loaded at once.
#pragma once

#include <string>

#include "archive_fixture.h"
#include "tools/world_writer.h"

struct WorldModel;

// The section's bytes as the writer writes them.
std::string WorldBytes(const WorldSpec& spec);

// Loads the bytes as the open section, then closes the archive; null when the load fails.
WorldModel* LoadWorldBytes(const std::string& bytes);

// The world as written and read back.
WorldModel* LoadWorld(const WorldSpec& spec);

// The offset of the first occurrence of the bytes; fails the test if absent.
size_t FindBytes(const std::string& haystack, const void* needle, size_t size);
