/*
 * Loads the archive's first world section, prints a summary and reports each broken rule in its
 * data as a problem. ReportWorld drives the work: it loads textures and definitions, then the
 * world, and passes the result to SummariseWorld for the totals and to CheckWorldInvariants for
 * the rules. Both of these only read the world, so tests can also call them directly. The
 * invariant check compares the BSP tree, the polygon lists and the vertex pool with one another,
 * since each repeats facts that the others hold.
 */
#include "check_world.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <tuple>
#include <utility>

#include "engine/bsp.h"
#include "engine/fragment.h"
#include "engine/light.h"
#include "engine/load_error.h"
#include "engine/object_definition.h"
#include "engine/object_instance.h"
#include "engine/polygon.h"
#include "engine/scene_node.h"
#include "engine/texture.h"
#include "engine/texture_mapping.h"
#include "engine/world_archive.h"
#include "engine/world_model.h"

namespace {

// Room for float rounding in the geometric checks.
constexpr float kSlack = 0.01f;

// Does no checking of its own: the slot must have passed SlotInRange first.
Vec3 SlotPosition(const VertexPool& pool, int32_t slot) {
    return {pool.x[slot], pool.y[slot], pool.z[slot]};
}

// Collects problems as text instead of stopping at the first. CheckPolygons has to run before
// CheckPool, because it counts the slot uses that CheckPool compares with the stored reference
// counts. Run moves the list out, so an object serves for one run.
class InvariantCheck {
  public:
    explicit InvariantCheck(const WorldModel* world) : world_(world), pool_(world->vertices) {}

    std::vector<std::string> Run() {
        CheckTree();
        CheckPolygons();
        CheckPool();
        return std::move(problems_);
    }

  private:
    void Problem(std::string text) { problems_.push_back(std::move(text)); }

    // The limit is the number of slots used so far, not the pool's capacity; slots beyond it hold
    // no vertex.
    bool SlotInRange(int32_t slot) const { return slot >= 0 && slot < pool_.used; }

    // Walks the tree bottom-up with an explicit stack; each node's corners are gathered so that
    // its sphere and box can be checked against its whole subtree.
    void CheckTree() {
        const BspNode* root = world_->root;
        if (!root) return;
        if (root->parent) Problem("the BSP root has a parent");
        std::vector<std::pair<const BspNode*, bool>> stack{{root, false}};
        std::map<const BspNode*, std::vector<Vec3>> corners;
        int32_t fragments = 0;
        while (!stack.empty()) {
            auto [node, expanded] = stack.back();
            stack.pop_back();
            if (!expanded) {
                // The node goes back on the stack beneath its children, so it comes up again, now
                // marked as expanded, after both subtrees are done and their corners are gathered.
                stack.push_back({node, true});
                for (const BspNode* child : {node->front, node->back}) {
                    if (!child) continue;
                    if (child->parent != node) Problem("a BSP child does not name its parent");
                    stack.push_back({child, false});
                }
                continue;
            }
            // References into a std::map stay valid while other entries are added or erased, so
            // this one survives the handling of the children below.
            std::vector<Vec3>& mine = corners[node];
            int32_t listed = 0;
            for (const PolygonFragment* f = node->firstFragment; f; f = f->nodeNext) {
                ++listed;
                CheckFragment(node, f, mine);
            }
            fragments += listed;
            if (listed != node->fragmentCount) {
                Problem("a BSP node counts " + std::to_string(node->fragmentCount) +
                        " fragments and holds " + std::to_string(listed));
            }
            for (const BspNode* child : {node->front, node->back}) {
                if (!child) continue;
                std::vector<Vec3>& below = corners[child];
                mine.insert(mine.end(), below.begin(), below.end());
                // The child's corners now belong to the parent's list; erasing them keeps the map
                // from holding a copy for every level of the tree.
                corners.erase(child);
            }
            CheckBounds(node, mine);
        }
        if (fragments != pool_.fragmentCount) {
            Problem("the world counts " + std::to_string(pool_.fragmentCount) +
                    " fragments and its BSP holds " + std::to_string(fragments));
        }
    }

