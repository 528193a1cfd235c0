// Writer-made "OBJECTS" sections for the object tests: as bytes to patch, or loaded at once.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archive_fixture.h"
#include "tools/objects_writer.h"

// The section's bytes as the writer writes them.
std::string ObjectsBytes(const std::vector<DefinitionSpec>& definitions);

// Loads the bytes as the open section, then closes the archive.
bool LoadObjects(const ScratchFile& file, const std::string& bytes);

// The offset of the first occurrence of the int32 marker in the bytes; fails the test if absent.
size_t FindMarker(const std::string& bytes, int32_t marker);

// The bytes with the int32 at offset replaced.
std::string Patched(std::string bytes, size_t offset, int32_t value);
