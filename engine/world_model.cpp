/*
 * Reads a packed world section into one linked WorldModel, proves that its records fit together,
 * and frees worlds again. LoadPackedWorld clears the shared read state and follows the first
 * reference into ReadWorld, which pulls in the lights, nodes, mappings, BSP, vertex pool,
 * instances and polygons in the order the section stores them. Records are noted by address and
 * kind during the read, so a link can be checked as soon as it is read. List membership, counts
 * and tree shape can be judged only at the end, by SectionIsWhole. Texture coordinates are
 * computed after that, and the notes are dropped on success and failure alike.
 */
#include "engine/world_model.h"

#include <cstring>
#include <unordered_map>
#include <vector>

#include "engine/bsp.h"
#include "engine/fragment.h"
#include "engine/light.h"
#include "engine/load_error.h"
#include "engine/memory_pool.h"
#include "engine/object_instance.h"
#include "engine/packed_stream.h"
#include "engine/polygon.h"
#include "engine/scene_node.h"
#include "engine/texture.h"
#include "engine/texture_mapping.h"

namespace {

// One counter for each WorldRecord value, which indexes counts directly. A new kind needs this
// raised with it, or its count would land past the array.
constexpr int32_t kKinds = 5;

// What is known about the section during one read. It owns none of the records; it only remembers
// their addresses.
struct WorldRead {
    WorldModel* world = nullptr;
    std::unordered_map<const void*, WorldRecord> kinds;
    // How many records of each kind were noted. The whole-section checks compare these with what
    // the lists and the tree really reach.
    int32_t counts[kKinds] = {};
    // Fragments read to their end and linked to both polygon and node; PoolIsWhole compares this
    // with the count stored in the vertex pool.
    int32_t fragments = 0;
};

// Shared by all the readers, so only one world can be read at a time.
WorldRead reading;

int32_t CountOf(WorldRecord kind) {
    return reading.counts[static_cast<int32_t>(kind)];
}

const char* KindName(WorldRecord kind) {
    switch (kind) {
        case WorldRecord::kWorld:
            return "world";
        case WorldRecord::kLight:
            return "light";
        case WorldRecord::kSceneNode:
            return "scene node";
        case WorldRecord::kMapping:
            return "texture mapping";
        case WorldRecord::kBspNode:
            return "BSP node";
    }
    // Reached only by a value outside the enumeration.
    return "record";
}

// A check made once the whole section is read: no offset to name.
bool Broken(const char* record, const char* cause) {
    SetLoadRecord(record);
    return LoadRefusedHere("%s", cause);
}

// T must be the type noted under kind, since the cast from the bare address relies on it. The
// order is that of a hash map, so action must not depend on it, and it must not note new records
// while the map is being walked.
template <class T>
void ForEachRecord(WorldRecord kind, void (*action)(T*)) {
    for (const auto& [record, k] : reading.kinds) {
        if (k == kind) action(static_cast<T*>(const_cast<void*>(record)));
    }
}

// Drops the notes only; the records themselves are left as they are.
void ForgetRead() {
    reading.world = nullptr;
    reading.kinds.clear();
    for (int32_t& count : reading.counts)
        count = 0;
    reading.fragments = 0;
}

// The length of a list from first, each element's back link, owner and membership checked, and
// the list ending at last; -1 when the list is inconsistent. At most limit elements are walked.
template <class T, class Next, class Previous, class Belongs>
int32_t ListLength(T* first, T* last, Next next, Previous previous, Belongs belongs,
                   int32_t limit) {
    int32_t count = 0;
    T* before = nullptr;
    for (T* item = first; item; item = next(item)) {
        // The limit is tested first: with a limit of 3, a fourth element gives -1 without being
        // looked at. Comparing the back link with the element just left also catches a list that
        // joins itself again.
        if (count == limit || previous(item) != before || !belongs(item)) return -1;
        before = item;
        ++count;
    }
    // An empty list passes with length 0 only if last is null as well.
    return before == last ? count : -1;
}

// The elements are distinct, of the right kind and as many as were noted, so together they are all
// the records of that kind. With 5 lights noted, a sound list of 4 is still refused, because one
// light hangs outside it.
template <class T>
bool WorldListIsWhole(T* first, T* last, WorldRecord kind, WorldModel* world) {
    const int32_t count = ListLength(
        first, last, [](T* t) { return t->next; }, [](T* t) { return t->previous; },
        [&](T* t) { return t->world == world && IsWorldRecord(t, kind); }, CountOf(kind));
    if (count == CountOf(kind)) return true;
    SetLoadRecord(KindName(kind));
    return LoadRefusedHere(
        "the world's list does not hold the %d read, each once, linked both ways", CountOf(kind));
}

bool SceneNodesAreWhole(WorldModel* world) {
    // Comes first because the loop below walks this list and needs it to end and to hold every
    // node read.
    if (!WorldListIsWhole(world->firstNode, world->lastNode, WorldRecord::kSceneNode, world)) {
        return false;
    }
    const int32_t total = CountOf(WorldRecord::kSceneNode);
    int32_t children = 0;
    int32_t parented = 0;
    int32_t running = 0;
    for (SceneNode* node = world->firstNode; node; node = node->next) {
        // Each child must name this node as its parent, so no node can be counted in the lists of
        // two parents.
        const int32_t listed = ListLength(
            node->firstChild, node->lastChild, [](SceneNode* n) { return n->siblingNext; },
            [](SceneNode* n) { return n->siblingPrevious; },
            [&](SceneNode* n) { return n->parent == node; }, total);
        if (listed < 0) return Broken("scene node", "its list of children is broken");
        children += listed;
        int32_t depth = 0;
        // The depth limit also ends the walk when the parent links form a loop.
        for (const SceneNode* p = node->parent; p; p = p->parent) {
            if (++depth > kMaxSceneDepth) {
                return Broken("scene node", "its parents loop or nest too deep");
            }
        }
        if (node->parent) ++parented;
        if (node->motionKind > 0) ++running;
    }
    // Listed children all have a parent, so the two totals differ only when some node names a
    // parent whose list leaves it out: 6 nodes with parents against 5 listed children means one is
    // missing.
    if (children != parented)
        return Broken("scene node", "a node is missing from its parent's children");
    // The moving list has no last link: it ends where its next links end.
    int32_t moving = 0;
    SceneNode* before = nullptr;
    for (SceneNode* node = world->moving; node; node = node->movingNext) {
        // Having met as many nodes as are running, the list must end; one more means a repeat or a
        // stray.
        if (moving == running || node->movingPrevious != before || node->motionKind <= 0) {
            return Broken("scene node", "the list of moving nodes is broken");
        }
        before = node;
        ++moving;
    }
    // Fewer nodes on the list than running ones means a running node was left off.
    return moving == running ||
           Broken("scene node", "a node whose motion runs is not on the moving list");
}

// Every node read is reached once from the root through children that name their parent, no
// deeper than kMaxBspDepth, and holds as many fragments as it claims.
bool TreeIsWhole(WorldModel* world) {
    const int32_t total = CountOf(WorldRecord::kBspNode);
    BspNode* root = world->root;
    // A world without a root is accepted only if no BSP node was read at all.
    if (!root) return total == 0 || Broken("BSP node", "the world has BSP nodes and no root");
    if (root->parent) return Broken("BSP node", "the root names a parent");
    // An explicit stack carries each node with its depth, so the depth of the data does not become
    // recursion depth here.
    std::vector<std::pair<BspNode*, int32_t>> pending{{root, 0}};
    int32_t reached = 0;
    while (!pending.empty()) {
        const auto [node, depth] = pending.back();
        pending.pop_back();
        if (++reached > total) return Broken("BSP node", "the tree's links loop");
        if (depth > kMaxBspDepth) return Broken("BSP node", "the tree is too deep");
        // Such a child would pass the parent test twice and be counted twice, and the extra count
        // could hide a node that the root does not reach.
        if (node->front && node->front == node->back) {
            return Broken("BSP node", "a node's front and back are one node");
        }
        int32_t fragments = 0;
        for (const PolygonFragment* f = node->firstFragment; f; f = f->nodeNext)
            ++fragments;
        // The stored count comes from the section, while the list was built by ReadFragment, so
        // this compares two independent sources.
        if (fragments != node->fragmentCount) {
            SetLoadRecord("BSP node");
            return LoadRefusedHere("a node counts %d fragments and holds %d", node->fragmentCount,
                                   fragments);
        }
        for (BspNode* child : {node->front, node->back}) {
            if (!child) continue;
            if (child->parent != node)
                return Broken("BSP node", "a child does not name its parent");
            pending.push_back({child, depth + 1});
        }
    }
    return reached == total || Broken("BSP node", "nodes were read that the root does not reach");
}

// The free list and the hash chains reach only slots in use, each once, in the right chain;
// every other live slot is unhashed; a live slot counts exactly the corners that use it.
bool PoolIsWhole(WorldModel* world) {
    const VertexPool& pool = world->vertices;
    const int32_t used = pool.used;
    SetLoadRecord("vertex pool");
    if (pool.fragmentCount != reading.fragments) {
        return LoadRefusedHere("it counts %d fragments and the polygons hold %d",
                               pool.fragmentCount, reading.fragments);
    }
    // Each slot starts unseen and gets at most one mark, so meeting a marked slot again reveals a
    // loop or a slot shared between lists.
    enum : uint8_t { kUnseen, kFree, kChained };
    std::vector<uint8_t> state(static_cast<size_t>(used), kUnseen);
    // -1 stands for an empty free list, so it is the one negative start allowed.
    int32_t free = pool.freeHead;
    if (free < -1 || free >= used) {
        return LoadRefusedHere("the free list starts at slot %d of %d", free, used);
    }
    while (free >= 0) {
        if (state[free] != kUnseen) return LoadRefusedHere("the free list loops at slot %d", free);
        state[free] = kFree;
        // A free slot keeps its link in its references entry, which is why the message below
        // prints that entry.
        const int32_t following = FollowingFreeSlot(pool, free);
        if (following == kBrokenFreeLink) {
            return LoadRefusedHere("free slot %d links to %d, outside the pool of %d", free,
                                   pool.references[free], used);
        }
        free = following;
    }
    for (int32_t b = 0; b < kVertexBuckets; ++b) {
        // The first slot of a chain holds the negated bucket number less one in back: -1 for
        // bucket 0, -7 for bucket 6. The shift keeps bucket 0 distinct from a link to slot 0.
        // Later slots hold the slot before them.
        int32_t before = -(b + 1);
        for (int32_t s = pool.buckets[b]; s != -1; s = pool.next[s]) {
            // The range test must stay first, since the others index with s. The state test
            // refuses free slots and slots already on a chain, and the last one recomputes the
            // bucket from the position.
            if (s < 0 || s >= used || state[s] != kUnseen || pool.back[s] != before ||
                VertexBucket(pool.x[s], pool.y[s], pool.z[s]) != b) {
                return LoadRefusedHere("hash chain %d is broken at slot %d", b, s);
            }
            state[s] = kChained;
            before = s;
        }
    }
    std::vector<int32_t> uses(static_cast<size_t>(used), 0);
    for (WorldPolygon* p = world->firstPolygon; p; p = p->next) {
        for (const PolygonFragment* f = p->firstFragment; f; f = f->polygonNext) {
            for (int32_t i = 0; i < f->cornerCount; ++i) {
                const int32_t s = f->corners[i].slot;
                // Both chained and unhashed slots are live, so only the free mark is refused here.
                if (s < 0 || s >= used || state[s] == kFree) {
                    return LoadRefusedHere("a fragment corner names slot %d, not a live one of %d",
                                           s, used);
                }
                ++uses[s];
            }
        }
    }
    for (int32_t s = 0; s < used; ++s) {
        // A free slot's references entry is a link rather than a count, so it must not be compared
        // with the uses.
        if (state[s] == kFree) continue;
        // An unhashed live slot names itself in back: slot 12 off every chain must hold 12.
        if (state[s] == kUnseen && pool.back[s] != s) {
            return LoadRefusedHere("slot %d is neither chained nor unhashed", s);
        }
        // Exact equality is required; a live slot that no corner uses passes only with a count of
        // 0.
        if (pool.references[s] != uses[s]) {
            return LoadRefusedHere("slot %d counts %d references for %d uses", s,
                                   pool.references[s], uses[s]);
        }
    }
    return true;
}

// Stops at the first check that fails, so the refusal noted last in here is that check's own.
bool SectionIsWhole(WorldModel* world) {
    return WorldListIsWhole(world->firstLight, world->lastLight, WorldRecord::kLight, world) &&
           WorldListIsWhole(world->firstMapping, world->lastMapping, WorldRecord::kMapping,
                            world) &&
           SceneNodesAreWhole(world) && TreeIsWhole(world) && PoolIsWhole(world);
}

// A null mapping is valid and leaves the polygon without one. Otherwise each polygon adds one
// reference, so three polygons sharing a mapping raise its count by three.
bool ReadMappingField(TextureMapping*& field) {
    field = nullptr;
    if (!ReadReference<TextureMapping, ReadMapping>(field)) return false;
    if (!field) return true;
    // The count is raised only once the reference is known to be a mapping.
    if (!CheckWorldLink(field, WorldRecord::kMapping)) return false;
    ++field->references;
    return true;
}

bool ReadNodeField(SceneNode*& field) {
    field = nullptr;
    return ReadReference<SceneNode, ReadSceneNode>(field) &&
           CheckWorldLink(field, WorldRecord::kSceneNode);
}

// Unlike the other links, this one may not be null, because ReadFragment appends to the node's
// list straight away.
bool ReadNodeOfFragment(BspNode*& field) {
    field = nullptr;
    if (!ReadReference<BspNode, ReadBspNode>(field)) return false;
    if (!field) return LoadRefused("node", 4, "the fragment names no BSP node");
    return CheckWorldLink(field, WorldRecord::kBspNode);
}

// The caller must pass the kind that belongs to T; the compiler does not tie the two together.
template <class T, bool (*Reader)(T*)>
bool ReadLink(T*& field, WorldRecord kind) {
    field = nullptr;
    return ReadReference<T, Reader>(field) && CheckWorldLink(field, kind);
}

// Fragments are linked as read; the node's stored count is compared afterwards.
bool ReadFragment(WorldPolygon* polygon) {
    int32_t m = 0;
    if (!ReadInt(&m)) return false;
    if (m < 2 || m > kMaxFragmentCorners) {
        return LoadRefused("corner count", 4, "%d is outside 2..%d", m, kMaxFragmentCorners);
    }
    PolygonFragment* fragment = AllocFragment(m, true);
    if (!fragment) return LoadRefused("corner count", 4, "no memory for %d corners", m);
    // Joined to its polygon before anything more is read, so a failure below leaves the fragment
    // reachable from the polygon.
    fragment->polygon = polygon;
    fragment->polygonPrevious = polygon->lastFragment;
    (polygon->lastFragment ? polygon->lastFragment->polygonNext : polygon->firstFragment) =
        fragment;
    polygon->lastFragment = fragment;
    BspNode* node = nullptr;
    // Each corner is stored as four 32-bit values, so 5 corners take 20. The texture coordinates
    // among them are replaced by ComputeCornerCoordinates after the load.
    if (!ReadIntArray(reinterpret_cast<int32_t*>(fragment->corners), 4 * m) ||
        !ReadNodeOfFragment(node) || !ReadInt(&fragment->backFacing) ||
        !ReadInt(&fragment->stamp)) {
        return false;
    }
    // Linked to the node only now, when the reference is known to be a BSP node. Appending at the
    // tail keeps a node's fragments in reading order.
    fragment->node = node;
    fragment->nodePrevious = node->lastFragment;
    (node->lastFragment ? node->lastFragment->nodeNext : node->firstFragment) = fragment;
    node->lastFragment = fragment;
    // Counted last, so only complete fragments enter the total.
    ++reading.fragments;
    return true;
}

bool ReadPolygonFields(WorldModel* world) {
    int32_t n = 0;
    if (!ReadInt(&n)) return false;
    if (n < 0 || n > kMaxPolygonVertices) {
        return LoadRefused("vertex count", 4, "%d is outside 0..%d", n, kMaxPolygonVertices);
    }
    WorldPolygon* polygon = AllocPolygon(n, true);
    if (!polygon) return LoadRefused("vertex count", 4, "no memory for %d vertices", n);
    // Linked at once, so that a failed read still finds it for the clean-up.
    polygon->world = world;
    polygon->previous = world->lastPolygon;
    (world->lastPolygon ? world->lastPolygon->next : world->firstPolygon) = polygon;
    world->lastPolygon = polygon;
    // A polygon of two vertices is a line and goes on a second list as well, through its own pair
    // of links; it stays on the main list too.
    if (n == 2) {
        polygon->linePrevious = world->lastLine;
        (world->lastLine ? world->lastLine->lineNext : world->firstLine) = polygon;
        world->lastLine = polygon;
    }
    Plane& plane = polygon->localPlane;
    SceneNode* owner = nullptr;
    float planeValues[4];
    if (!ReadPropertyList(polygon->properties) ||
        !ReadFiniteFloats(reinterpret_cast<float*>(polygon->vertices), 4 * n, "vertices") ||
        !ReadFiniteFloats(planeValues, 4, "plane")) {
        return false;
    }
    plane = {planeValues[0], planeValues[1], planeValues[2], planeValues[3]};
    if (!ReadMappingField(polygon->mapping) || !ReadInt(&polygon->colour) ||
        !ReadInt(&polygon->lineColour) || !ReadInt(&polygon->flags) || !ReadNodeField(owner)) {
        return false;
    }
    // The section stores one plane, and the world-space plane starts out equal to the local one.
    polygon->worldPlane = plane;
    // The owner may be null; the polygon then joins no scene node.
    if (owner && !AppendNodePolygon(owner, polygon, true)) return false;
    int32_t fragments = 0;
    if (!ReadInt(&fragments)) return false;
    for (int32_t i = 0; i < fragments; ++i) {
        if (!ReadFragment(polygon)) return false;
    }
    return true;
}

bool ReadPolygon(WorldModel* world) {
    // Refusals inside are reported against the polygon. The previous name is put back on either
    // result, so later fields count as the enclosing record's again.
    const char* outer = SetLoadRecord("polygon");
    const bool read = ReadPolygonFields(world);
    SetLoadRecord(outer);
    return read;
}

// Instances have no WorldRecord kind, so CheckWorldLink cannot vouch for these two links;
// CheckReadInstances judges the whole list instead.
bool ReadInstanceLinks(WorldModel* world) {
    return ReadReference<ObjectInstance, ReadObjectInstance>(world->firstInstance) &&
           ReadReference<ObjectInstance, ReadObjectInstance>(world->lastInstance) &&
           (CheckReadInstances(world) ||
            LoadRefused("instances", 0, "the world's list of object instances is broken"));
}

template <class T>
bool AllocPoolArray(T*& array, int32_t count) {
    // An empty array stays null and counts as success, so null alone does not mean that memory ran
    // out.
    array = nullptr;
    if (count == 0) return true;
    array = static_cast<T*>(AllocRegistered(count * static_cast<int32_t>(sizeof(T))));
    return array != nullptr;
}

// The arrays are sized by capacity but filled only up to used: a pool with 300 of 512 slots used
// allocates 512 entries per array and reads 300. The rest are spare slots whose contents are not
// set here.
bool ReadVertexPoolFields(WorldModel* world) {
    VertexPool& pool = world->vertices;
    if (!ReadInt(&pool.fragmentCount) || !ReadInt(&pool.used) || !ReadInt(&pool.capacity)) {
        return false;
    }
    const int32_t n = pool.used;
    const int32_t c = pool.capacity;
    if (n < 0 || c < n || c > kMaxVertexSlots) {
        // Both sizes are cleared so that the refused pool does not claim slots for which no arrays
        // were allocated.
        pool.used = pool.capacity = 0;
        return LoadRefused("used", 8, "%d slots used of %d is outside 0 <= used <= capacity <= %d",
                           n, c, kMaxVertexSlots);
    }
    if (!AllocPoolArray(pool.x, c) || !AllocPoolArray(pool.y, c) || !AllocPoolArray(pool.z, c) ||
        !AllocPoolArray(pool.back, c) || !AllocPoolArray(pool.next, c) ||
        !AllocPoolArray(pool.references, c)) {
        return LoadRefused("capacity", 4, "no memory for %d slots", c);
    }
    return ReadIntArray(pool.buckets, kVertexBuckets) && ReadInt(&pool.freeHead) &&
           ReadInt(&pool.hashing) && ReadFiniteFloats(pool.x, n, "x") &&
           ReadFiniteFloats(pool.y, n, "y") && ReadFiniteFloats(pool.z, n, "z") &&
           ReadIntArray(pool.back, n) && ReadIntArray(pool.next, n) &&
           ReadIntArray(pool.references, n);
}

bool ReadVertexPool(WorldModel* world) {
    const char* outer = SetLoadRecord("vertex pool");
    const bool read = ReadVertexPoolFields(world);
    SetLoadRecord(outer);
    return read;
}

bool ReadWorld(WorldModel* world) {
    // Every pointer and count must start at zero, because the lists are appended to by testing
    // their last links, and a read that fails halfway must leave the remaining fields empty.
    std::memset(world, 0, sizeof(WorldModel));
    // Slot 0 is a real slot, so the zeroes just written would not mean empty here; the free list
    // and the buckets use -1 for that.
    world->vertices.freeHead = -1;
    for (int32_t& bucket : world->vertices.buckets)
        bucket = -1;
    SetLoadRecord("world");
    // One world per section: a second one introduced inside it is refused.
    if (reading.world) return LoadRefused("reference", 4, "a second world inside the first");
    // Set before any field is read, because records nested inside may refer back to the world, and
    // ReadWorldLink compares them with this pointer.
    reading.world = world;
    NoteWorldRecord(world, WorldRecord::kWorld);
    // The order of these calls is the order of the fields in the section, and the first failure
    // ends the chain.
    if (!ReadPropertyList(world->properties) ||
        !ReadLink<PointLight, ReadLight>(world->firstLight, WorldRecord::kLight) ||
        !ReadLink<PointLight, ReadLight>(world->lastLight, WorldRecord::kLight) ||
        !ReadNodeField(world->firstNode) || !ReadNodeField(world->lastNode) ||
        !ReadNodeField(world->moving) ||
        !ReadLink<TextureMapping, ReadMapping>(world->firstMapping, WorldRecord::kMapping) ||
        !ReadLink<TextureMapping, ReadMapping>(world->lastMapping, WorldRecord::kMapping) ||
        !ReadLink<BspNode, ReadBspNode>(world->root, WorldRecord::kBspNode) ||
        !ReadVertexPool(world)) {
        return false;
    }
    if (!ReadInstanceLinks(world)) return false;
    int32_t polygons = 0;
    if (!ReadInt(&polygons)) return false;
    for (int32_t i = 0; i < polygons; ++i) {
        if (!ReadPolygon(world)) return false;
    }
    return true;
}

// Corner slots index the pool unchecked here, so this must run only after PoolIsWhole has accepted
// them.
void ComputeCornerCoordinates(WorldModel* world) {
    const VertexPool& pool = world->vertices;
    for (WorldPolygon* p = world->firstPolygon; p; p = p->next) {
        const TextureMapping* mapping = p->mapping;
        const Texture* texture = mapping ? mapping->texture : nullptr;
        for (PolygonFragment* f = p->firstFragment; f; f = f->polygonNext) {
            for (int32_t i = 0; i < f->cornerCount; ++i) {
                FragmentCorner& corner = f->corners[i];
                corner.u = corner.v = 0;
                // Without a usable texture size the coordinates stay 0, which also avoids dividing
                // by zero.
                if (!texture || texture->width <= 0 || texture->height <= 0) continue;
                const int32_t s = corner.slot;
                int32_t u = 0;
                int32_t v = 0;
                ComputeTexCoords(mapping, pool.x[s], pool.y[s], pool.z[s], &u, &v);
                // ComputeTexCoords gives texels in 16.16 fixed point, and the result is a fraction
                // of the texture: 4194304 is 64 texels, which on a texture 128 wide gives 0.5.
                corner.u = static_cast<float>(u / 65536.0 / texture->width);
                corner.v = static_cast<float>(v / 65536.0 / texture->height);
            }
        }
    }
}

void ReleaseMappingTexture(TextureMapping* mapping) {
    ReleaseTexture(mapping->texture);
    // Cleared so that nothing reaching the mapping later releases the same texture again.
    mapping->texture = nullptr;
}

void FreeGrid(VisibilityGrid& grid) {
    // Multiplied in 64 bits, because the product of three plain sizes can pass the 32-bit range:
    // 2000 by 2000 by 1000 cells is 4000000000.
    const int64_t cells = static_cast<int64_t>(grid.cells[0]) * grid.cells[1] * grid.cells[2];
    // An empty grid ends here with nothing to free. The upper bound keeps the byte size of the
    // cell array within the int32 that PoolFree is given.
    if (cells <= 0 || cells > INT32_MAX / static_cast<int64_t>(sizeof(BspNode**))) return;
    const auto n = static_cast<int32_t>(cells);
    for (int32_t i = 0; grid.cellNodes && i < n; ++i) {
        const int32_t count = grid.cellCounts ? grid.cellCounts[i] : 0;
        // PoolFree needs the size of each block, so the per-cell counts and the outer array must
        // outlive this loop.
        PoolFree(grid.cellNodes[i], count * static_cast<int32_t>(sizeof(BspNode*)));
    }
    PoolFree(grid.cellNodes, n * static_cast<int32_t>(sizeof(BspNode**)));
    PoolFree(grid.cellCounts, n * static_cast<int32_t>(sizeof(int16_t)));
    grid = VisibilityGrid{};
}

}  // namespace