    void CheckFragment(const BspNode* node, const PolygonFragment* f, std::vector<Vec3>& mine) {
        if (f->node != node) Problem("a fragment does not name its node");
        const Plane& p = node->plane;
        for (int32_t i = 0; i < f->cornerCount; ++i) {
            const int32_t slot = f->corners[i].slot;
            if (!SlotInRange(slot)) {
                Problem("a fragment corner names vertex slot " + std::to_string(slot));
                // A corner without a valid slot has no position to read, so it takes no part in
                // the plane and bounds checks.
                continue;
            }
            const Vec3 q = SlotPosition(pool_, slot);
            mine.push_back(q);
            // The signed distance from the node's plane. For a plane with normal (0, 1, 0) and d =
            // 2, a corner at y = 2.005 gives 0.005, which is within the tolerance.
            const float s = p.a * q.x + p.b * q.y + p.c * q.z - p.d;
            // Written as a negated comparison so that a NaN distance, for which every comparison
            // is false, is reported too.
            if (!(std::fabs(s) <= kOnPlaneTolerance + kSlack)) {
                Problem("a fragment corner lies " + std::to_string(s) + " off its node's plane");
            }
        }
        const Plane& w = f->polygon->worldPlane;
        // The flag is 1 when the polygon's normal points against the node's: (0, 1, 0) and (0, -1,
        // 0) give a dot product of -1. A product of exactly 0 counts as front-facing.
        const int32_t back = p.a * w.a + p.b * w.b + p.c * w.c < 0 ? 1 : 0;
        if (f->backFacing != back) Problem("a fragment's back-facing flag is wrong");
    }

    void CheckBounds(const BspNode* node, const std::vector<Vec3>& corners) {
        const Vec3 c = node->sphereCentre;
        // The slack is both relative and absolute. A radius of 100 reaches 101.01, and a radius of
        // 0 still allows 0.01.
        const float reach = node->sphereRadius * (1 + kSlack) + kSlack;
        // The flags limit the report to one sphere problem and one box problem for a node, however
        // many corners lie outside.
        bool outsideSphere = false;
        bool outsideBox = false;
        for (const Vec3& q : corners) {
            const Vec3 d = q - c;
            if (!(std::sqrt(Dot(d, d)) <= reach)) outsideSphere = true;
            if (!(q.x >= node->boxMin.x - kSlack && q.y >= node->boxMin.y - kSlack &&
                  q.z >= node->boxMin.z - kSlack && q.x <= node->boxMax.x + kSlack &&
                  q.y <= node->boxMax.y + kSlack && q.z <= node->boxMax.z + kSlack)) {
                outsideBox = true;
            }
        }
        if (outsideSphere) Problem("a BSP node's sphere leaves out a corner of its subtree");
        if (outsideBox) Problem("a BSP node's box leaves out a corner of its subtree");
    }

    void CheckPolygons() {
        std::set<const WorldPolygon*> lines;
        for (const WorldPolygon* p = world_->firstLine; p; p = p->lineNext)
            lines.insert(p);
        int32_t twoVertex = 0;
        for (const WorldPolygon* p = world_->firstPolygon; p; p = p->next) {
            if (p->vertexCount == 2) {
                ++twoVertex;
                if (!lines.count(p)) Problem("a line polygon is missing from the line list");
            }
            if (const SceneNode* owner = p->owner) {
                // The index is tested against the owner's count before it is used to read the
                // array.
                if (p->ownerIndex < 0 || p->ownerIndex >= owner->polygonCount ||
                    owner->polygons[p->ownerIndex] != p) {
                    Problem("a polygon is not where its owner's array says");
                }
                if (!owner->visible && p->firstFragment) {
                    Problem("a polygon of the hidden node \"" + std::string(owner->name) +
                            "\" is in the BSP");
                }
            }
            for (const PolygonFragment* f = p->firstFragment; f; f = f->polygonNext) {
                if (f->polygon != p) Problem("a fragment does not name its polygon");
                for (int32_t i = 0; i < f->cornerCount; ++i) {
                    // Counts corners, not fragments or polygons: a slot named by corners of three
                    // fragments gets 3. Slots out of range are left out, since they have no
                    // reference count to compare with.
                    if (SlotInRange(f->corners[i].slot)) ++uses_[f->corners[i].slot];
                }
            }
        }
        // Tests the other direction of the line list. If a polygon that is not a line stood in
        // place of a missing line, the two numbers would agree, but the loop above would already
        // have reported the missing one.
        if (twoVertex != static_cast<int32_t>(lines.size())) {
            Problem("the line list holds polygons that are not lines");
        }
    }

