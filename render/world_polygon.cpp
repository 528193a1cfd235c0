/*
 * Draws one BSP fragment as a highlight fan, a line, a flat fill, or a lit or textured polygon.
 * Fragments that need no clipping take their screen corners from TheVertexCache; the others go
 * through the clipper, whose output in TheClipOutput is drawn before the next reset. Lines have a
 * path of their own, cut by ClipSegment and then projected. CurrentView, CurrentWorld and
 * ThePolygonSwitches must be set up before drawing.
 */
#include "render/world_polygon.h"

#include "engine/fragment.h"
#include "engine/matrix.h"
#include "engine/pass_stamp.h"
#include "engine/polygon.h"
#include "engine/world_model.h"
#include "render/camera.h"
#include "render/frame_state.h"
#include "render/lighting.h"
#include "render/polygon_clipper.h"
#include "render/screen_coordinates.h"
#include "render/screen_line.h"
#include "render/span_buffer.h"
#include "render/world_front_end.h"
#include "render/z_buffer.h"

namespace {

// A flat polygon; with a depth buffer its pixels leave their depths behind.
void FillFlatPolygon(const RenderView& view, const int32_t* first, const int32_t* end,
                     const WorldPolygon* polygon) {
    if (UsesZBuffer()) {
        FillPolygonWithDepths(view, first, end, polygon);
    } else {
        FillPolygon(view, first, end, polygon->colour);
    }
}

bool CornerPosition(const FragmentCorner& corner, Vec3& p) {
    const VertexPool& pool = CurrentWorld->vertices;
    if (corner.slot < 0 || corner.slot >= pool.capacity) return false;
    p = {pool.x[corner.slot], pool.y[corner.slot], pool.z[corner.slot]};
    return true;
}

bool CornerPositions(const PolygonFragment* fragment, Vec3* p) {
    for (int32_t i = 0; i < fragment->cornerCount; ++i) {
        if (!CornerPosition(fragment->corners[i], p[i])) return false;
    }
    return true;
}

Vec3 Normal(const Plane& plane) {
    return {plane.a, plane.b, plane.c};
}

// The whole pixel of a world point at depth 1 or more.
void ProjectToPixel(Vec3 p, int32_t& x, int32_t& y) {
    // Divides by the depth, so callers run ClipSegment up to the far plane first.
    const Vec3 s = TransformPoint(p);
    x = RoundToInt(s.x * kFixedToPixel / s.z);
    y = RoundToInt(s.y * kFixedToPixel / s.z);
}

// Cuts the segment to ClipPlanes first..last; false when it lies outside one of them.
bool ClipSegment(Vec3& a, Vec3& b, int32_t first, int32_t last) {
    for (int32_t i = first; i <= last; ++i) {
        const float u = PlaneDistance(i, a.x, a.y, a.z);
        const float v = PlaneDistance(i, b.x, b.y, b.z);
        if (u < 0 && v < 0) return false;
        if (u >= 0 && v >= 0) continue;
        // The signs of u and v differ here, so the divisor is never zero. With u = -1 and v = 3
        // the crossing lies a quarter of the way from a to b. It replaces the outside end, and
        // later planes see the shortened segment.
        const Vec3 crossing = a + (b - a) * (-u / (v - u));
        (u < 0 ? a : b) = crossing;
    }
    return true;
}

bool Wireframe() {
    return CurrentView && (CurrentView->flags & kViewWireframe);
}

}  // namespace

