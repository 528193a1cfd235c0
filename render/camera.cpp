#include "render/camera.h"

#include <cmath>

#include "render/fog.h"
#include "render/screen_coordinates.h"

RenderView* CurrentView = nullptr;
FrameCamera TheFrameCamera;
ClipPlaneTable ClipPlanes;

namespace {

int32_t SaturatedFixed(int32_t pixels) {
    const int64_t fixed = static_cast<int64_t>(pixels) * kFixedOne;
    if (fixed > INT32_MAX) return INT32_MAX;
    if (fixed < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(fixed);
}

void SetPlane(int32_t i, Vec3 normal, float d) {
    ClipPlanes.a[i] = normal.x;
    ClipPlanes.b[i] = normal.y;
    ClipPlanes.c[i] = normal.z;
    ClipPlanes.d[i] = d;
}

void SetPlaneThrough(int32_t i, Vec3 normal, Vec3 point) {
    normal = Normalized(normal);
    SetPlane(i, normal, Dot(normal, point));
}

// Places the camera on the current matrix (scaled so that x and y come out in 16.16 pixels at
// unit depth) and stores the eye into the view.
void LoadCamera(RenderView& view, float scale) {
    view.eye = ViewEye(view);
    if (view.flags & kViewCameraFromMatrix) {
        MatrixLoad(view.CameraMatrix);
        MatrixScale(scale, scale, 1.0f);
        return;
    }
    MatrixIdentity();
    MatrixTranslate(-view.eye.x, -view.eye.y, -view.eye.z);
    MatrixRotateY(-view.yaw);
    MatrixRotateX(-view.pitch);
    MatrixRotateZ(-view.roll);
    MatrixScale(scale, scale, 1.0f);
}

}  // namespace

Vec3 ViewEye(const RenderView& view) {
    if (view.flags & kViewCameraFromMatrix) {
        // The rotation is orthonormal, so the eye is minus the translation turned back.
        const Vec3 t = MatrixRow(view.CameraMatrix, 3);
        return {-Dot(t, MatrixRow(view.CameraMatrix, 0)), -Dot(t, MatrixRow(view.CameraMatrix, 1)),
                -Dot(t, MatrixRow(view.CameraMatrix, 2))};
    }
    const float level = std::cos(view.pitch) * view.distance;
    return {view.target.x - std::sin(view.yaw) * level,
            view.target.y + std::sin(view.pitch) * view.distance,
            view.target.z - std::cos(view.yaw) * level};
}

void SetupView(RenderView& view) {
    CurrentView = &view;
    FrameCamera& camera = TheFrameCamera;
    camera.width = view.width;
    camera.height = view.height;
    camera.widthFixed = SaturatedFixed(view.width);
    camera.heightFixed = SaturatedFixed(view.height);

    const float p = view.projectionScale;
    LoadCamera(view, view.zoom * p * kFixedOne);
    camera.eye = view.eye;
    camera.projectionScale = p;

    // Depth times the screen centre joins x and y, so that X / Z and Y / Z are screen positions.
    const float width = static_cast<float>(view.width);
    const float height = static_cast<float>(view.height);
    float perspective[kMatrixElements];
    SetIdentity(perspective);
    perspective[8] = width * kFixedOne / 2;
    perspective[9] = height * kFixedOne / 2;
    MatrixMultiply(perspective);

    // Back-project screen points at depth p to find the rays through the screen centre and
    // through points half a pixel beyond its right and top edges. The world-to-screen matrix is
    // kept aside rather than pushed, so that a full stack cannot lose it.
    float worldToScreen[kMatrixElements];
    MatrixStore(worldToScreen);
    MatrixScale(1.0f / (kFixedOne * p), 1.0f / (kFixedOne * p), 1.0f / p);
    MatrixInvert();
    const Vec3 mid = TransformPoint({width / 2, height / 2, 1});
    const Vec3 right = TransformPoint({width + 0.5f, height / 2, 1});
    const Vec3 top = TransformPoint({width / 2, -0.5f, 1});
    MatrixLoad(worldToScreen);

    const Vec3 eye = view.eye;
    const Vec3 d = mid - eye;
    const Vec3 r = right - mid;
    const Vec3 u = top - mid;

    const Vec3 forward = Normalized(d);
    SetPlane(kNearPlane, forward, Dot(forward, eye) + 1.0f);
    SetPlaneThrough(kTopPlane, Cross(d - r + u, r), eye + d + u);
    SetPlaneThrough(kLeftPlane, Cross(d - r - u, u), eye + d - r);
    SetPlaneThrough(kBottomPlane, Cross(d + r - u, -r), eye + d - u);
    SetPlaneThrough(kRightPlane, Cross(d + r + u, -u), eye + d + r);
    const float far = FogDistance > 0 ? FogDistance : kUnfoggedFarDistance;
    SetPlaneThrough(kFarPlane, -forward, eye + forward * far);
}

bool ProjectPoint(RenderView& view, float x, float y, float z, int32_t& sx, int32_t& sy) {
    // The caller's matrix is kept aside rather than pushed, so that it survives a full stack.
    float saved[kMatrixElements];
    MatrixStore(saved);
    SetupView(view);
    const Vec3 screen = TransformPoint({x, y, z});
    MatrixLoad(saved);
    if (!(screen.z >= 1.0f)) return false;
    const float px = screen.x * kFixedToPixel / screen.z;
    const float py = screen.y * kFixedToPixel / screen.z;
    if (std::isnan(px) || std::isnan(py)) return false;
    sx = RoundToInt(px);
    sy = RoundToInt(py);
    return true;
}