    void CheckPool() {
        // A negative count would turn into a huge size when converted, so it is taken as 0.
        std::vector<uint8_t> free(static_cast<size_t>(std::max(pool_.used, 0)), 0);
        int32_t walked = 0;
        for (int32_t s = pool_.freeHead; s != -1; s = FollowingFreeSlot(pool_, s)) {
            // The range test comes first because it protects the array access. Meeting a slot
            // already marked free means the list runs in a circle, and the walk stops there.
            if (!SlotInRange(s) || free[s] || ++walked > pool_.used) {
                Problem("the vertex pool's free list is broken");
                break;
            }
            free[s] = 1;
        }
        std::vector<uint8_t> chained(free.size(), 0);
        std::set<std::tuple<float, float, float>> positions;
        for (int32_t b = 0; b < kVertexBuckets; ++b) {
            // The first slot of a chain names its bucket in its back link as -(b + 1), so bucket 0
            // is -1 and bucket 5 is -6. The extra 1 keeps bucket 0 apart from slot 0.
            int32_t before = -(b + 1);
            for (int32_t s = pool_.buckets[b]; s != -1; s = pool_.next[s]) {
                // The walk leaves the chain at the first fault, as its links cannot be followed
                // further. The chained mark catches a circle as well as a chain that runs into one
                // walked earlier.
                if (!SlotInRange(s) || free[s] || chained[s] || pool_.back[s] != before) {
                    Problem("a hash chain of the vertex pool is broken");
                    break;
                }
                chained[s] = 1;
                before = s;
                if (VertexBucket(pool_.x[s], pool_.y[s], pool_.z[s]) != b) {
                    Problem("vertex slot " + std::to_string(s) + " is chained in the wrong bucket");
                }
                // The set spans all buckets. Vertices at one position are meant to share a slot,
                // so a second chained slot with the same coordinates is a problem.
                if (!positions.insert({pool_.x[s], pool_.y[s], pool_.z[s]}).second) {
                    Problem("vertex slot " + std::to_string(s) + " repeats a shared position");
                }
            }
        }
        for (int32_t s = 0; s < pool_.used; ++s) {
            if (free[s]) {
                if (uses_.count(s)) Problem("a free vertex slot is used by a fragment");
                continue;
            }
            // A slot kept out of the hash chains marks this by naming itself as its back link. A
            // slot in use must be either that or part of a chain.
            if (!chained[s] && pool_.back[s] != s) {
                Problem("vertex slot " + std::to_string(s) + " is neither chained nor unhashed");
            }
            // A slot in use that no fragment names is expected to have a reference count of 0.
            const int32_t uses = uses_.count(s) ? uses_[s] : 0;
            if (pool_.references[s] != uses) {
                Problem("vertex slot " + std::to_string(s) + " counts " +
                        std::to_string(pool_.references[s]) + " references for " +
                        std::to_string(uses) + " uses");
            }
        }
    }

    const WorldModel* world_;
    // Refers to the pool inside the world, which must stay alive and unchanged during the check.
    const VertexPool& pool_;
    std::map<int32_t, int32_t> uses_;
    std::vector<std::string> problems_;
};

// The first section whose name matches "*.VWL", and how many match.
std::pair<std::string, int32_t> WorldSections() {
    std::string first;
    int32_t count = 0;
    for (int32_t i = 0; i < ArchiveEntryCount(); ++i) {
        char name[kArchiveNameLength + 1];
        ArchiveEntryName(*ArchiveEntryAt(i), name);
        if (!MatchWildcard(name, "*.VWL")) continue;
        // The first match in directory order is kept; later ones only raise the count.
        if (count++ == 0) first = name;
    }
    return {first, count};
}

}  // namespace