namespace {

// Whether the foot of the light at height h above the fragment's plane lies within the fragment:
// every inward edge normal worked out once for all the lights tried.
class HighlightTest {
  public:
    // Keeps only a pointer to the corners, so the array must outlive the test.
    HighlightTest(const PolygonFragment* fragment, const Vec3* corners, Vec3 n)
        : corners_(corners), m_(fragment->cornerCount), n_(n) {}
    bool Inside(Vec3 position, float h, Vec3& foot) {
        // The edge normals wait for the first light tried, so a fragment with no light above its
        // plane costs nothing here.
        if (!inwardKnown_) {
            for (int32_t i = 0, p = m_ - 1; i < m_; p = i++)
                inward_[i] = Cross(n_, corners_[i] - corners_[p]);
            inwardKnown_ = true;
        }
        // Going back h along the normal drops the light onto the plane. With normal (0, 0, 1) and
        // an edge from (0, 0, 0) to (4, 0, 0), the inward normal is (0, 4, 0); a foot at (1, 2, 0)
        // gives 8 and passes. A foot on the edge gives 0 and passes too.
        const Vec3 f = position - n_ * h;
        for (int32_t i = 0, p = m_ - 1; i < m_; p = i++) {
            if (!(Dot(f - corners_[p], inward_[i]) >= 0)) return false;
        }
        foot = f;
        return true;
    }

  private:
    const Vec3* corners_;
    int32_t m_;
    Vec3 n_;
    Vec3 inward_[kMaxFragmentCorners];
    bool inwardKnown_ = false;
};

}  // namespace

bool FindHighlight(const PolygonFragment* fragment, const Vec3* corners, Vec3& foot) {
    const Plane& plane = fragment->polygon->worldPlane;
    const Vec3 n = Normal(plane);
    HighlightTest test(fragment, corners, n);
    Vec3 position;
    float h;
    // Each search resumes after the light last tried, and a negative index ends it. The first
    // light whose foot lies inside wins; later ones are not compared.
    for (int32_t light = NextLightAbovePlane(CurrentWorld, n, plane.d, 0, position, h); light >= 0;
         light = NextLightAbovePlane(CurrentWorld, n, plane.d, light + 1, position, h)) {
        if (test.Inside(position, h, foot)) return true;
    }
    return false;
}

namespace {

void DrawHighlightFan(PolygonFragment* fragment, const Vec3* corners, Vec3 foot) {
    const int32_t m = fragment->cornerCount;
    const Vec3 n = Normal(fragment->polygon->worldPlane);
    float average = 0;
    for (int32_t i = 0; i < m; ++i)
        average += fragment->corners[i].light;
    average /= static_cast<float>(m);
    // One triangle per edge, joined at the foot, so that lighting is also worked out in the middle
    // of the face and not just at its corners. The foot has no stored light of its own and takes
    // the corners' mean.
    for (int32_t i = 0, p = m - 1; i < m; p = i++) {
        // Reset for each triangle, as all of them share the one clip output.
        ResetClipper(true, n.x, n.y, n.z);
        const Vec3 triangle[3] = {corners[p], corners[i], foot};
        const float lights[3] = {fragment->corners[p].light, fragment->corners[i].light, average};
        ClipPolygon(1, triangle, lights, 3);
        if (TheClipOutput.count > 0) {
            DrawShadedWorldPolygon(*CurrentView, ClipOutputBegin(), ClipOutputEnd(), fragment);
        }
    }
}

void DrawLineFragment(const PolygonFragment* fragment, const Vec3* corners, int32_t clip) {
    const int32_t colour = fragment->polygon->colour;
    if (!clip) {
        const VertexProjectionCache& c = TheVertexCache;
        const int32_t a = fragment->corners[0].slot;
        const int32_t b = fragment->corners[1].slot;
        // Cached coordinates are 16.16 fixed point, so the shift leaves whole pixels: 6553600
        // becomes 100.
        DrawSolidSpanBufferLine(*CurrentView, c.x[a] >> 16, c.y[a] >> 16, c.x[b] >> 16,
                                c.y[b] >> 16, colour);
        return;
    }
    Vec3 a = corners[0];
    Vec3 b = corners[1];
    if (!ClipSegment(a, b, kNearPlane, kFarPlane)) return;
    int32_t x0, y0, x1, y1;
    ProjectToPixel(a, x0, y0);
    ProjectToPixel(b, x1, y1);
    DrawSolidSpanBufferLine(*CurrentView, x0, y0, x1, y1, colour);
}

}  // namespace

