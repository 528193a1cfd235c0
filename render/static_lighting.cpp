/*
 * Adds light to the corners of BSP fragments, light by light, with a different method for each of
 * two light types. For a point light, GatherVisiblePolygons looks from the light in many
 * directions through the span buffer, and BakePointLight then lights the gathered corners that
 * nothing blocks. For a light volume, a closed beam of four triangles is walked through the BSP,
 * near side first; LightFragment takes out what falls on a fragment and projects it onto the
 * node's plane as a new lit piece. Fragment stamps carry the state between the steps, so
 * ResetBakeStamps has to run before the lights.
 */
#include "render/static_lighting.h"

#include <cmath>

#include "engine/bsp.h"
#include "engine/collision.h"
#include "engine/fragment.h"
#include "engine/light.h"
#include "engine/matrix.h"
#include "engine/palette.h"
#include "engine/pass_stamp.h"
#include "engine/polygon.h"
#include "engine/vertex_pool.h"
#include "engine/world_model.h"
#include "render/camera.h"
#include "render/frame_state.h"
#include "render/lighting.h"
#include "render/polygon_clipper.h"
#include "render/render_frame.h"
#include "render/render_stats.h"
#include "render/span_buffer.h"

namespace {

// These values of a fragment's stamp steer the baking: the volume walk takes up only unprocessed
// fragments and passes over those done or baked.
constexpr int32_t kStampUnprocessed = 0;
constexpr int32_t kStampVolumeDone = 1;
// Marks what the baking itself made, lit pieces and lamp bodies, so that ResetBakeStamps can tell
// them from the world's own fragments.
constexpr int32_t kStampBaked = -1;
constexpr int32_t kGatherRows = 12;
constexpr int32_t kGatherColumns = 8;
// In radians, about 22.5 degrees, so the 8 columns of a row cover about half a turn. The pitch
// step is about 30 degrees, so the 12 rows add up to a full turn.
constexpr float kGatherYawStep = 0.39274082f;
constexpr float kGatherPitchStep = 0.5236544f;
constexpr float kStraightDown = -1.5707964f;
constexpr int32_t kGatherOcclusionWeight = 10;
// A light far out, where a float's rounding exceeds the cutting tolerance, cuts its beam into
// pieces that straddle the same plane again without end; a beam of this many pieces stops being
// cut, which no sane volume comes near (a few dozen pieces).
constexpr int32_t kMostBeamPieces = 4096;

// A slot outside the pool yields the origin instead of a read out of bounds. Code that must not
// light or cut such a false corner tests SlotsValid first.
Vec3 Corner(const WorldModel* world, const FragmentCorner& corner) {
    const VertexPool& pool = world->vertices;
    if (corner.slot < 0 || corner.slot >= pool.capacity) return {0, 0, 0};
    return {pool.x[corner.slot], pool.y[corner.slot], pool.z[corner.slot]};
}

bool SlotsValid(const WorldModel* world, const PolygonFragment* f) {
    for (int32_t i = 0; i < f->cornerCount; ++i) {
        if (f->corners[i].slot < 0 || f->corners[i].slot >= world->vertices.capacity) return false;
    }
    return true;
}

Vec3 WorldNormal(const WorldPolygon* polygon) {
    return {polygon->worldPlane.a, polygon->worldPlane.b, polygon->worldPlane.c};
}

void ResetBakeStamps(WorldModel* world) {
    for (WorldPolygon* p = world->firstPolygon; p; p = p->next) {
        for (PolygonFragment* f = p->firstFragment; f;) {
            // The successor is read first, because f's links cannot be relied on once it is
            // deleted.
            PolygonFragment* next = f->polygonNext;
            if (f->stamp == kStampBaked) {
                DeleteFragment(f, false);
            } else {
                f->stamp = kStampUnprocessed;
            }
            f = next;
        }
    }
}

void BakePointLight(WorldModel* world, const PointLight& light, RenderView& view) {
    view.eye = view.target = light.position;
    GatherVisiblePolygons(world, view);
    const Vec3 l = light.position;
    // GatherBspNode admits only fragments of three corners or more, so the division by the corner
    // count below never meets zero.
    while (TheGatheredList.count > 0) {
        PolygonFragment* f = TheGatheredList.fragments[--TheGatheredList.count];
        if (!SlotsValid(world, f)) continue;
        Vec3 middle{0, 0, 0};
        for (int32_t i = 0; i < f->cornerCount; ++i)
            middle = middle + Corner(world, f->corners[i]);
        middle = middle * (1.0f / static_cast<float>(f->cornerCount));
        const Vec3 n = WorldNormal(f->polygon);
        for (int32_t i = 0; i < f->cornerCount; ++i) {
            // The test point lies 1% of the way to the fragment's middle, which keeps the sight
            // line off the edges shared with neighbours. With the middle at x = 0, a corner at x =
            // 100 is tested and lit as if at 99.
            const Vec3 p = Corner(world, f->corners[i]) * 0.99f + middle * 0.01f;
            // A zero result counts as a free path here, whatever the name suggests. The term is
            // added to the corner's stored light, so several point lights sum up.
            if (!LineOfSight(world, p.x, p.y, p.z, l.x, l.y, l.z)) {
                f->corners[i].light += PointLightTerm(p.x, p.y, p.z, n.x, n.y, n.z, light);
            }
        }
    }
}

void MarkBaked(WorldPolygon* polygon) {
    for (PolygonFragment* f = polygon->firstFragment; f; f = f->polygonNext)
        f->stamp = kStampBaked;
}

void AddLampPolygon(WorldModel* world, int32_t n, const float* x, const float* y, const float* z,
                    int32_t colour) {
    WorldPolygon* polygon = CreateSplitPolygonDefault(world, n, x, y, z, nullptr);
    if (!polygon) return;
    polygon->colour = colour;
    // With the baked stamp the lamp's fragments are passed over by the beam walk, so the lamp
    // neither takes light from the beam nor shadows it.
    MarkBaked(polygon);
}

// The small white body of a light volume: three rings of quads and a hexagon at either end.
void BuildLampBody(WorldModel* world, Vec3 l) {
    const int32_t white = MatchColour(255, 255, 255);
    // A point on a sphere of radius 5 round the light: i steps 36 degrees away from the y axis, j
    // 60 degrees round it. For i = 1 the height is 5 cos 36 = 4.05 and the ring's radius 5 sin 36
    // = 2.94.
    auto point = [&](int32_t i, int32_t j, float* x, float* y, float* z, int32_t k) {
        const float a = static_cast<float>(i) * 0.6283185308f;
        const float b = static_cast<float>(j) * 1.047197551f;
        const float s = 5 * std::sin(a);
        x[k] = l.x + s * std::cos(b);
        y[k] = l.y + 5 * std::cos(a);
        z[k] = l.z + s * std::sin(b);
    };
    float x[6], y[6], z[6];
    for (int32_t i = 1; i <= 3; ++i) {
        for (int32_t j = 0; j < 6; ++j) {
            point(i, j, x, y, z, 0);
            point(i, j + 1, x, y, z, 1);
            point(i + 1, j + 1, x, y, z, 2);
            point(i + 1, j, x, y, z, 3);
            AddLampPolygon(world, 4, x, y, z, white);
        }
    }
    // This end takes j downwards and the other end upwards, so the two hexagons have opposite
    // windings and face opposite ways.
    for (int32_t j = 5, k = 0; j >= 0; --j, ++k)
        point(1, j, x, y, z, k);
    AddLampPolygon(world, 6, x, y, z, white);
    for (int32_t j = 0; j < 6; ++j)
        point(4, j, x, y, z, j);
    AddLampPolygon(world, 6, x, y, z, white);
}

void AddBeamTriangle(WorldModel* world, BspNode* beamNode, WorldPolygon* beamPolygon, Vec3 a,
                     Vec3 b, Vec3 c) {
    // The new fragment takes over the vertex references made here. If a slot or the fragment
    // cannot be had, those already taken are given back and the beam goes without this triangle.
    int32_t slots[3] = {AddVertex(world, a.x, a.y, a.z), AddVertex(world, b.x, b.y, b.z),
                        AddVertex(world, c.x, c.y, c.z)};
    const float lights[3] = {0, 0, 0};
    if (slots[0] < 0 || slots[1] < 0 || slots[2] < 0 ||
        !CreateFragment(beamNode, beamPolygon, 3, slots, lights)) {
        for (int32_t slot : slots)
            if (slot >= 0) ReleaseVertex(world, slot);
    }
}

void BakeLightVolume(WorldModel* world, const PointLight& light) {
    const Vec3 l = light.position;
    BspNode* beamNode = CreateBspNode();
    // A polygon without corners: it only owns the beam's fragments, so that LightFragment can
    // reach them all through one list.
    WorldPolygon* beamPolygon =
        CreateSplitPolygonDefault(world, 0, nullptr, nullptr, nullptr, nullptr);
    if (beamNode && beamPolygon) {
        BuildLampBody(world, l);
        // The four points average to the light's own position, so the tetrahedron encloses it and
        // its faces meet the rays in all directions. Its size sets no reach, since AddLitPiece
        // follows the rays on to the lit plane.
        const Vec3 ta = l + Vec3{-100, 100, 0};
        const Vec3 tb = l + Vec3{100, 100, 0};
        const Vec3 tc = l + Vec3{0, -100, -100};
        const Vec3 td = l + Vec3{0, -100, 100};
        AddBeamTriangle(world, beamNode, beamPolygon, tc, tb, ta);
        AddBeamTriangle(world, beamNode, beamPolygon, ta, tb, td);
        AddBeamTriangle(world, beamNode, beamPolygon, tc, ta, td);
        AddBeamTriangle(world, beamNode, beamPolygon, td, tb, tc);
        SplitByShadowVolumes(world, light, beamNode, beamPolygon, world->root, 0);
    }
    if (beamPolygon) DeletePolygon(beamPolygon);
    if (beamNode) DeleteBspNode(beamNode);
}

void DeleteNodeFragments(BspNode* node) {
    while (node->firstFragment)
        DeleteFragment(node->firstFragment, false);
}

// One plane per edge of the fragment being lit. SplitByShadowVolumes skips fragments with more
// corners than kMaxShadowPlanes, so the array cannot overflow.
struct ShadowPlanes {
    Plane planes[kMaxShadowPlanes];
    int32_t count;
};

// Cuts a copy of the beam fragment to the beam through F; the copy, or null (with the parts in
// the scratch node left for the caller to delete) when nothing of it lies inside.
PolygonFragment* CutToBeam(WorldModel* world, PolygonFragment* g, const ShadowPlanes& shadow,
                           BspNode* scratch) {
    int32_t slots[kMaxFragmentCorners];
    float lights[kMaxFragmentCorners];
    // The copy shares the vertices of g, so each needs one more reference, released again if the
    // copy cannot be made. Cutting a copy leaves g whole in case no lit piece comes of it.
    for (int32_t i = 0; i < g->cornerCount; ++i) {
        slots[i] = g->corners[i].slot;
        lights[i] = g->corners[i].light;
        ++world->vertices.references[slots[i]];
    }
    PolygonFragment* x = CreateFragment(g->node, g->polygon, g->cornerCount, slots, lights);
    if (!x) {
        for (int32_t i = 0; i < g->cornerCount; ++i)
            ReleaseVertex(world, slots[i]);
        return nullptr;
    }
    for (int32_t k = 0; k < shadow.count && x; ++k) {
        const Plane& p = shadow.planes[k];
        // The front of each plane is the inside of the beam. Result -1 sends the piece to the
        // scratch node, 0 drops it, 2 splits it, and anything else lets it go on uncut to the next
        // plane.
        switch (ClassifyFragment(p.a, p.b, p.c, p.d, x, 0.1f)) {
            case -1:
                x->stamp = kStampVolumeDone;
                AppendFragment(x, scratch);
                x = nullptr;
                break;
            case 0:
                DeleteFragment(x, false);
                x = nullptr;
                break;
            case 2: {
                PolygonFragment* front;
                PolygonFragment* back;
                // Both halves are put in the scratch node. The back one stays there as a part
                // outside the beam, while the front one becomes x and meets the remaining planes.
                SplitFragment(x, &front, scratch, &back, scratch, p.a, p.b, p.c, p.d);
                if (back) back->stamp = kStampUnprocessed;
                if (front) front->stamp = kStampVolumeDone;
                DeleteFragment(x, false);
                x = front;
                break;
            }
            default:
                break;
        }
    }
    return x;
}

// Projects the inside part from the light onto the node's plane as a lit piece of F; false when a
// corner lies behind the light.
bool AddLitPiece(WorldModel* world, const PointLight& light, BspNode* node, float s,
                 const PolygonFragment* f, const PolygonFragment* x, float base) {
    const Vec3 l = light.position;
    const Vec3 n{node->plane.a, node->plane.b, node->plane.c};
    const Vec3 fn = WorldNormal(f->polygon);
    int32_t slots[kMaxFragmentCorners];
    float lights[kMaxFragmentCorners];
    int32_t made = 0;
    for (; made < x->cornerCount; ++made) {
        const Vec3 v = Corner(world, x->corners[made]) - l;
        // Solves for the point of the ray on the node's plane. With the plane z = 0 and the light
        // at height 50, s is 50; a corner at v = (10, 0, -100) gives t = 0.5 and a point (5, 0,
        // -50) from the light, at height 0.
        const float t = -s / Dot(n, v);
        // Written as a negated comparison so that NaN fails too; a ray parallel to the plane gives
        // an infinite t and stops here as well.
        if (!(t >= 0) || !std::isfinite(t)) break;
        const Vec3 p = l + v * t;
        slots[made] = AddVertex(world, p.x, p.y, p.z);
        if (slots[made] < 0) break;
        lights[made] = base + PointLightTerm(p.x, p.y, p.z, fn.x, fn.y, fn.z, light);
    }
    // Only a full set of corners makes a piece. Otherwise slots 0 to made - 1 are released, and
    // LightFragment keeps the beam fragment as it was.
    PolygonFragment* piece =
        made == x->cornerCount ? CreateFragment(node, f->polygon, made, slots, lights) : nullptr;
    if (!piece) {
        for (int32_t i = 0; i < made; ++i)
            ReleaseVertex(world, slots[i]);
        return false;
    }
    piece->stamp = kStampBaked;
    return true;
}

// Lights F with what of the beam passes through it.
void LightFragment(WorldModel* world, const PointLight& light, BspNode* beamNode,
                   WorldPolygon* beamPolygon, BspNode* node, float s, PolygonFragment* f) {
    f->stamp = kStampVolumeDone;
    const Vec3 l = light.position;
    // The mean of the light already stored at the corners of f; each lit piece starts from it, so
    // the volume's light comes on top of earlier light.
    float base = 0;
    ShadowPlanes shadow{};
    for (int32_t i = 0; i < f->cornerCount; ++i) {
        base += f->corners[i].light;
        const Vec3 vi = Corner(world, f->corners[i]);
        const Vec3 vj = Corner(world, f->corners[(i + 1) % f->cornerCount]);
        // The normal is at right angles to both the ray from the light to vi and the edge to vj,
        // so the plane holds the light and the whole edge.
        const Vec3 normal = Normalized(Cross(vi - l, vi - vj));
        shadow.planes[shadow.count++] = {normal.x, normal.y, normal.z, Dot(normal, l)};
    }
    base /= static_cast<float>(f->cornerCount);
    // Stamps on beam fragments count for one lit fragment at a time: they start unprocessed here,
    // and a fragment already tried against f is not cut again.
    for (PolygonFragment* g = beamPolygon->firstFragment; g; g = g->polygonNext)
        g->stamp = kStampUnprocessed;
    BspNode* scratch = CreateBspNode();
    if (!scratch) return;
    for (PolygonFragment* g = beamPolygon->firstFragment; g;) {
        if (beamNode->fragmentCount + scratch->fragmentCount > kMostBeamPieces) break;
        if (g->stamp != kStampUnprocessed || !SlotsValid(world, g)) {
            g = g->polygonNext;
            continue;
        }
        g->stamp = kStampVolumeDone;
        PolygonFragment* x = CutToBeam(world, g, shadow, scratch);
        if (!x || !AddLitPiece(world, light, node, s, f, x, base)) {
            // Nothing was lit, so g stays in the beam whole and the cut parts are thrown away;
            // keeping both would double that part of the beam.
            if (x) DeleteFragment(x, false);
            DeleteNodeFragments(scratch);
            g = g->polygonNext;
            continue;
        }
        // x may itself hang in the scratch node, so it has to go before the rest is moved, or the
        // part that hit f would return to the beam.
        DeleteFragment(x, false);
        // The parts that missed f replace g in the beam and travel on to farther fragments. What
        // hit f is gone from it, and that is how f casts its shadow.
        while (scratch->firstFragment)
            AppendFragment(scratch->firstFragment, beamNode);
        PolygonFragment* next = g->polygonNext;
        DeleteFragment(g, false);
        g = next;
    }
    DeleteBspNode(scratch);
}

}  // namespace

