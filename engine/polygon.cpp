/*
 * Builds world polygons from vertex arrays, moves them between scene nodes and deletes them. The
 * public creators go through Create, which tests the shape, fills the plane, vertices and colours,
 * links the record into the world's lists and then puts it in the BSP. Vertices stay in the
 * owner's coordinates; UpdatePolygonPlane derives the world plane from the owner's matrix, so it
 * has to run before the polygon is inserted again. A polygon and its vertices share one pool block
 * whose size follows from vertexCount, which therefore has to stay unchanged until the block is
 * freed.
 */
#include "engine/polygon.h"

#include <cmath>
#include <cstring>

#include "engine/bsp.h"
#include "engine/fragment.h"
#include "engine/memory_pool.h"
#include "engine/name_hash.h"
#include "engine/packed_stream.h"
#include "engine/palette.h"
#include "engine/scene_node.h"
#include "engine/texture.h"
#include "engine/texture_mapping.h"
#include "engine/vector.h"
#include "engine/world_model.h"

namespace {

// Compared with squared lengths and dot products of corner normals, not with lengths. A
// right-angled corner with edges of 0.05 has a normal of length 0.0025, squared 0.00000625, and
// counts as degenerate; with edges of 0.1 the square is 0.0001 and passes.
constexpr float kSmallestNormal = 0.00001f;
constexpr float kDefaultLight = 0.5f;

enum class Insertion { kSplit, kCentroid };

// The largest corner normal of the polygon and whether every corner turns the same way as the
// last one computed.
struct CornerNormals {
    Vec3 largest{0, 0, 0};
    float largestSquared = 0;
    bool convex = true;
};

// A corner's normal is the cross product of the edges to its next and previous vertices. Taking
// the largest keeps a nearly straight corner from fixing the plane.
CornerNormals ComputeCornerNormals(int32_t k, const float* x, const float* y, const float* z) {
    CornerNormals result;
    Vec3 normals[kMaxPolygonVertices];
    for (int32_t i = 0; i < k; ++i) {
        const int32_t i1 = (i + 1) % k;
        const int32_t i2 = (i1 + 1) % k;
        const Vec3 corner{x[i1], y[i1], z[i1]};
        const Vec3 d = Vec3{x[i], y[i], z[i]} - corner;
        Vec3 e = Vec3{x[i2], y[i2], z[i2]} - corner;
        // A line has no second edge, so a fixed axis takes its place: y at one end, x at the
        // other. A line parallel to one of them gives a zero product there and gets its normal
        // from the other.
        if (k == 2) e = i == 0 ? Vec3{0, 256, 0} : Vec3{256, 0, 0};
        normals[i1] = Cross(e, d);
        const float squared = Dot(normals[i1], normals[i1]);
        if (squared > result.largestSquared) {
            result.largestSquared = squared;
            result.largest = normals[i1];
        }
    }
    if (k > 2) {
        // Corner 0 is also tested against itself, so a zero normal there fails the polygon. A
        // vertex in the middle of a straight edge has a zero normal too and makes the polygon
        // count as non-convex.
        for (int32_t i = 0; i < k; ++i) {
            if (!(Dot(normals[i], normals[0]) >= kSmallestNormal)) result.convex = false;
        }
    }
    return result;
}

// A texture name that begins with '!' gives colour -1 and the see-through flag; a missing mapping
// or texture gives grey. The flags are assigned whole, so other flags have to be set afterwards.
void ColourFromMapping(WorldPolygon* polygon, const TextureMapping* mapping) {
    polygon->lineColour = MatchColour(255, 255, 255);
    const Texture* texture = mapping ? mapping->texture : nullptr;
    const bool seeThrough = texture && texture->name && texture->name[0] == '!';
    polygon->colour = seeThrough ? -1 : MatchColour(128, 128, 128);
    polygon->flags = seeThrough ? kPolygonSeeThrough : 0;
}

// Appends at the end and relies on next and lineNext being null in the cleared record.
// DeletePolygon repeats the test for two vertices to know whether the line list has to be mended
// too.
void LinkPolygon(WorldModel* world, WorldPolygon* polygon) {
    polygon->world = world;
    polygon->previous = world->lastPolygon;
    (world->lastPolygon ? world->lastPolygon->next : world->firstPolygon) = polygon;
    world->lastPolygon = polygon;
    if (polygon->vertexCount == 2) {
        polygon->linePrevious = world->lastLine;
        (world->lastLine ? world->lastLine->lineNext : world->firstLine) = polygon;
        world->lastLine = polygon;
    }
}

bool AllFinite(int32_t k, const float* x, const float* y, const float* z) {
    for (int32_t i = 0; i < k; ++i) {
        if (!std::isfinite(x[i]) || !std::isfinite(y[i]) || !std::isfinite(z[i])) return false;
    }
    return true;
}

WorldPolygon* Create(WorldModel* world, int32_t n, const float* x, const float* y, const float* z,
                     const float* light, TextureMapping* mapping, Insertion insertion,
                     bool convexOnly) {
    // The sign of n only decides whether the polygon enters the BSP: -4 builds the same quad as 4
    // but leaves it out.
    const int32_t k = n < 0 ? -n : n;
    WorldPolygon* polygon = nullptr;
    if (world && (k == 0 || (k >= 2 && k <= kMaxPolygonVertices))) {
        polygon = AllocPolygon(k, false);
    }
    if (!polygon) {
        ReleaseMapping(mapping);
        return nullptr;
    }
    if (k > 0) {
        // Coordinates that are not finite skip the computation and get a zero normal, which the
        // next test refuses.
        const CornerNormals normals =
            AllFinite(k, x, y, z) ? ComputeCornerNormals(k, x, y, z) : CornerNormals{};
        if (!(normals.largestSquared >= kSmallestNormal) || (convexOnly && !normals.convex)) {
            PoolFree(polygon, PolygonBytes(k));
            ReleaseMapping(mapping);
            return nullptr;
        }
        // The plane's d is the dot product of the unit normal and vertex 0: for a square at z = 5
        // with normal (0, 0, 1) it is 5.
        const Vec3 unit = normals.largest * (1.0f / std::sqrt(normals.largestSquared));
        polygon->localPlane = {unit.x, unit.y, unit.z,
                               unit.x * x[0] + unit.y * y[0] + unit.z * z[0]};
        // A new polygon has no owner yet, so its local coordinates are world coordinates.
        polygon->worldPlane = polygon->localPlane;
        for (int32_t i = 0; i < k; ++i) {
            polygon->vertices[i] = {x[i], y[i], z[i], light ? light[i] : kDefaultLight};
        }
    }
    polygon->mapping = mapping;
    ColourFromMapping(polygon, mapping);
    LinkPolygon(world, polygon);
    if (n > 0) {
        if (insertion == Insertion::kSplit) {
            InsertPolygon(world->root, polygon);
        } else {
            InsertPolygonByCentroid(world->root, polygon);
        }
    }
    return polygon;
}

Vec3 CarryPoint(const float* m, Vec3 p) {
    return {p.x * m[0] + p.y * m[4] + p.z * m[8] + m[12],
            p.x * m[1] + p.y * m[5] + p.z * m[9] + m[13],
            p.x * m[2] + p.y * m[6] + p.z * m[10] + m[14]};
}

}  // namespace

