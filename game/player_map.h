// The document's players under their session ids, walked bucket by bucket: bucket (id >> 4)
// mod 17, ids in ascending order within a bucket.
#pragma once

#include <cstdint>
#include <map>

class CDirectPlayer;

struct PlayerBucketOrder {
    static constexpr uint32_t kBuckets = 17;
    static uint32_t Bucket(uint32_t id) { return (id >> 4) % kBuckets; }
    bool operator()(uint32_t a, uint32_t b) const {
        const uint32_t ba = Bucket(a), bb = Bucket(b);
        return ba != bb ? ba < bb : a < b;
    }
};

using PlayerMap = std::map<uint32_t, CDirectPlayer*, PlayerBucketOrder>;