int32_t CoverFragment(const PolygonFragment* fragment, int32_t clip) {
    const RenderView& view = *CurrentView;
    // Without clipping the corners come from TheVertexCache by vertex slot; with clipping they are
    // read from CurrentWorld, which must be set, and a result of fewer than two corners covers
    // nothing.
    if (!clip) {
        int32_t screen[kMaxFragmentCorners * 2];
        const int32_t m = fragment->cornerCount;
        for (int32_t i = 0; i < m; ++i) {
            screen[2 * i] = TheVertexCache.x[fragment->corners[i].slot];
            screen[2 * i + 1] = TheVertexCache.y[fragment->corners[i].slot];
        }
        return CoverPolygon(view, screen, screen + 2 * m);
    }
    ResetClipper(false);
    for (int32_t i = 0; i < fragment->cornerCount; ++i) {
        const Vec3 p = Corner(CurrentWorld, fragment->corners[i]);
        ClipVertex(1, p.x, p.y, p.z);
    }
    CloseClipper(1);
    if (TheClipOutput.count < 2) return 0;
    return CoverPolygon(view, ClipOutputBegin(), ClipOutputEnd());
}

void GatherBspNode(BspNode* node, int32_t mask, int32_t depth) {
    // Once no row has a free span left, nothing farther away can show, so the walk ends early.
    if (!node || TheSpanBuffer.rowsWithFreeSpans <= 0 || depth > kMaxBspDepth) return;
    if (!SphereInsidePlanes(node, mask, kFrustumPlaneCount)) return;
    if (node->occlusionWeight > kGatherOcclusionWeight && IsBoxHidden(*CurrentView, node)) return;
    const Vec3 e = TheFrameCamera.eye;
    const Plane& p = node->plane;
    const int32_t side = p.d <= p.a * e.x + p.b * e.y + p.c * e.z ? 1 : -1;
    node->side = side;
    // The eye's side of the plane comes first, and an eye on the plane counts as in front. The
    // order matters: CoverFragment counts only newly covered pixels, so a fragment hidden behind
    // nearer ones yields 0 and is not gathered.
    GatherBspNode(side == 1 ? node->front : node->back, mask, depth + 1);
    for (PolygonFragment* f = node->firstFragment; f; f = f->nodeNext) {
        if (f->cornerCount < 3 || !FacesSide(f, side)) continue;
        const FragmentProjection projection = ProjectFragment(f);
        if (!projection.canAppear || (!projection.needsClip && projection.rectEmpty)) continue;
        if (CoverFragment(f, projection.needsClip ? 1 : 0) > 0) GatherFragment(f);
    }
    node->side = -side;
    GatherBspNode(side == 1 ? node->back : node->front, mask, depth + 1);
}

