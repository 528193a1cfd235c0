// The depth rows' store routines: the wide one and the portable one write the same values, the
// ramp and nothing beside it, at every length a piece may have and every alignment of its start;
// held pieces get the depths WriteDepthRow gives them, and the held world pieces those
// WriteSurfaceDepths gives them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "render/depth_ramp.h"
#include "render/raster_state.h"
#include "render/z_buffer.h"

namespace {

constexpr int32_t kMaxLength = 70;
constexpr int32_t kGuard = 16;
constexpr uint32_t kUntouched = 0xA5A5A5A5u;

struct Ramp {
    uint32_t first, step;
};

TEST(DepthRampTest, EveryRoutineWritesTheRampAndNothingBesideIt) {
    std::vector<std::pair<std::string, DepthRampWriter>> writers = {
        {"portable", WriteDepthRampPortable}};
    if (const DepthRampWriter wide = WideDepthRamp()) writers.emplace_back("wide", wide);
    // Flat, rising, falling through 0 and wrapping past 2^32 - 1.
    const Ramp ramps[] = {{0, 0}, {1000, 1}, {0xFFFFFFF0u, 3}, {40, 0xFFFFFFFBu}, {7, 0x9E3779B9u}};
    alignas(64) uint32_t buffer[kGuard + 15 + kMaxLength + kGuard];
    for (const auto& [name, write] : writers) {
        for (const Ramp& ramp : ramps) {
            for (int32_t offset = 0; offset < 16; ++offset) {
                for (int32_t n = 0; n <= kMaxLength; ++n) {
                    SCOPED_TRACE(name + " first " + std::to_string(ramp.first) + " step " +
                                 std::to_string(ramp.step) + " offset " + std::to_string(offset) +
                                 " length " + std::to_string(n));
                    for (uint32_t& value : buffer)
                        value = kUntouched;
                    const int32_t start = kGuard + offset;
                    write(buffer + start, n, ramp.first, ramp.step);
                    int32_t wrong = 0;
                    for (int32_t i = 0; i < static_cast<int32_t>(std::size(buffer)); ++i) {
                        const int32_t k = i - start;
                        const uint32_t expected =
                            k >= 0 && k < n ? ramp.first + static_cast<uint32_t>(k) * ramp.step
                                            : kUntouched;
                        wrong += buffer[i] != expected;
                    }
                    ASSERT_EQ(wrong, 0);
                }
            }
        }
    }
}

// Odd sizes, so that the centres round down; pieces of every length 1-40 at both edges and
// inside, on planes whose steps are near the clamps, whose depths wrap, reach the nearest depth,
// cross 0 or are not numbers; the pieces in two batches split at several counts.
constexpr int32_t kFrameWidth = 97;
constexpr int32_t kFrameHeight = 41;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInfinity = std::numeric_limits<float>::infinity();
const DepthPlane kPlanes[] = {
    {1e-4f, -2e-4f, 0.3f},  {0.0f, 0.05f, 0.5f},      {4.129f, 0.0f, 0.01f},
    {-4.129f, 1e-3f, 8.0f}, {4.1291f, 0.0f, 0.0f},    {-4.1291f, 0.0f, 8.2f},
    {4.0f, -4.0f, 1.0f},    {1e-3f, 1e-3f, 8.2581f},  {-1e-3f, 0.0f, 8.2581f},
    {2e-3f, 1e-3f, 0.0f},   {3e-9f, 7e-9f, 2e-8f},    {kNaN, 0.0f, 0.5f},
    {0.0f, 0.0f, kNaN},     {1e-4f, 0.0f, kInfinity}, {0.0f, -kInfinity, 0.5f},
};

struct Piece {
    int32_t x0, y, n;
};

std::vector<Piece> TablePieces() {
    std::vector<Piece> pieces;
    for (int32_t n = 1; n <= 40; ++n) {
        pieces.push_back({0, n % kFrameHeight, n});
        pieces.push_back({kFrameWidth - n, (3 * n) % kFrameHeight, n});
        pieces.push_back({(7 * n) % (kFrameWidth - n), (5 * n + 1) % kFrameHeight, n});
    }
    return pieces;
}

// The frame's depths and a row below it that no piece may reach.
std::vector<uint32_t> UntouchedFrame() {
    return std::vector<uint32_t>(static_cast<size_t>(kFrameWidth) * (kFrameHeight + 1), kUntouched);
}

TEST(DepthPiecesTest, EveryRoutineWritesThePiecesAsTheRowWriterDoes) {
    std::vector<std::pair<std::string, DepthPiecesWriter>> writers = {
        {"portable", WriteDepthPiecesPortable}};
    if (const DepthPiecesWriter wide = WideDepthPieces()) writers.emplace_back("wide", wide);
    const std::vector<Piece> pieces = TablePieces();
    static DepthPieces held;
    for (const DepthPlane& plane : kPlanes) {
        std::vector<uint32_t> expected = UntouchedFrame();
        SetZBuffer(expected.data(), static_cast<int64_t>(expected.size()));
        for (const Piece& piece : pieces)
            WriteDepthRow(plane, kFrameWidth, kFrameHeight, piece.y, piece.x0, piece.x0 + piece.n);
        SetZBuffer(nullptr, 0);
        for (const auto& [name, write] : writers) {
            for (const size_t split : {size_t{1}, size_t{16}, size_t{37}}) {
                SCOPED_TRACE(name + " plane " + std::to_string(plane.a) + " " +
                             std::to_string(plane.b) + " " + std::to_string(plane.c) + " split " +
                             std::to_string(split));
                std::vector<uint32_t> depths = UntouchedFrame();
                for (const auto& [first, end] :
                     {std::pair{size_t{0}, split}, std::pair{split, pieces.size()}}) {
                    held.count = 0;
                    for (size_t i = first; i < end; ++i) {
                        held.x0[held.count] = pieces[i].x0;
                        held.y[held.count] = pieces[i].y;
                        held.n[held.count] = pieces[i].n;
                        ++held.count;
                    }
                    write(held, plane, {depths.data(), kFrameWidth, kFrameHeight});
                }
                int32_t wrong = 0;
                for (size_t i = 0; i < depths.size(); ++i)
                    wrong += depths[i] != expected[i];
                ASSERT_EQ(wrong, 0);
            }
        }
    }
}

// The held world pieces are clipped to the frame as the direct writer clips them, and more of
// them than the store holds are all written.
TEST(DepthPiecesTest, HeldSurfacePiecesGetTheDirectWritersDepths) {
    RasterState& rs = TheRasterState;
    const RasterState saved = rs;
    rs.width = kFrameWidth;
    rs.height = kFrameHeight;
    std::vector<Piece> pieces = TablePieces();
    while (pieces.size() <= kDepthPieceCapacity + 20)
        pieces.insert(pieces.end(), pieces.begin(), pieces.begin() + 40);
    // Last, so that no later piece covers what they would write wrongly.
    const Piece clipped[] = {{-5, 2, 10},           {90, 3, 20}, {-3, 4, 200}, {10, -1, 5},
                             {10, kFrameHeight, 5}, {20, 6, 0},  {30, 7, -4},  {-9, 8, 4}};
    pieces.insert(pieces.end(), std::begin(clipped), std::end(clipped));
    for (const DepthPlane& plane : {kPlanes[0], kPlanes[3], kPlanes[7]}) {
        SCOPED_TRACE(plane.c);
        rs.gradients[2] = plane.a;
        rs.gradients[5] = plane.b;
        rs.gradients[8] = plane.c;
        std::vector<uint32_t> expected = UntouchedFrame();
        SetZBuffer(expected.data(), static_cast<int64_t>(expected.size()));
        for (const Piece& piece : pieces)
            WriteSurfaceDepths(piece.y, piece.x0, piece.x0 + piece.n);
        std::vector<uint32_t> depths = UntouchedFrame();
        SetZBuffer(depths.data(), static_cast<int64_t>(depths.size()));
        for (const Piece& piece : pieces)
            HoldSurfaceDepths(piece.y, piece.x0, piece.x0 + piece.n);
        WriteHeldSurfaceDepths();
        SetZBuffer(nullptr, 0);
        EXPECT_EQ(depths, expected);
    }
    rs = saved;
}

}  // namespace
