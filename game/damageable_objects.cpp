// World nodes a missile destroys: each is swapped for its damaged version with a blast and a
// burst of debris.
#include <algorithm>
#include <new>
#include <vector>

#include "engine/polygon.h"
#include "engine/random.h"
#include "engine/scene_node.h"
#include "game/direct_player.h"
#include "game/falling_part.h"
#include "game/game_document.h"
#include "game/node_point.h"
#include "game/object_factory.h"
#include "game/projectile_kind.h"
#include "game/random_unit.h"
#include "game/world_behaviours.h"

namespace {

constexpr int32_t kDebrisParts = 30;

// While this is null, hits are ignored and no damaged version is found.
WorldModel* damagedWorld = nullptr;
// The nodes missiles touched during the running query; the destruction waits until it returns.
std::vector<SceneNode*> hitNodes;

// The node's "damaged" property holds the name of its replacement, looked up in the damaged world.
SceneNode* DamagedVersion(const SceneNode* node) {
    const char* name = GetNodeProperty(node, "damaged");
    return name && damagedWorld ? FindSceneNode(damagedWorld, name) : nullptr;
}

}  // namespace

// Hits still waiting are dropped too, so none gathered before the change is handled after it.
void SetDamagedWorld(WorldModel* world) {
    damagedWorld = world;
    hitNodes.clear();
}

DamageableEntry MeasureDamageable(SceneNode* node) {
    DamageableEntry entry;
    entry.node = node;
    int32_t k = 0;
    for (WorldPolygon* polygon = FirstNodePolygon(node); polygon;
         polygon = NextNodePolygon(polygon)) {
        for (int32_t i = 0; i < polygon->vertexCount; ++i, ++k) {
            // Vertices are in the node's coordinates; a placed node's crate stands elsewhere.
            const PolygonVertex& v = polygon->vertices[i];
            const Vec3 p = NodePointInWorld(node, {v.x, v.y, v.z});
            // A running mean over the vertices, with k counting on across polygons: x values 0, 4
            // and 8 give 0, then 2, then 4. A corner shared by two polygons counts twice.
            entry.centreX = (entry.centreX * float(k) + p.x) / float(k + 1);
            entry.centreZ = (entry.centreZ * float(k) + p.z) / float(k + 1);
            entry.minY = std::min(entry.minY, p.y);
            entry.maxY = std::max(entry.maxY, p.y);
        }
    }
    // A quarter of the way up: heights from 0 to 8 give 2.
    entry.referenceHeight = entry.minY + 0.25f * (entry.maxY - entry.minY);
    return entry;
}

// Only records the node, once however often it is touched. Contacts with another code, or while
// ProjectileKind is neither 1 nor 2, are ignored.
void OnDamagedHit(SceneNode* node, int32_t code) {
    if (!node || !damagedWorld || code != kNodeSlidAgainst) return;
    if (ProjectileKind != 1 && ProjectileKind != 2) return;
    if (std::find(hitNodes.begin(), hitNodes.end(), node) == hitNodes.end()) {
        hitNodes.push_back(node);
    }
}

void DestroyHitDamageables() {
    // What the destruction reaches may collide in turn: take the list before walking it.
    std::vector<SceneNode*> nodes;
    nodes.swap(hitNodes);
    for (SceneNode* node : nodes) {
        SceneNode* damaged = DamagedVersion(node);
        // A node hidden by an earlier destruction is skipped, so it does not blast again.
        if (!IsNodeVisible(node) || !damaged || !TheDocument) continue;
        TheDocument->DestroyDamageable(node);
        HideNode(node, true);
        ShowNode(damaged, true);
    }
}

void CKelDoc::InstallDamageables() {
    // This must come before the loop, since DamagedVersion searches the world set here. A node
    // whose damaged version is missing still gets the callback, but DestroyHitDamageables passes
    // over it.
    SetDamagedWorld(world_);
    for (SceneNode* node = FirstSceneNode(world_); node; node = NextSceneNode(node)) {
        if (!GetNodeProperty(node, "damaged")) continue;
        SetNodeCallback(node, OnDamagedHit);
        if (SceneNode* damaged = DamagedVersion(node)) HideNode(damaged, true);
    }
}

void CKelDoc::BuildDamageableList() {
    for (SceneNode* node = FirstSceneNode(world_); node; node = NextSceneNode(node)) {
        if (GetNodeProperty(node, "damaged")) {
            // Inserting at the front leaves the list in the reverse of node order.
            damageables_.insert(damageables_.begin(), MeasureDamageable(node));
        }
    }
}

void CKelDoc::DestroyDamageable(SceneNode* node) {
    const auto found = std::find_if(damageables_.begin(), damageables_.end(),
                                    [node](const DamageableEntry& e) { return e.node == node; });
    DamageableEntry entry;
    if (found != damageables_.end()) {
        // Copied out first, because erase invalidates the iterator. A node not in the list is
        // measured on the spot instead.
        entry = *found;
        damageables_.erase(found);
    } else {
        entry = MeasureDamageable(node);
    }
    const float x = entry.centreX, y = entry.referenceHeight, z = entry.centreZ;
    // Twice the node's height: one 4 units tall gives a radius of 8.
    const float radius = 2.0f * (entry.maxY - entry.minY);
    ApplyBlast(x, y, z, radius);
    for (int32_t i = 0; i < kDebrisParts; ++i) {
        // Dividing by kRandMax + 1 keeps the index below debrisCount_: with 5 models the highest
        // draw gives 4. The lifetime divides by kRandMax itself, so it runs from 1200 to 1500
        // inclusive.
        const int32_t index = Rand() * debrisCount_ / (kRandMax + 1);
        const int32_t life = 1200 + Rand() * 300 / kRandMax;
        Added(new (std::nothrow)
                  FallingPart(0, NextObjectId(), x, y, z, DebrisModel(index), life, -1.0f),
              "FATAL: Error creating new object (FallingPart). Possibly not enough memory for "
              "that.");
    }
}

CGameObject* CKelDoc::CreateFallingPart(uint32_t owner, float x, float y, float z,
                                        ObjectDefinition* definition, bool fast) {
    if (!definition) return nullptr;
    float speed = -1.0f;
    // A fast part keeps the -1 that the debris of DestroyDamageable also passes; a slow one gets
    // 60 plus a random multiple of 37.5.
    if (!fast) speed = 60.0f + 37.5f * RandomUnit();
    return Added(new (std::nothrow)
                     FallingPart(owner, NextObjectId(), x, y, z, definition, 0, speed),
                 "FATAL: Error creating new object (FallingPart). Possibly not enough memory for "
                 "that.");
}
