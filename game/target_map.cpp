/*
 * Keeps targets in hashed chains and draws the marker around a target. Finding, adding and
 * removing a key touch only the chain it hashes to, while Keys, First and Next walk the chains
 * from bucket 0 upwards. The marker takes its place from the entry's player or alien and its size
 * from the distance to the eye.
 */
#include "game/target_map.h"

#include <algorithm>
#include <cmath>

#include "engine/matrix.h"
#include "game/alien_roster.h"
#include "game/direct_player.h"
#include "render/camera.h"
#include "render/screen_line.h"

// At distance 200 the sizes are 40 and 3; at 1000 they are raised to 10 and 3, and at 50 cut to 80
// and 6.
MarkerSize MarkerSizeAt(float distance) {
    const auto sized = [&](float scale, int32_t low, int32_t high) {
        const float v = scale / distance;
        // A target at the eye (or beyond the float range) takes the largest size.
        if (!(v < float(high))) return high;
        return std::max(low, int32_t(v));
    };
    return {sized(8000.0f, 10, 80), sized(600.0f, 3, 6)};
}

void TargetEntry::DrawTargetMarker(RenderView& view, int32_t colour, Vec3 eye) const {
    Vec3 point;
    if (player) {
        point = MatrixRow(player->State().matrix, 3);
    } else {
        // The entry holds an id, not a pointer, so an alien that is gone is simply not found and
        // nothing is drawn.
        const AlienBody* found =
            alien && TheAlienManager ? TheAlienManager->FindAlienByTargetKey(alien, 0) : nullptr;
        if (!found) return;
        point = found->position;
    }
    const Vec3 d = point - eye;
    const MarkerSize size = MarkerSizeAt(std::sqrt(Dot(d, d)));
    int32_t x = 0, y = 0;
    if (!ProjectPoint(view, point.x, point.y, point.z, x, y)) return;
    const auto line = [&](int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
        DrawLine2D(view, x0, y0, x1, y1, colour, 1);
    };
    for (int32_t k = 0; k < 2; ++k) {
        const int32_t s = size.diamond - k;
        line(x - s, y, x, y + s);
        line(x, y + s, x + s, y);
        line(x + s, y, x, y - s);
        line(x, y - s, x - s, y);
    }
    // Each tick crosses the middle of a diamond edge: with sizes 40 and 3 the first runs from
    // (-23, -23) to (-17, -17) relative to the centre.
    const int32_t h = size.diamond / 2, g = size.tick;
    line(x - h - g, y - h - g, x - h + g, y - h + g);
    line(x + h + g, y - h - g, x + h - g, y - h + g);
    line(x + h + g, y + h + g, x + h - g, y + h - g);
    line(x - h - g, y + h + g, x - h + g, y + h - g);
}

TargetEntry* TargetMap::Find(TargetKey key) {
    return const_cast<TargetEntry*>(std::as_const(*this).Find(key));
}

const TargetEntry* TargetMap::Find(TargetKey key) const {
    for (const auto& [k, entry] : buckets_[Bucket(key)]) {
        if (k == key) return &entry;
    }
    return nullptr;
}

// Adding to or removing from a chain can move its entries, so pointers from an earlier Find must
// not be kept across either.
void TargetMap::Add(TargetKey key, const TargetEntry& entry) {
    Chain& chain = buckets_[Bucket(key)];
    chain.insert(chain.begin(), {key, entry});
}

void TargetMap::Remove(TargetKey key) {
    Chain& chain = buckets_[Bucket(key)];
    std::erase_if(chain, [&](const auto& e) { return e.first == key; });
}

void TargetMap::Clear() {
    for (Chain& chain : buckets_)
        chain.clear();
}

size_t TargetMap::Size() const {
    size_t size = 0;
    for (const Chain& chain : buckets_)
        size += chain.size();
    return size;
}

std::vector<TargetKey> TargetMap::Keys() const {
    std::vector<TargetKey> keys;
    for (const Chain& chain : buckets_) {
        for (const auto& e : chain)
            keys.push_back(e.first);
    }
    return keys;
}

// Player keys have a zero low half and all fall into bucket 0, so they come before aliens in later
// buckets.
TargetKey TargetMap::First() const {
    for (const Chain& chain : buckets_) {
        if (!chain.empty()) return chain.front().first;
    }
    return 0;
}

// With a single key in the map, that key is its own successor.
TargetKey TargetMap::Next(TargetKey key) const {
    const std::vector<TargetKey> keys = Keys();
    const auto at = std::find(keys.begin(), keys.end(), key);
    if (at == keys.end()) return 0;
    return at + 1 == keys.end() ? keys.front() : *(at + 1);
}
