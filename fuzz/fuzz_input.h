// What the fuzzers and their seed tools share: the input as a file the engine opens by path or as
// an archive in memory, and raw section seeds made with the writer.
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

// Opens the input, read from memory, as the archive; the archive must be closed before the input
// goes.
bool OpenInputArchive(const uint8_t* data, size_t size);

// Opens, read from memory, an archive whose one section is the input: its bytes, then one
// directory entry with the section's name and the count.
bool OpenInputSection(const char* section, const uint8_t* data, size_t size);

// Traps at the end of a run that did not give back every pool block it took, so that a leak is
// found with its input even though the pool's free lists are kept from run to run.
class PoolBalance {
  public:
    PoolBalance();
    ~PoolBalance();
    PoolBalance(const PoolBalance&) = delete;
    PoolBalance& operator=(const PoolBalance&) = delete;

  private:
    int64_t before_;
};

// Writes the bytes of one packed section, as the writer makes it, into a file: the seed of a
// fuzzer that takes its input by OpenInputSection.
void WriteSectionSeed(const std::string& file, const char* section,
                      const std::function<void(PackedWriter&)>& write);