void DrawWorldPolygon(PolygonFragment* fragment, int32_t clip) {
    WorldPolygon* polygon = fragment->polygon;
    const int32_t m = fragment->cornerCount;
    Vec3 corners[kMaxFragmentCorners];
    if (!polygon || !CurrentView || m < 2 || m > kMaxFragmentCorners ||
        !CornerPositions(fragment, corners)) {
        return;
    }
    // Stamped once the fragment passes the checks, even if it then draws no pixels.
    polygon->drawnStamp = PassStamp;
    const RenderView& view = *CurrentView;
    const Vec3 n = Normal(polygon->worldPlane);
    const PolygonSwitches& switches = ThePolygonSwitches;

    Vec3 foot;
    // Tried before the choice of path, because the fan replaces the normal drawing and clips its
    // triangles itself, whatever clip says.
    if (switches.lit && switches.highlighted && m > 2 && polygon->mapping &&
        FindHighlight(fragment, corners, foot)) {
        DrawHighlightFan(fragment, corners, foot);
        return;
    }
    if (m == 2) {
        if (!Wireframe()) DrawLineFragment(fragment, corners, clip);
        return;
    }
    // A see-through polygon without a mapping is not flat: it must go through the front end, where
    // its spans are recorded for later.
    const bool flat = !polygon->mapping && !(polygon->flags & kPolygonSeeThrough);
    const bool lit = switches.lit && !flat;
    if (!clip) {
        int32_t screen[kMaxFragmentCorners * 3];
        const int32_t stride = lit ? 3 : 2;
        const VertexProjectionCache& c = TheVertexCache;
        for (int32_t i = 0; i < m; ++i) {
            const FragmentCorner& corner = fragment->corners[i];
            int32_t* v = screen + i * stride;
            v[0] = c.x[corner.slot];
            v[1] = c.y[corner.slot];
            if (lit) {
                const Vec3& p = corners[i];
                // Unclipped corners get their light level here, from position, normal and stored
                // light. On the clipped path the raw corner light goes to the clipper along with
                // the normal.
                v[2] = ComputeLighting(p.x, p.y, p.z, n.x, n.y, n.z, corner.light);
            }
        }
        const int32_t* end = screen + m * stride;
        if (flat) {
            FillFlatPolygon(view, screen, end, polygon);
        } else if (lit) {
            DrawShadedWorldPolygon(view, screen, end, fragment);
        } else {
            DrawTexturedWorldPolygon(view, screen, end, fragment);
        }
        return;
    }
    ResetClipper(lit, n.x, n.y, n.z);
    float lights[kMaxFragmentCorners];
    for (int32_t i = 0; i < m; ++i)
        lights[i] = fragment->corners[i].light;
    ClipPolygon(1, corners, lights, m);
    if (flat) {
        if (TheClipOutput.count >= 2)
            FillFlatPolygon(view, ClipOutputBegin(), ClipOutputEnd(), polygon);
    } else if (TheClipOutput.count * TheClipOutput.stride * 4 > 8) {
        if (lit) {
            DrawShadedWorldPolygon(view, ClipOutputBegin(), ClipOutputEnd(), fragment);
        } else {
            DrawTexturedWorldPolygon(view, ClipOutputBegin(), ClipOutputEnd(), fragment);
        }
    }
}

void DrawLine3D(float x0, float y0, float z0, float x1, float y1, float z1, int32_t colour,
                int32_t solid) {
    if (!CurrentView) return;
    Vec3 a{x0, y0, z0};
    Vec3 b{x1, y1, z1};
    // Cutting comes before projection, which divides by depth; a segment wholly outside one plane
    // draws nothing.
    if (!ClipSegment(a, b, kTopPlane, kFarPlane)) return;
    int32_t sx0, sy0, sx1, sy1;
    ProjectToPixel(a, sx0, sy0);
    ProjectToPixel(b, sx1, sy1);
    DrawLine2D(*CurrentView, sx0, sy0, sx1, sy1, colour, solid);
}
