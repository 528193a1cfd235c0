/*
 * Builds small worlds in memory and gives the renderer a fenced frame to draw them into.
 * Rectangles are collected in the world's polygon list, then Finish makes a root node and inserts
 * them into the tree. A FenceFrame points a view at its own bytes and sets the view's size, so it
 * must come before PlaceTestView, which scales the projection by the width, and must outlive
 * drawing through that view.
 */
#include "render_world_fixture.h"

#include <cstring>

#include "engine/bsp.h"
#include "engine/light.h"
#include "engine/matrix.h"
#include "engine/memory_pool.h"
#include "engine/palette.h"
#include "engine/polygon.h"
#include "engine/world_model.h"

void InstallTestPalette() {
    int32_t grey[245];
    for (int32_t i = 0; i < 245; ++i)
        grey[i] = i;
    SetPalette(245, grey, grey, grey);
    EmptyColourCaches();
}

TestWorld::TestWorld() {
    world_ = PoolAllocRecord<WorldModel>();
    std::memset(world_, 0, sizeof(WorldModel));
    // The free list and the buckets use -1 for empty; the zeroes left by memset would read as
    // index 0.
    world_->vertices.freeHead = -1;
    for (int32_t& bucket : world_->vertices.buckets)
        bucket = -1;
    world_->vertices.hashing = 1;
}

TestWorld::~TestWorld() {
    FreeWorld(world_);
}

WorldPolygon* TestWorld::AddRect(Vec3 o, Vec3 a, Vec3 b, int32_t colour, int32_t flags,
                                 float light) {
    const Vec3 c[4] = {o, o + b, o + a + b, o + a};
    float x[4], y[4], z[4], l[4];
    for (int32_t i = 0; i < 4; ++i) {
        x[i] = c[i].x;
        y[i] = c[i].y;
        z[i] = c[i].z;
        l[i] = light;
    }
    // Outside the tree until Finish, unless the tree is already built.
    WorldPolygon* p = CreateSplitPolygon(world_, world_->root ? 4 : -4, x, y, z, l, nullptr);
    if (!p) return nullptr;
    p->flags = flags;
    // A see-through polygon gets the fill colour -1, while its line colour stays the one passed
    // in.
    p->colour = (flags & kPolygonSeeThrough) ? -1 : colour;
    p->lineColour = colour;
    return p;
}

// The order of the two edges turns each wall inward, as the front faces along b x a: the far wall
// has b along y and a along x, which gives -z, and the near wall swaps them for +z.
void TestWorld::AddRoom(float h, int32_t first) {
    AddRect({-h, -h, h}, {2 * h, 0, 0}, {0, 2 * h, 0}, first);
    AddRect({-h, -h, -h}, {0, 2 * h, 0}, {2 * h, 0, 0}, first + 1);
    AddRect({-h, -h, -h}, {0, 0, 2 * h}, {0, 2 * h, 0}, first + 2);
    AddRect({h, -h, -h}, {0, 2 * h, 0}, {0, 0, 2 * h}, first + 3);
    AddRect({-h, h, -h}, {0, 0, 2 * h}, {2 * h, 0, 0}, first + 4);
    AddRect({-h, -h, -h}, {2 * h, 0, 0}, {0, 0, 2 * h}, first + 5);
}

PointLight* TestWorld::AddLight(Vec3 p, float intensity, float radius, int32_t type) {
    return CreateLight(world_, p.x, p.y, p.z, intensity, 1.0f, radius, type);
}

void TestWorld::Finish() {
    BspNode* root = CreateBspNode();
    world_->root = root;
    const WorldPolygon* first = world_->firstPolygon;
    root->plane = first ? first->worldPlane : Plane{0, -1, 0, 0};
    const PolygonVertex& v = first->vertices[0];
    root->sphereCentre = root->boxMin = root->boxMax = {v.x, v.y, v.z};
    for (WorldPolygon* p = world_->firstPolygon; p; p = p->next)
        InsertPolygon(root, p);
}

FenceFrame::FenceFrame(RenderView& view, int32_t width, int32_t height)
    : bytes_(static_cast<size_t>(width * height + 2 * kFence)), width_(width) {
    Clear();
    view.width = width;
    view.height = height;
    view.frameBuffer = bytes_.data() + kFence;
    view.firstRow = view.frameBuffer;
    view.rowStride = width;
}

// The canary fills the whole buffer before the sentinel overwrites the middle, so damaged canaries
// are restored too and must be checked before a refill.
void FenceFrame::Clear() {
    std::memset(bytes_.data(), kCanary, bytes_.size());
    std::memset(bytes_.data() + kFence, kSentinel, bytes_.size() - 2 * kFence);
}

bool FenceFrame::CanariesIntact() const {
    for (int32_t i = 0; i < kFence; ++i) {
        if (bytes_[i] != kCanary || bytes_[bytes_.size() - 1 - i] != kCanary) return false;
    }
    return true;
}

int32_t FenceFrame::SentinelPixels() const {
    int32_t n = 0;
    for (size_t i = kFence; i < bytes_.size() - kFence; ++i)
        n += bytes_[i] == kSentinel;
    return n;
}

uint8_t FenceFrame::Pixel(int32_t x, int32_t y) const {
    // With width 32, pixel (5, 2) is byte 256 + 2 * 32 + 5 = 325. Both coordinates must lie inside
    // the frame.
    return bytes_[kFence + static_cast<size_t>(y * width_ + x)];
}

uint64_t FenceFrame::Hash() const {
    uint64_t h = 1469598103934665603ull;
    for (size_t i = kFence; i < bytes_.size() - kFence; ++i)
        h = (h ^ bytes_[i]) * 1099511628211ull;
    return h;
}

void PlaceTestView(RenderView& view, Vec3 eye, float yaw, float pitch) {
    view.projectionScale = 0.6f * static_cast<float>(view.width);
    MatrixPush();
    MatrixIdentity();
    // The eye and both angles are negated to undo the camera's placement; the push and pop keep
    // the caller's current matrix.
    MatrixTranslate(-eye.x, -eye.y, -eye.z);
    MatrixRotateY(-yaw);
    MatrixRotateX(-pitch);
    MatrixStore(view.CameraMatrix);
    MatrixPop();
}