void GatherVisiblePolygons(WorldModel* world, RenderView& view) {
    CurrentWorld = world;
    TheRenderStats = {};
    const float pitch = view.pitch, yaw = view.yaw, roll = view.roll;
    const uint32_t flags = view.flags;
    SetupView(view);
    view.pitch = kStraightDown;
    view.yaw = 0;
    view.roll = 0;
    view.flags &= ~static_cast<uint32_t>(kViewCameraFromMatrix);
    TakeVertexCache(world);
    ++PassStamp;
    TheGatheredList.count = 0;
    TheGatheredList.dropped = 0;
    VisibilityCacheMode = 1;
    for (int32_t row = 0; row < kGatherRows; ++row) {
        for (int32_t column = 0; column < kGatherColumns; ++column) {
            SetupView(view);
            // Coverage and vertex marks of one direction do not hold for the next, so both start
            // afresh, while the gathered list keeps growing over all directions.
            if (ResetSpanBuffer(view) && world->root) {
                ClearVertexMarks();
                GatherBspNode(world->root, 0x3F, 0);
            }
            // The yaw is not reset between rows: row 1 starts at about 8 x 22.5 = 180 degrees, so
            // successive rows sweep opposite halves.
            view.yaw += kGatherYawStep;
        }
        view.pitch += kGatherPitchStep;
    }
    view.flags = flags;
    view.pitch = pitch;
    view.yaw = yaw;
    view.roll = roll;
    VisibilityCacheMode = 2;
    ReleaseVertexCache();
}

