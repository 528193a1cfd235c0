// A 64-bit FNV-1a digest of the game's moving state, for checking that two runs with the same
// seed and frame times agree.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

class CAlienManager;

class StateHash {
  public:
    void Add(const void* bytes, size_t size);
    void Add(std::string_view text) { Add(text.data(), text.size()); }
    template <class Value>
    void AddValue(const Value& value) {
        Add(&value, sizeof value);
    }
    uint64_t Value() const { return value_; }

  private:
    uint64_t value_ = 0xCBF29CE484222325ull;
};

// The path graph's size and every alien in list order: id, life, state, motion and frame.
void HashAliens(StateHash& hash, const CAlienManager& manager);