// Counts by walking the world's lists, and the tree with a stack of its own, so a deep tree does
// not use up the call stack. The root has depth 1, so a root with one child gives 2. A null world
// gives the default summary.
WorldSummary SummariseWorld(const WorldModel* world) {
    WorldSummary s;
    if (!world) return s;
    for (const WorldPolygon* p = world->firstPolygon; p; p = p->next) {
        ++s.polygons;
        if (p->vertexCount == 2) ++s.lines;
    }
    s.fragments = world->vertices.fragmentCount;
    std::vector<std::pair<const BspNode*, int32_t>> stack;
    if (world->root) stack.push_back({world->root, 1});
    while (!stack.empty()) {
        auto [node, depth] = stack.back();
        stack.pop_back();
        ++s.bspNodes;
        s.depth = std::max(s.depth, depth);
        if (node->front) stack.push_back({node->front, depth + 1});
        if (node->back) stack.push_back({node->back, depth + 1});
    }
    for (const PointLight* l = world->firstLight; l; l = l->next)
        ++s.lights;
    for (const TextureMapping* m = world->firstMapping; m; m = m->next)
        ++s.mappings;
    for (const SceneNode* n = world->firstNode; n; n = n->next) {
        ++s.sceneNodes;
        if (!n->visible) ++s.hiddenNodes;
    }
    for (const SceneNode* n = world->moving; n; n = n->movingNext)
        ++s.movingNodes;
    // A set, so that a definition placed many times counts once.
    std::set<const ObjectDefinition*> definitions;
    for (const ObjectInstance* i = world->firstInstance; i; i = i->next) {
        ++s.instances;
        definitions.insert(i->definition);
    }
    s.definitions = static_cast<int32_t>(definitions.size());
    int32_t free = 0;
    // The walk has to end even when the free list is damaged: it stops at a link out of range, and
    // a circle is cut off by the count. With 10 slots used and 3 free, the result is 7.
    for (int32_t f = world->vertices.freeHead;
         f >= 0 && f < world->vertices.used && free <= world->vertices.used;
         f = FollowingFreeSlot(world->vertices, f)) {
        ++free;
    }
    s.vertexSlots = world->vertices.used - free;
    return s;
}

std::vector<std::string> CheckWorldInvariants(const WorldModel* world) {
    if (!world) return {"no world"};
    return InvariantCheck(world).Run();
}

int ReportWorld(const char* path, std::FILE* out, std::FILE* errors) {
    const auto [section, sections] = WorldSections();
    if (sections == 0) {
        std::fprintf(errors, "worldcheck: %s: the archive has no world section (\"*.VWL\")\n",
                     path);
        return 1;
    }
    const std::string shown = PrintableName(section);
    int problems = 0;
    if (sections > 1) {
        std::fprintf(errors, "worldcheck: %s: %d world sections; the game reads only \"%s\"\n",
                     path, sections, shown.c_str());
        ++problems;
    }
    // Textures and definitions first, as the game loads them: mappings and instances name them.
    if (GetSectionOffset("TEXTURES") >= 0 && OpenSection("TEXTURES")) ReadTextureTable();
    if (GetSectionOffset("OBJECTS") >= 0 && OpenSection("OBJECTS")) LoadPackedDefinitions();
    WorldModel* world = nullptr;
    if (!OpenSection(section.c_str()) || !LoadPackedWorld(&world)) {
        std::fprintf(errors, "worldcheck: %s: cannot load: %s\n", path, LoadErrorText().c_str());
        // The textures and definitions were loaded before the world, so they are still there to be
        // freed when it is refused.
        FreeAllDefinitions();
        FreeAllTextures();
        return problems + 1;
    }
    const WorldSummary s = SummariseWorld(world);
    std::fprintf(out,
                 "world \"%s\": %d polygons (%d lines), %d fragments, %d BSP nodes, depth %d\n",
                 shown.c_str(), s.polygons, s.lines, s.fragments, s.bspNodes, s.depth);
    std::fprintf(out,
                 "  %d lights, %d mappings, %d scene nodes (%d hidden, %d moving), %d instances of "
                 "%d definitions, %d vertex slots\n",
                 s.lights, s.mappings, s.sceneNodes, s.hiddenNodes, s.movingNodes, s.instances,
                 s.definitions, s.vertexSlots);
    for (const std::string& problem : CheckWorldInvariants(world)) {
        std::fprintf(errors, "worldcheck: %s: %s\n", path, problem.c_str());
        ++problems;
    }
    // Problems are counted by mapping: two mappings that name the same missing texture add 2.
    for (const TextureMapping* m = world->firstMapping; m; m = m->next) {
        if (m->texture && m->texture->placeholder) {
            std::fprintf(
                errors, "worldcheck: %s: a mapping names the texture %s, which the archive lacks\n",
                path, m->texture->name);
            ++problems;
        }
    }
    // The world goes before what its instances and mappings point at.
    FreeWorld(world);
    FreeAllDefinitions();
    FreeAllTextures();
    return problems;
}
