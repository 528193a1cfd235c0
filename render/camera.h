// The frame's camera: SetupView turns a RenderView into the eye, the world-to-screen matrix left
// current on the matrix stack and the frustum planes; the renderer reads them until the next
// SetupView. ProjectPoint is the service game code calls outside the frame.
#pragma once

#include <cstdint>

#include "render/render_view.h"

constexpr int32_t kClipPlaneCapacity = 50;
constexpr int32_t kFrustumPlaneCount = 6;

// The frustum planes in ClipPlanes entries 0..5; the entries after them belong to model instances.
enum FrustumPlane : int32_t {
    kNearPlane = 0,  // camera depth 1
    kTopPlane = 1,
    kLeftPlane = 2,
    kBottomPlane = 3,
    kRightPlane = 4,
    kFarPlane = 5,  // FogDistance ahead when fog is on, else kUnfoggedFarDistance
};

// (x, y, z) is inside plane i when a[i] x + b[i] y + c[i] z - d[i] >= 0; normals are unit length
// and point into the frustum.
struct ClipPlaneTable {
    float a[kClipPlaneCapacity];
    float b[kClipPlaneCapacity];
    float c[kClipPlaneCapacity];
    float d[kClipPlaneCapacity];
};

// What SetupView copies from the view for the rest of the renderer.
struct FrameCamera {
    Vec3 eye;
    int32_t width;  // viewport in pixels
    int32_t height;
    int32_t widthFixed;  // the same in 16.16 (saturated for sizes no frame can have)
    int32_t heightFixed;
    float projectionScale;
};

extern RenderView* CurrentView;
extern FrameCamera TheFrameCamera;
extern ClipPlaneTable ClipPlanes;

// The signed distance of (x, y, z) from ClipPlanes entry i; inside when >= 0.
inline float PlaneDistance(int32_t i, float x, float y, float z) {
    return ClipPlanes.a[i] * x + ClipPlanes.b[i] * y + ClipPlanes.c[i] * z - ClipPlanes.d[i];
}

// The eye position SetupView gives the view, from the camera matrix or the orbit values; touches
// nothing.
Vec3 ViewEye(const RenderView& view);

// Builds the frame camera state for the view: CurrentView, TheFrameCamera, the view's eye,
// ClipPlanes 0..5 and, current on the matrix stack, the world-to-screen matrix. A world point
// transformed by it gives (X, Y, Z) with Z the camera depth and X / Z, Y / Z the 16.16 screen
// position: X / Z = zoom projectionScale 65536 xCamera / zCamera + width 65536 / 2, the same for y.
void SetupView(RenderView& view);

// The whole pixel (sx, sy) of a world point: true, or false when its camera depth is below 1.0 or
// not a number (sx and sy are then not written). Pixels far off the screen are clamped to
// +-kScreenLimit. Keeps the caller's current matrix, but leaves the frame camera state of the view.
bool ProjectPoint(RenderView& view, float x, float y, float z, int32_t& sx, int32_t& sy);
