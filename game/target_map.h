// The targets the player can see while the homing missile is selected: a hash map of 17
// buckets in which a key's bucket is (low half / 16) mod 17 and a new key goes to the head of
// its bucket. The map's order (bucket 0 to 16, newest first within a bucket) decides the first
// target and the Tab order.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "engine/vector.h"
#include "game/target_key.h"

class CDirectPlayer;
struct RenderView;

struct TargetEntry {
    uint32_t lockStart = 0;  // ms the entry became current; 0 while it is not current
    CDirectPlayer* player = nullptr;
    uint32_t alien = 0;  // the target alien's object id, 0 for none
    int32_t locked = 0;  // held current for more than 300 ms

    // The diamond with its four ticks around the target, sized by its distance from the eye.
    void DrawTargetMarker(RenderView& view, int32_t colour, Vec3 eye) const;
};

// The marker's half-diagonal and tick length for a target at that distance.
struct MarkerSize {
    int32_t diamond;
    int32_t tick;
};
MarkerSize MarkerSizeAt(float distance);

class TargetMap {
  public:
    static constexpr uint32_t kBuckets = 17;
    static uint32_t Bucket(TargetKey key) { return (KeyLow(key) / 16) % kBuckets; }

    TargetEntry* Find(TargetKey key);
    const TargetEntry* Find(TargetKey key) const;
    // At the head of the key's bucket; the key must not be in the map yet.
    void Add(TargetKey key, const TargetEntry& entry);
    void Remove(TargetKey key);
    void Clear();
    size_t Size() const;
    bool Empty() const { return Size() == 0; }

    // The keys in map order.
    std::vector<TargetKey> Keys() const;
    // visit(key, entry) for every entry in map order.
    template <class Visit>
    void ForEach(Visit visit) {
        for (Chain& chain : buckets_) {
            for (auto& [key, entry] : chain)
                visit(key, entry);
        }
    }
    // Removes every entry for which gone(key, entry) holds.
    template <class Gone>
    void RemoveIf(Gone gone) {
        for (Chain& chain : buckets_) {
            std::erase_if(chain, [&](const auto& e) { return gone(e.first, e.second); });
        }
    }
    // The first key in map order, 0 for an empty map.
    TargetKey First() const;
    // The key after this one in map order, the first after the last; 0 when the key is absent.
    TargetKey Next(TargetKey key) const;

  private:
    using Chain = std::vector<std::pair<TargetKey, TargetEntry>>;  // newest first
    std::array<Chain, kBuckets> buckets_;
};