void SplitByShadowVolumes(WorldModel* world, const PointLight& light, BspNode* beamNode,
                          WorldPolygon* beamPolygon, BspNode* node, int32_t depth) {
    if (!node || !beamPolygon->firstFragment || depth > kMaxBspDepth ||
        beamNode->fragmentCount > kMostBeamPieces) {
        return;
    }
    const Vec3 l = light.position;
    const float s = node->plane.a * l.x + node->plane.b * l.y + node->plane.c * l.z - node->plane.d;
    // The light's side goes first, so that near fragments take their share out of the beam before
    // those beyond the plane see it; the reverse order would light surfaces through others.
    SplitByShadowVolumes(world, light, beamNode, beamPolygon, s > 0 ? node->front : node->back,
                         depth + 1);
    // A light practically in the plane has no usable projection onto it, so the node's own
    // fragments are left out while both children are still walked.
    if (std::fabs(s) > 0.0001f) {
        for (PolygonFragment* f = node->firstFragment; f && beamPolygon->firstFragment;
             f = f->nodeNext) {
            const bool facesLight = s > 0 ? !f->backFacing : f->backFacing != 0;
            if (f->stamp != kStampUnprocessed || !facesLight || f->cornerCount < 3 ||
                f->cornerCount > kMaxShadowPlanes || !f->polygon || !SlotsValid(world, f)) {
                continue;
            }
            LightFragment(world, light, beamNode, beamPolygon, node, s, f);
        }
    }
    // The lit pieces now share the node's list with the older fragments, so its order is settled
    // again.
    SortNodeFragments(node);
    SplitByShadowVolumes(world, light, beamNode, beamPolygon, s > 0 ? node->back : node->front,
                         depth + 1);
}

void PrecomputeLighting(WorldModel* world) {
    if (!world) return;
    // The gathering view lives only during the call: the camera state of the view drawn before
    // comes back afterwards, so that nothing is left pointing at it.
    RenderView* const previousView = CurrentView;
    const FrameCamera previousCamera = TheFrameCamera;
    const ClipPlaneTable previousPlanes = ClipPlanes;
    float previousMatrix[kMatrixElements];
    MatrixStore(previousMatrix);
    RenderView view;
    view.width = 200;
    view.height = 200;
    view.projectionScale = 100.0f;
    view.zoom = 1.0f;
    view.flags = 0;
    view.distance = 0;
    ResetBakeStamps(world);
    // List order matters: a volume builds on the corner light present at its turn, so a point
    // light earlier in the list is already part of the base of its pieces.
    for (PointLight* light = world->firstLight; light; light = light->next) {
        if (light->type == kLightVolume) {
            BakeLightVolume(world, *light);
        } else if (light->type == kLightPoint) {
            BakePointLight(world, *light, view);
        }
    }
    CurrentView = previousView;
    TheFrameCamera = previousCamera;
    ClipPlanes = previousPlanes;
    MatrixLoad(previousMatrix);
}
