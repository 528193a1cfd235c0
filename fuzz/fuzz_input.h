// What the fuzzers and their seed tools share: the input as a file the engine opens by path, and
// raw section seeds made with the writer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "tools/packed_writer.h"

// The path of a new file in memory, for what a fuzzer sets up once.
std::string MemoryFilePath(const char* name);

// The input as a whole file; each call replaces the last input. Null when it cannot be written.
const char* InputAsFile(const uint8_t* data, size_t size);

// The input as the one section of an archive: its bytes, then one directory entry with the
// section's name and the count.
const char* InputAsSection(const char* section, const uint8_t* data, size_t size);

// Writes the bytes of one packed section, as the writer makes it, into a file: the seed of a
// fuzzer that takes its input by InputAsSection.
void WriteSectionSeed(const std::string& file, const char* section,
                      const std::function<void(PackedWriter&)>& write);
