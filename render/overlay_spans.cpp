#include "render/overlay_spans.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/palette.h"
#include "engine/texture.h"
#include "engine/texture_cache.h"

namespace {

// Calls visit(x, y, length, pixels) for each maximal run of the rows that is not the key.
template <class Visit>
void VisitRuns(const uint8_t* pixels, int32_t width, int32_t first, int32_t last, uint8_t key,
               Visit visit) {
    for (int32_t y = first; y <= last; ++y) {
        const uint8_t* row = pixels + size_t(y) * size_t(width);
        for (int32_t x = 0; x < width;) {
            if (row[x] == key) {
                ++x;
                continue;
            }
            const int32_t start = x;
            while (x < width && row[x] != key)
                ++x;
            visit(start, y, x - start, row + start);
        }
    }
}

// Copies a run of n > 0 bytes. The cockpit's runs average some thirty bytes: those up to 64 are
// copied in two overlapping pieces of a power of two each, with no call; longer ones by memcpy.
void CopyRun(uint8_t* to, const uint8_t* from, size_t n) {
    const auto pieces = [&](auto piece) {
        constexpr size_t k = sizeof piece;
        std::memcpy(&piece, from, k);
        std::memcpy(to, &piece, k);
        std::memcpy(&piece, from + n - k, k);
        std::memcpy(to + n - k, &piece, k);
    };
    struct Bytes16 {
        uint64_t a, b;
    };
    struct Bytes32 {
        uint64_t a, b, c, d;
    };
    if (n > 64) {
        std::memcpy(to, from, n);
    } else if (n > 32) {
        pieces(Bytes32{});
    } else if (n > 16) {
        pieces(Bytes16{});
    } else if (n > 8) {
        pieces(uint64_t{});
    } else if (n > 4) {
        pieces(uint32_t{});
    } else if (n > 2) {
        pieces(uint16_t{});
    } else {
        to[0] = from[0];
        to[n - 1] = from[n - 1];
    }
}

}  // namespace

void BuildSpanList(SpanList& list, int32_t first, int32_t last, Texture* picture) {
    list.spans.clear();
    list.pixels.clear();
    if (!picture) return;
    const uint8_t* pixels = MakeTextureResident(picture);
    if (!pixels) return;
    const uint8_t key = uint8_t(MatchColour(255, 0, 255));
    first = std::max(first, 0);
    last = std::min(last, picture->height - 1);
    // Counted first, so that the runs' pixels are never moved once a run points at them.
    size_t runs = 0, bytes = 0;
    VisitRuns(pixels, picture->width, first, last, key,
              [&](int32_t, int32_t, int32_t length, const uint8_t*) {
                  ++runs;
                  bytes += size_t(length);
              });
    list.spans.reserve(runs);
    list.pixels.resize(bytes);
    uint8_t* out = list.pixels.data();
    VisitRuns(pixels, picture->width, first, last, key,
              [&](int32_t x, int32_t y, int32_t length, const uint8_t* run) {
                  std::memcpy(out, run, size_t(length));
                  list.spans.push_back({x, y, length, out});
                  out += length;
              });
    DropTexturePixels(picture);
}

void LaySpanList(const SpanList& list, uint8_t* frame, int32_t width, int32_t height, int32_t dx,
                 int32_t dy) {
    if (!frame) return;
    for (const OverlaySpan& span : list.spans) {
        const int64_t y = int64_t(span.y) + dy;
        if (y < 0 || y >= height) continue;
        int64_t left = int64_t(span.x) + dx;
        int64_t right = left + span.length;
        const int64_t skip = left < 0 ? -left : 0;
        left += skip;
        right = std::min<int64_t>(right, width);
        if (right <= left) continue;
        CopyRun(frame + y * width + left, span.pixels + skip, size_t(right - left));
    }
}
