// The levels SelectMipLevel steps down through from one texture level, found once for many
// segments of that texture, so that a segment's level is chosen without the table's lookups.
#pragma once

#include <cstdint>

#include "render/raster_state.h"
#include "render/spans/span_routine.h"

// A 256 x 256 texture steps down six times, to 4 x 4; no texture steps further.
constexpr int32_t kMostMipDescents = 6;

// A level and the shifts of u and du, v and dv that reach it from the top of its ladder.
struct MipRung {
    MipChoice level;
    int32_t uShift;
    int32_t vShift;
};

struct MipLadder {
    MipRung rungs[kMostMipDescents + 1];
    int32_t descents;  // the rungs below the top
};

// The ladder from sizeIndex and its pixels, as SelectMipLevel steps it; an index outside
// 0 .. kMipSteps - 1 has no rungs below it.
inline MipLadder MipLadderFrom(int32_t sizeIndex, const uint8_t* pixels) {
    constexpr int32_t kSquareIndex = 16;
    MipLadder ladder;
    MipRung rung{{sizeIndex, pixels}, 0, 0};
    ladder.rungs[0] = rung;
    ladder.descents = 0;
    if (sizeIndex < 0 || sizeIndex >= kMipSteps) return ladder;
    while (ladder.descents < kMostMipDescents && MipStepTable[rung.level.sizeIndex].kind != 2) {
        const MipStep& step = MipStepTable[rung.level.sizeIndex];
        rung.level.pixels += step.texels;
        if (step.kind == 0) {
            rung.level.sizeIndex += step.indexChange;
            ++rung.uShift;
            ++rung.vShift;
        } else {
            rung.uShift += rung.level.sizeIndex % 4 + 1;
            rung.vShift += rung.level.sizeIndex / 4 + 1;
            rung.level.sizeIndex = kSquareIndex;
        }
        ladder.rungs[++ladder.descents] = rung;
    }
    return ladder;
}

// True for a step of two texels a pixel or more either way, which needs a smaller level.
[[gnu::always_inline]] inline bool MinifiedStep(int32_t step) {
    constexpr uint32_t kTwoTexels = 2 << 16;
    return static_cast<uint32_t>(step) + (kTwoTexels - 1) >= 2 * kTwoTexels - 1;
}

// SelectMipLevel on the ladder's top level. Shifting right by the sum of two shifts is shifting
// by one and then the other, so each rung's test is made on the values shifted from the top.
[[gnu::always_inline]] inline MipChoice LevelOnLadder(const MipLadder& ladder,
                                                      SpanSegment& segment) {
    if ((!MinifiedStep(segment.du) && !MinifiedStep(segment.dv)) || ladder.descents == 0)
        return ladder.rungs[0].level;
    int32_t j = 1;
    while (j < ladder.descents && (MinifiedStep(segment.du >> ladder.rungs[j].uShift) ||
                                   MinifiedStep(segment.dv >> ladder.rungs[j].vShift)))
        ++j;
    const MipRung& rung = ladder.rungs[j];
    segment.u >>= rung.uShift;
    segment.v >>= rung.vShift;
    segment.du >>= rung.uShift;
    segment.dv >>= rung.vShift;
    return rung.level;
}