void NoteWorldRecord(const void* record, WorldRecord kind) {
    // Each record must be noted once. A second note would leave one entry in the map but raise the
    // count by two, and the list checks would then look for a record that does not exist.
    reading.kinds[record] = kind;
    ++reading.counts[static_cast<int32_t>(kind)];
}

// Looks the address up without following it, so it can be asked about a pointer whose type is
// still in doubt.
bool IsWorldRecord(const void* record, WorldRecord kind) {
    const auto it = reading.kinds.find(record);
    return it != reading.kinds.end() && it->second == kind;
}

WorldModel* WorldBeingRead() {
    return reading.world;
}

bool CheckWorldLink(const void* field, WorldRecord kind) {
    // Null passes, so a caller that needs a record must test for that itself, as
    // ReadNodeOfFragment does.
    if (!field || IsWorldRecord(field, kind)) return true;
    return LoadRefused("reference", 4, "it names a record that is not a %s", KindName(kind));
}

bool ReadWorldLink(WorldModel*& field) {
    field = nullptr;
    if (!ReadReference<WorldModel, ReadWorld>(field)) return false;
    // Null is refused as well: the field must hold the very world that ReadWorld registered.
    return (field && field == reading.world) ||
           LoadRefused("world", 4, "it does not name the world being read");
}