int32_t PolygonBytes(int32_t vertexCount) {
    return static_cast<int32_t>(sizeof(WorldPolygon) + sizeof(PolygonVertex) * vertexCount);
}

WorldPolygon* AllocPolygon(int32_t vertexCount, bool registered) {
    if (vertexCount < 0 || vertexCount > kMaxPolygonVertices) return nullptr;
    const int32_t bytes = PolygonBytes(vertexCount);
    void* block = registered ? AllocRegistered(bytes) : PoolAlloc(bytes);
    if (!block) return nullptr;
    // Clearing leaves the links, owner and flags null or zero, so a new record belongs to no list
    // and no node.
    std::memset(block, 0, static_cast<size_t>(bytes));
    auto* polygon = static_cast<WorldPolygon*>(block);
    polygon->vertexCount = vertexCount;
    polygon->vertices = reinterpret_cast<PolygonVertex*>(polygon + 1);
    return polygon;
}

WorldPolygon* CreateSplitPolygon(WorldModel* world, int32_t n, const float* x, const float* y,
                                 const float* z, const float* light, TextureMapping* mapping) {
    return Create(world, n, x, y, z, light, mapping, Insertion::kSplit, true);
}

WorldPolygon* CreateSplitPolygonDefault(WorldModel* world, int32_t n, const float* x,
                                        const float* y, const float* z, TextureMapping* mapping) {
    return Create(world, n, x, y, z, nullptr, mapping, Insertion::kSplit, true);
}

