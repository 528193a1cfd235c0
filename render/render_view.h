// RenderView: everything the renderer needs to know about one view — the camera, the projection,
// the frame memory and the view's switches.
#pragma once

#include <cstdint>

#include "engine/matrix.h"
#include "engine/vector.h"

// RenderViewFlags: the view's switches.
enum RenderViewFlags : uint32_t {
    kViewTextured = 0x1,            // the BSP walk draws the world
    kViewWireframe = 0x2,           // world polygon edges as 3D lines
    kViewGroundGrid = 0x4,          // two see-through grid quads
    kViewDotGrid = 0x8,             // a grid of dots
    kViewParallel = 0x20,           // parallel projection (not honoured: always perspective)
    kViewAutoLowResolution = 0x40,  // half resolution for the next frame
    kViewCameraFromMatrix = 0x80,   // camera from CameraMatrix; when clear, from the orbit values
    kViewLighting = 0x100,          // light levels, dynamic lights, fog
    kViewHighlights = 0x200,        // light-spot subdivision
    kViewModelLighting = 0x400,
    kViewSortedList = 0x800,          // sorted-list render mode
    kViewPolygonCallback = 0x1000,    // polygon-callback render mode
    kViewDeferredCallbacks = 0x2000,  // deferred callback queue of that mode
};

class PolygonCallback;

constexpr uint32_t kInitialViewFlags =
    kViewTextured | kViewCameraFromMatrix | kViewLighting | kViewHighlights;
constexpr int32_t kMaxViewHeight = 1024;  // the rows of the span buffer

// Fields in their documented order; the defaults are the start values of a new view.
struct RenderView {
    Vec3 eye{};       // camera position, written by every SetupView
    float pitch = 0;  // orbit camera angles, radians
    float yaw = 0;
    float roll = 0;
    float zoom = 1.0f;   // extra projection factor
    Vec3 target{};       // the point the orbit camera looks at
    float distance = 0;  // orbit camera distance from the target
    // World-to-camera for row vectors: p CameraMatrix = camera coordinates; translation in row 3.
    float CameraMatrix[kMatrixElements] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    float projectionScale = 0;       // pixels per unit of x/z at zoom 1
    int32_t width = 0;               // pixels; a multiple of 8, at least 16
    int32_t height = 0;              // pixels; even, at least 10, at most kMaxViewHeight
    uint8_t* frameBuffer = nullptr;  // start of the 8-bit frame memory
    int32_t rowStride = 0;           // bytes per row; negative for a bottom-up buffer
    uint8_t* firstRow = nullptr;     // pixel (x, y) is at firstRow + y * rowStride + x
    Vec3 gridOrigin{0, 0, 0};
    Vec3 gridNormal{0, 1, 0};
    Vec3 gridAxisU{1, 0, 0};
    Vec3 gridAxisV{0, 0, 1};
    float gridSpacing = 20.0f;     // world units between grid lines
    int32_t gridCount = 0;         // the grids reach this many spacings each way from the origin
    int32_t seeThroughColour = 0;  // palette index for see-through polygons without texture
    int32_t gridColour = 0;        // palette index of the dot grid
    uint32_t flags = kInitialViewFlags;  // RenderViewFlags
    // What receives the polygons of a frame in polygon-callback mode; the frame buffer is not
    // used then and may be null.
    PolygonCallback* polygonCallback = nullptr;
};