bool LoadPackedWorld(WorldModel** world) {
    if (!world) return false;
    *world = nullptr;
    // Both the reference table and the notes must start empty, or a back reference could resolve
    // to a record of an earlier read.
    ResetReferenceTable();
    ForgetRead();
    WorldModel* read = nullptr;
    if (!ReadReference<WorldModel, ReadWorld>(read) || !read || !SectionIsWhole(read)) {
        LoadRefusedHere("the world's records do not hold together");
        // Textures are released first, while the notes still list the mappings and before the
        // read's records are discarded.
        ForEachRecord<TextureMapping>(WorldRecord::kMapping, ReleaseMappingTexture);
        ForgetRead();
        DiscardPackedRead();
        return false;
    }
    // The notes hold bare addresses, which would go stale once records are freed.
    ForgetRead();
    ResetReferenceTable();
    // Waits for SectionIsWhole, whose pool check makes the corner slots valid indexes.
    ComputeCornerCoordinates(read);
    *world = read;
    return true;
}

// Each loop deletes the head of a list until the list is empty, so it relies on the delete
// function to unlink what it frees and move the head on. The world record goes last because all of
// these lists start in it.
void FreeWorld(WorldModel* world) {
    if (!world) return;
    FreePropertyList(world->properties);
    FreeGrid(world->grid);
    DeleteBspNode(world->root);
    world->root = nullptr;
    while (world->firstPolygon)
        DeletePolygon(world->firstPolygon);
    while (world->firstMeshInstance)
        DeleteMeshInstance(world->firstMeshInstance);
    while (world->firstInstance)
        DeleteInstance(world->firstInstance);
    while (world->firstLight)
        DeleteLight(world->firstLight);
    while (world->firstNode)
        DeleteSceneNode(world->firstNode);
    FreeVertexArrays(&world->vertices);
    // Mappings that no polygon holds any more would otherwise outlive the world.
    while (world->firstMapping)
        FreeMapping(world->firstMapping);
    PoolFreeRecord(world);
}
