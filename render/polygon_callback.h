// The receiver of the polygon-callback render mode: each visible polygon of a frame as float
// vertex records, with its texture, in place of drawing it.
#pragma once

#include <cstdint>

struct Texture;

// One vertex handed to the callback.
struct FloatVertex {
    float x, y;   // screen position in 16.16 pixels, as floats
    float z;      // camera depth
    float w;      // 1 / z
    float u, v;   // texture coordinates in texture repeats
    float light;  // 0 darkest to 1 brightest
};
static_assert(sizeof(FloatVertex) == 7 * sizeof(float));

class PolygonCallback {
  public:
    // Called on the renderer's thread inside RenderFrame, which it must not re-enter; the records
    // are valid only during the call. The texture is null for an untextured polygon.
    virtual void Polygon(int32_t vertexCount, const FloatVertex* vertices, Texture* texture) = 0;

  protected:
    ~PolygonCallback() = default;
};
