// The state the rasteriser's front ends load for one polygon and its span drivers read: the
// frame, the vertex array, the texture, the perspective gradients and the shading ramp.
#pragma once

#include <cstdint>

#include "render/render_view.h"

struct Texture;
struct TextureMapping;

// Vertex records, all 16.16: screen pixels, texels of the full-size level, shade levels.
struct ScreenPoint {
    int32_t x, y;
};
struct LitScreenPoint {
    int32_t x, y, light;
};
struct ScreenVertex {
    int32_t x, y, u, v;
};
struct LitScreenVertex {
    int32_t x, y, u, v, light;
};

struct RasterState {
    uint8_t* firstRow;
    int32_t rowStride;  // bytes; negative for a bottom-up frame
    int32_t width;
    int32_t height;
    const int32_t* first;
    const int32_t* end;
    int32_t stride;  // int32 words per vertex record
    int32_t colour;  // negative: see-through
    TextureMapping* mapping;
    const float* nodeMatrix;  // null for a polygon without an owning node
    int32_t viewWidth;
    int32_t viewHeight;
    // Rows A (x offset from the frame centre), B (y offset) and W (constants); columns u, v, w.
    float gradients[9];
    int32_t uOffset;         // 16.16 texels
    int32_t negatedVOffset;  // 16.16 texels
    int32_t gradientsCurrent;
    const uint8_t* pixels;  // level 0 of the texture's pixel block
    int32_t log2Width;
    int32_t log2Height;
    int32_t sizeIndex;  // (log2Height - 5) x 4 + (log2Width - 5)
    float perspectiveStep;
    int32_t perspectiveStepPixels;
    int32_t perspectiveStepLog2;
    int32_t affine;
    int32_t lightLevel;  // 16.16 at the next pixel drawn
    int32_t lightStep;   // 16.16 per pixel
    int32_t texelBias;   // 16.16 added to u and v at the start of every span
    void (*prepare)();   // brings the gradients up to date before the first piece drawn
    int32_t chooseStep;  // 0 while the step length must stay as it is
    int32_t spanRow;     // the saved span RasterizeSeeThroughSpan draws
    int32_t spanX0;
    int32_t spanX1;
    uint8_t* spanDestination;
};

extern RasterState TheRasterState;

// Per size index of the dispatch tables: the level's texels, the index change to the next level
// and how the next level is reached (0 both sides halve, 1 on to 16 x 16, 2 no smaller level).
struct MipStep {
    int32_t texels;
    int32_t indexChange;
    int32_t kind;
};
constexpr int32_t kMipSteps = 21;
extern const MipStep MipStepTable[kMipSteps];

// One segment's level: its dispatch index and texels, with u, v, du and dv scaled to it.
struct MipChoice {
    int32_t sizeIndex;
    const uint8_t* pixels;
};
// Smaller levels while a step reaches two texels per pixel; a 256 x 256 texture falls at most
// to 4 x 4. Inline: the span drivers choose for every segment, most often keeping the level.
// The values are stepped down in locals: through the references they would be stored and
// loaded again at every level, as such a store may alias the table.
inline MipChoice SelectMipLevel(int32_t sizeIndex, const uint8_t* pixels, int32_t& uAt,
                                int32_t& vAt, int32_t& duAt, int32_t& dvAt) {
    constexpr int32_t kTwoTexels = 2 << 16;
    constexpr int32_t kSquareIndex = 16;
    int32_t u = uAt, v = vAt, du = duAt, dv = dvAt;
    const auto minified = [&] {
        return du >= kTwoTexels || du <= -kTwoTexels || dv >= kTwoTexels || dv <= -kTwoTexels;
    };
    if (sizeIndex < 0 || sizeIndex >= kMipSteps || !minified()) return {sizeIndex, pixels};
    do {
        const MipStep& step = MipStepTable[sizeIndex];
        if (step.kind == 2) break;
        pixels += step.texels;
        if (step.kind == 0) {
            sizeIndex += step.indexChange;
            u >>= 1, v >>= 1, du >>= 1, dv >>= 1;
        } else {
            // One side is 32: the next level is the 16 x 16 square.
            const int32_t uShift = sizeIndex % 4 + 1;
            const int32_t vShift = sizeIndex / 4 + 1;
            u >>= uShift, du >>= uShift, v >>= vShift, dv >>= vShift;
            sizeIndex = kSquareIndex;
        }
    } while (minified());
    uAt = u, vAt = v, duAt = du, dvAt = dv;
    return {sizeIndex, pixels};
}

// The subdivision length for the polygon's range of depths; affine when it hardly varies.
void ChoosePerspectiveStep();
// The mapping's gradients for this pass, copied into the state, then the step length.
void PrepareSurfaceTexture();

// The frame and the vertex array (stride int32 words per record) of the next polygon; no
// texture, no light, no texel bias.
void LoadRasterPolygon(const RenderView& view, const int32_t* first, const int32_t* end,
                       int32_t stride);
// The raster state's frame as a view, for cutting rows against the span buffer; valid until the
// next call. Only its frame fields are set: the rest of the record stays clear.
const RenderView& RasterFrameView();
// Stamps the texture's last use and loads its level-0 pixels and sizes; false, with no texture
// loaded, for one the span routines cannot draw (sides outside 32..256, no pixels).
bool LoadRasterTexture(Texture* texture);
// Moves an edge chain past the vertices at or above the row; the vertex ending its edge, or -1
// when the chain would step onto the other chain's vertex (the polygon ends). current is a vertex
// (0 .. vertexCount - 1) and direction 1 or -1.
int32_t NextChainVertex(int32_t& current, int32_t direction, int32_t otherCurrent, int64_t row,
                        int32_t vertexCount);

// The rows a polygon of the raster state covers: from its top vertex, rows firstRow <= row <
// endY (16.16, whole rows), within the span buffer's rows with free spans.
struct PolygonRows {
    int32_t vertexCount;
    int32_t top;
    int64_t firstRow;
    int64_t endY;
};
// False for fewer than three records of at least minStride words, or no span buffer.
bool FindPolygonRows(int32_t minStride, PolygonRows& rows);