WorldPolygon* CreatePolygon(WorldModel* world, int32_t n, const float* x, const float* y,
                            const float* z, const float* light, TextureMapping* mapping) {
    return Create(world, n, x, y, z, light, mapping, Insertion::kCentroid, false);
}

bool DeletePolygon(WorldPolygon* polygon) {
    if (!polygon) return false;
    // The owner goes first and without reinsertion, so that no node's array keeps a pointer to the
    // freed record.
    SetPolygonOwner(polygon, nullptr, false);
    FreePropertyList(polygon->properties);
    DeletePolygonFragments(polygon, true);
    if (WorldModel* world = polygon->world) {
        (polygon->previous ? polygon->previous->next : world->firstPolygon) = polygon->next;
        (polygon->next ? polygon->next->previous : world->lastPolygon) = polygon->previous;
        if (polygon->vertexCount == 2) {
            (polygon->linePrevious ? polygon->linePrevious->lineNext : world->firstLine) =
                polygon->lineNext;
            (polygon->lineNext ? polygon->lineNext->linePrevious : world->lastLine) =
                polygon->linePrevious;
        }
    }
    ReleaseMapping(polygon->mapping);
    PoolFree(polygon, PolygonBytes(polygon->vertexCount));
    return true;
}

WorldPolygon* FirstPolygon(const WorldModel* world) {
    return world ? world->firstPolygon : nullptr;
}

WorldPolygon* NextPolygon(const WorldPolygon* polygon) {
    return polygon ? polygon->next : nullptr;
}

const char* GetPolygonProperty(const WorldPolygon* polygon, const char* name) {
    if (!polygon || !name) return nullptr;
    const auto key = static_cast<int32_t>(HashName(name));
    // An empty text still counts as found, since only a null pointer passes the search on to the
    // next list.
    if (const char* value = FindProperty(polygon->properties, key)) return value;
    if (polygon->owner) {
        if (const char* value = FindProperty(polygon->owner->properties, key)) return value;
    }
    if (polygon->world) {
        if (const char* value = FindProperty(polygon->world->properties, key)) return value;
    }
    return FindProperty(GlobalProperties, key);
}

void UpdatePolygonPlane(WorldPolygon* polygon) {
    if (!polygon) return;
    const Plane& local = polygon->localPlane;
    if (!polygon->owner) {
        polygon->worldPlane = local;
        return;
    }
    const float* m = polygon->owner->worldMatrix;
    // Points and normals are row vectors. The normal leaves out the translation and keeps its unit
    // length as long as the matrix does not scale.
    const Vec3 normal{local.a * m[0] + local.b * m[4] + local.c * m[8],
                      local.a * m[1] + local.b * m[5] + local.c * m[9],
                      local.a * m[2] + local.b * m[6] + local.c * m[10]};
    // Without a vertex the plane's own point along its normal stands in for vertex 0.
    const Vec3 onPlane =
        polygon->vertexCount > 0
            ? Vec3{polygon->vertices[0].x, polygon->vertices[0].y, polygon->vertices[0].z}
            : Vec3{local.a * local.d, local.b * local.d, local.c * local.d};
    // The world d is taken from a carried point because translation moves the plane: local z = 5
    // under an owner shifted by 10 along z carries the vertex to z = 15, so d becomes 15.
    polygon->worldPlane = {normal.x, normal.y, normal.z, Dot(normal, CarryPoint(m, onPlane))};
}

bool SetPolygonOwner(WorldPolygon* polygon, SceneNode* node, bool reinsert) {
    // Naming the present owner returns at once, even with reinsert, so this does not refresh the
    // plane or the BSP.
    if (!polygon || polygon->owner == node) return true;
    if (SceneNode* old = polygon->owner) {
        const int32_t index = polygon->ownerIndex;
        if (index >= 0 && index < old->polygonCount && old->polygons[index] == polygon) {
            // The last entry fills the gap: removing A from A, B, C leaves C, B, and C's index
            // becomes 0. The array's order is therefore not stable.
            WorldPolygon* last = old->polygons[old->polygonCount - 1];
            old->polygons[index] = last;
            last->ownerIndex = index;
            --old->polygonCount;
        }
        polygon->owner = nullptr;
        polygon->ownerIndex = 0;
    }
    // If the array cannot grow, the polygon is left without an owner, and a reinsertion then
    // places it by its local plane.
    const bool owned = !node || AppendNodePolygon(node, polygon, false);
    if (reinsert) {
        UpdatePolygonPlane(polygon);
        if (polygon->world) InsertPolygon(polygon->world->root, polygon);
    }
    return owned;
}
