/*
 * Links, moves, shows, loads and deletes scene nodes, the tree of coordinate frames that carry
 * polygons. Changes of motion, parent or visibility do not compute world matrices; they mark the
 * node and its subtree invalid. UpdateNodeTransforms then rebuilds invalid nodes from the top down
 * and puts their polygons back into the BSP, so it has to run before the new places are used. An
 * invalid node has only invalid descendants, and both marking and rebuilding depend on that.
 * AdvanceWorld steps the world's list of running nodes, which StartMotion joins and StopMotion
 * leaves.
 */
#include "engine/scene_node.h"

#include <cmath>
#include <cstring>
#include <numbers>

#include "engine/bsp.h"
#include "engine/fragment.h"
#include "engine/load_error.h"
#include "engine/matrix.h"
#include "engine/memory_pool.h"
#include "engine/name_hash.h"
#include "engine/object_instance.h"
#include "engine/packed_stream.h"
#include "engine/polygon.h"
#include "engine/world_model.h"

namespace {

bool ReadNodeLink(SceneNode*& field) {
    field = nullptr;
    return ReadReference<SceneNode, ReadSceneNode>(field) &&
           CheckWorldLink(field, WorldRecord::kSceneNode);
}

// The sign of motionKind holds the state and its magnitude the kind: positive is running, negative
// is stopped with its kind remembered, zero is no motion.
int32_t Running(const SceneNode* node) {
    return node->motionKind > 0;
}

// The next node of a depth-first walk of top's subtree (top excluded), or null at its end.
SceneNode* NextInSubtree(SceneNode* node, const SceneNode* top) {
    if (node->firstChild) return node->firstChild;
    // Without children the walk climbs until an ancestor has a next sibling. Stopping at top keeps
    // it from running on into top's own siblings, so node has to lie within top's subtree.
    while (node != top) {
        if (node->siblingNext) return node->siblingNext;
        node = node->parent;
    }
    return nullptr;
}

int32_t Depth(const SceneNode* node) {
    int32_t depth = 0;
    // The bound ends the climb at kMaxSceneDepth + 1 even if the parent links form a ring.
    for (const SceneNode* p = node->parent; p && depth <= kMaxSceneDepth; p = p->parent)
        ++depth;
    return depth;
}

// Levels below the node: 0 for a node without children.
int32_t Height(SceneNode* node) {
    int32_t height = 0;
    // Depths count from the root of the tree, so the node's own is subtracted: a node at depth 3
    // whose deepest descendant is at depth 5 has height 2.
    const int32_t base = Depth(node);
    for (SceneNode* n = NextInSubtree(node, node); n; n = NextInSubtree(n, node)) {
        const int32_t depth = Depth(n) - base;
        if (depth > height) height = depth;
    }
    return height;
}

void SetVisible(SceneNode* node, int32_t visible) {
    // The values are compared directly, so visible has to be exactly 0 or 1. An unchanged value
    // leaves the node valid and saves a rebuild.
    if (node->visible == visible) return;
    node->visible = visible;
    InvalidateNode(node);
}

void SetVisibility(SceneNode* node, bool withChildren, int32_t visible) {
    if (!node) return;
    SetVisible(node, visible);
    if (!withChildren) return;
    for (SceneNode* n = NextInSubtree(node, node); n; n = NextInSubtree(n, node)) {
        SetVisible(n, visible);
    }
}

// Both neighbours, or the parent's first and last child where there is none, are joined around the
// node. Its own links are cleared so that LinkToParent can append it elsewhere.
void UnlinkFromParent(SceneNode* node) {
    SceneNode* parent = node->parent;
    if (!parent) return;
    (node->siblingPrevious ? node->siblingPrevious->siblingNext : parent->firstChild) =
        node->siblingNext;
    (node->siblingNext ? node->siblingNext->siblingPrevious : parent->lastChild) =
        node->siblingPrevious;
    node->parent = node->siblingPrevious = node->siblingNext = nullptr;
}

void LinkToParent(SceneNode* node, SceneNode* parent) {
    node->parent = parent;
    if (!parent) return;
    node->siblingPrevious = parent->lastChild;
    node->siblingNext = nullptr;
    (parent->lastChild ? parent->lastChild->siblingNext : parent->firstChild) = node;
    parent->lastChild = node;
}

// Overwrites the current matrix, so the caller has to push it first. Using the magnitude of the
// kind lets a stopped node keep the pose of its parameter. Without a motion the stored motion
// matrix stays as it was.
void BuildMotionMatrix(SceneNode* node) {
    const int32_t kind = node->motionKind < 0 ? -node->motionKind : node->motionKind;
    if (kind == kMotionSlide) {
        // The axis is the whole displacement, not a direction: axis (0, 0, 64) at parameter 0.5
        // shifts the node by 32 along z.
        MatrixIdentity();
        MatrixTranslate(node->axis.x * node->parameter, node->axis.y * node->parameter,
                        node->axis.z * node->parameter);
    } else if (kind == kMotionSwing) {
        // An angle of 0 stands for a full turn, so parameter 0.25 then gives a quarter turn. The
        // pivot is moved to the origin before the rotation and back after it, so that the pivot
        // itself stays in place.
        const float turn = node->angle == 0 ? 2 * std::numbers::pi_v<float> : node->angle;
        MatrixIdentity();
        MatrixTranslate(-node->pivot.x, -node->pivot.y, -node->pivot.z);
        MatrixRotateAxis(node->axis.x, node->axis.y, node->axis.z, turn * node->parameter);
        MatrixTranslate(node->pivot.x, node->pivot.y, node->pivot.z);
    } else {
        return;
    }
    MatrixStore(node->motionMatrix);
}

}  // namespace

void AdvanceWorld(WorldModel* world, int32_t milliseconds) {
    if (!world || milliseconds <= 0) return;
    const float t = static_cast<float>(milliseconds) * 0.001f;
    for (SceneNode* node = world->moving; node;) {
        // Taken before the step, because StopMotion clears the node's list links.
        SceneNode* following = node->movingNext;
        // A callback may have stopped a node further down the list.
        if (!Running(node)) {
            node = following;
            continue;
        }
        // Speed is in parameter units per second: 500 ms at speed 0.5 add 0.25.
        node->parameter += t * node->speed;
        // A full-turn swing wraps and does not end by itself: 1.1 becomes 0.1 and -0.1 becomes
        // 0.9.
        if (node->motionKind == kMotionSwing && node->angle == 0) {
            node->parameter -= std::floor(node->parameter);
            InvalidateNode(node);
        } else {
            // Clamping yields exactly 0 or 1 at the ends, so the equality tests below hold: 0.9 +
            // 0.25 becomes 1. The sign of the speed is tested too, so that a node just leaving an
            // end does not count as finished.
            node->parameter = std::fmin(std::fmax(node->parameter, 0.0f), 1.0f);
            InvalidateNode(node);
            if ((node->parameter == 0 && node->speed < 0) ||
                (node->parameter == 1 && node->speed > 0)) {
                // Stopped before the callback, so that the callback can start the node again.
                // StartMotion puts it at the head of the list, behind this walk, so its next step
                // comes with the next call.
                StopMotion(node);
                if (node->callback) node->callback(node, kNodeMotionEnded);
            }
        }
        node = following;
    }
    for (ObjectInstance* instance = world->firstInstance; instance; instance = instance->next) {
        StepTrackMover(instance, t);
    }
}

void UpdateNodeTransforms(WorldModel* world) {
    if (!world) return;
    // This pass takes out the fragments of all invalid nodes before the next one inserts any
    // polygon, so no insertion meets fragments from an old pose of these nodes.
    for (SceneNode* node = world->firstNode; node; node = node->next) {
        if (node->valid) continue;
        for (int32_t i = 0; i < node->polygonCount; ++i) {
            DeletePolygonFragments(node->polygons[i], true);
        }
    }
    for (SceneNode* node = world->firstNode; node; node = node->next) {
        if (node->valid) continue;
        // A world matrix needs its parent's to be current, so the rebuild starts at the highest
        // invalid node of the unbroken chain above. It marks that whole subtree valid, and the
        // outer loop then skips those nodes.
        SceneNode* top = node;
        while (top->parent && !top->parent->valid)
            top = top->parent;
        RebuildNodeTransform(top);
    }
}

// The parent has to be valid already, since its stored world matrix is used as it is.
void RebuildNodeTransform(SceneNode* node) {
    if (!node) return;
    MatrixPush();
    BuildMotionMatrix(node);
    // The order counts: the motion acts in the parent's coordinates, after the base. Without
    // rotations, a base shift of 10, a slide of 32 and a parent shift of 100 along one axis add up
    // to 142.
    MatrixLoad(node->baseMatrix);
    MatrixMultiply(node->motionMatrix);
    if (node->parent) MatrixMultiply(node->parent->worldMatrix);
    MatrixStore(node->worldMatrix);
    MatrixPop();
    BspNode* root = node->world ? node->world->root : nullptr;
    for (int32_t i = 0; i < node->polygonCount; ++i) {
        // The plane has to follow the new matrix before the polygon is inserted by it.
        UpdatePolygonPlane(node->polygons[i]);
        InsertPolygon(root, node->polygons[i]);
    }
    for (SceneNode* child = node->firstChild; child; child = child->siblingNext) {
        RebuildNodeTransform(child);
    }
    node->valid = 1;
}

void InvalidateNode(SceneNode* node) {
    // An invalid node's subtree is already invalid, so the descent can stop here.
    if (!node || !node->valid) return;
    node->valid = 0;
    for (SceneNode* child = node->firstChild; child; child = child->siblingNext) {
        InvalidateNode(child);
    }
}

bool SetNodeParent(SceneNode* node, SceneNode* parent, bool keepPlace) {
    if (!node) return false;
    if (parent && parent != node->parent) {
        // Climbing from the new parent finds the node itself if the link would close a ring; this
        // also refuses a node as its own parent. Both refusals come before anything is changed.
        for (const SceneNode* p = parent; p; p = p->parent) {
            if (p == node) return false;
        }
        // This sum is the depth of the deepest descendant after the move: a parent at depth 3 and
        // a node of height 2 give 3 + 1 + 2 = 6.
        if (Depth(parent) + 1 + Height(node) > kMaxSceneDepth) return false;
    }
    if (!keepPlace) {
        SetIdentity(node->baseMatrix);
    } else if (parent) {
        // world = base x motion x parent's world, so the base that keeps the node's place is
        // its world matrix times the inverse of the parent's.
        MatrixPush();
        MatrixLoad(parent->worldMatrix);
        MatrixInvert();
        float inverse[16];
        MatrixStore(inverse);
        MatrixLoad(node->worldMatrix);
        MatrixMultiply(inverse);
        MatrixStore(node->baseMatrix);
        MatrixPop();
    } else {
        std::memcpy(node->baseMatrix, node->worldMatrix, sizeof node->baseMatrix);
    }
    // Keeping the same parent changes only the base matrix and leaves the order of the siblings
    // alone.
    if (parent != node->parent) {
        UnlinkFromParent(node);
        LinkToParent(node, parent);
    }
    InvalidateNode(node);
    return true;
}

SceneNode* FindSceneNode(const WorldModel* world, const char* name) {
    if (!world || !name) return nullptr;
    for (SceneNode* node = world->firstNode; node; node = node->next) {
        if (node->name && std::strcmp(node->name, name) == 0) return node;
    }
    return nullptr;
}

void StopMotion(SceneNode* node) {
    // A node that is not running is left alone, so a second call cannot turn the sign back to
    // running.
    if (!node || !Running(node)) return;
    if (WorldModel* world = node->world) {
        (node->movingPrevious ? node->movingPrevious->movingNext : world->moving) =
            node->movingNext;
        if (node->movingNext) node->movingNext->movingPrevious = node->movingPrevious;
    }
    node->movingPrevious = node->movingNext = nullptr;
    node->motionKind = -node->motionKind;
}

void StartMotion(SceneNode* node) {
    // Only a stopped motion can start; a running node would otherwise be linked into the list
    // twice.
    if (!node || node->motionKind >= 0 || !node->world) return;
    node->motionKind = -node->motionKind;
    WorldModel* world = node->world;
    node->movingPrevious = nullptr;
    node->movingNext = world->moving;
    if (world->moving) world->moving->movingPrevious = node;
    world->moving = node;
}

// Leaves the motion stopped even if it was running, so StartMotion has to follow for it to go on.
// The parameter is not clamped here.
void SetMotionState(SceneNode* node, float parameter, float speed) {
    if (!node || node->motionKind == kMotionNone) return;
    node->parameter = parameter;
    node->speed = speed;
    InvalidateNode(node);
    StopMotion(node);
}

void SetSwingMotion(SceneNode* node, float pivotX, float pivotY, float pivotZ, float axisX,
                    float axisY, float axisZ, float angle, float speed, float parameter) {
    if (!node) return;
    // Has to come before the kind is overwritten: with a negative kind StopMotion would return
    // early and leave the node in the running list.
    StopMotion(node);
    node->pivot = {pivotX, pivotY, pivotZ};
    node->axis = {axisX, axisY, axisZ};
    node->angle = angle;
    node->speed = speed;
    node->parameter = parameter;
    node->motionKind = -kMotionSwing;
    InvalidateNode(node);
}

void SetSlideMotion(SceneNode* node, float x, float y, float z, float speed, float parameter) {
    if (!node) return;
    StopMotion(node);
    node->axis = {x, y, z};
    node->speed = speed;
    node->parameter = parameter;
    node->motionKind = -kMotionSlide;
    InvalidateNode(node);
}

void HideNode(SceneNode* node, bool withChildren) {
    SetVisibility(node, withChildren, 0);
}

void ShowNode(SceneNode* node, bool withChildren) {
    SetVisibility(node, withChildren, 1);
}

int32_t IsNodeVisible(const SceneNode* node) {
    return node && node->visible ? 1 : 0;
}

// The node's polygons outlive it. They lose their owner, and their local coordinates then count as
// world coordinates.
void DeleteSceneNode(SceneNode* node) {
    if (!node) return;
    StopMotion(node);
    FreePropertyList(node->properties);
    BspNode* root = node->world ? node->world->root : nullptr;
    for (int32_t i = 0; i < node->polygonCount; ++i) {
        WorldPolygon* polygon = node->polygons[i];
        // The owner is cleared directly because SetPolygonOwner would shift entries of the array
        // being walked.
        polygon->owner = nullptr;
        polygon->ownerIndex = 0;
        UpdatePolygonPlane(polygon);
        InsertPolygon(root, polygon);
    }
    // Each call takes the first child off the list, so the loop ends. The children become roots
    // with an identity base rather than keeping their place.
    while (node->firstChild)
        SetNodeParent(node->firstChild, nullptr, false);
    SetNodeParent(node, nullptr, false);
    if (WorldModel* world = node->world) {
        (node->previous ? node->previous->next : world->firstNode) = node->next;
        (node->next ? node->next->previous : world->lastNode) = node->previous;
    }
    // The size is that of the capacity, not of the count, since the array was allocated with room
    // to grow.
    PoolFree(node->polygons, node->polygonCapacity * static_cast<int32_t>(sizeof(WorldPolygon*)));
    if (node->name) PoolFree(node->name, static_cast<int32_t>(std::strlen(node->name)) + 1);
    PoolFreeRecord(node);
}

SceneNode* FirstSceneNode(const WorldModel* world) {
    return world ? world->firstNode : nullptr;
}

SceneNode* NextSceneNode(const SceneNode* node) {
    return node ? node->next : nullptr;
}

const char* GetNodeProperty(const SceneNode* node, const char* name) {
    if (!node || !name) return nullptr;
    const auto key = static_cast<int32_t>(HashName(name));
    // Parent nodes are not asked; the search goes from the node straight to its world.
    if (const char* value = FindProperty(node->properties, key)) return value;
    if (node->world) {
        if (const char* value = FindProperty(node->world->properties, key)) return value;
    }
    return FindProperty(GlobalProperties, key);
}

WorldPolygon* FirstNodePolygon(const SceneNode* node) {
    return node && node->polygonCount > 0 ? node->polygons[0] : nullptr;
}

WorldPolygon* NextNodePolygon(const WorldPolygon* polygon) {
    if (!polygon) return nullptr;
    const SceneNode* owner = polygon->owner;
    // A polygon without an owner is followed by its neighbour in the world's list instead.
    if (!owner) return polygon->next;
    const int32_t next = polygon->ownerIndex + 1;
    return next < owner->polygonCount ? owner->polygons[next] : nullptr;
}

void SetNodeCallback(SceneNode* node, SceneNodeCallback callback) {
    if (node) node->callback = callback;
}

// Does not take the polygon from an earlier owner; SetPolygonOwner does that first. The registered
// flag has to match the way the present array was allocated. On failure the node and the polygon
// are unchanged.
bool AppendNodePolygon(SceneNode* node, WorldPolygon* polygon, bool registered) {
    if (node->polygonCount == node->polygonCapacity) {
        const auto entry = static_cast<int32_t>(sizeof(WorldPolygon*));
        // Keeps the byte size of the grown array within int32_t.
        if (node->polygonCapacity > INT32_MAX / entry - kNodePolygonGrowth) return false;
        const int32_t capacity = node->polygonCapacity + kNodePolygonGrowth;
        void* grown = registered ? AllocRegistered(capacity * entry) : PoolAlloc(capacity * entry);
        if (!grown) return false;
        if (node->polygonCount > 0) {
            std::memcpy(grown, node->polygons, static_cast<size_t>(node->polygonCount) * entry);
        }
        if (registered) {
            FreeRegistered(node->polygons, node->polygonCapacity * entry);
        } else {
            PoolFree(node->polygons, node->polygonCapacity * entry);
        }
        node->polygons = static_cast<WorldPolygon**>(grown);
        node->polygonCapacity = capacity;
    }
    polygon->owner = node;
    polygon->ownerIndex = node->polygonCount;
    node->polygons[node->polygonCount++] = polygon;
    return true;
}

bool ReadSceneNode(SceneNode* node) {
    // Clearing also sets valid to 0, so the first UpdateNodeTransforms computes the world matrix
    // and inserts the polygons.
    std::memset(node, 0, sizeof(SceneNode));
    NoteWorldRecord(node, WorldRecord::kSceneNode);
    SetLoadRecord("scene node");
    SetIdentity(node->baseMatrix);
    // The fields are read in stream order, and the first failure ends the chain.
    if (!ReadPropertyList(node->properties) || !ReadString(&node->name) ||
        !ReadWorldLink(node->world) || !ReadNodeLink(node->previous) || !ReadNodeLink(node->next) ||
        !ReadNodeLink(node->parent) || !ReadNodeLink(node->siblingPrevious) ||
        !ReadNodeLink(node->siblingNext) || !ReadNodeLink(node->firstChild) ||
        !ReadNodeLink(node->lastChild) || !ReadNodeLink(node->movingPrevious) ||
        !ReadNodeLink(node->movingNext) || !ReadInt(&node->motionKind)) {
        return false;
    }
    if (node->motionKind < -kMotionSwing || node->motionKind > kMotionSwing) {
        return LoadRefused("motion kind", 4, "%d is outside -%d..%d", node->motionKind,
                           kMotionSwing, kMotionSwing);
    }
    if (!ReadFiniteFloat(&node->speed, "speed") ||
        !ReadFiniteFloat(&node->parameter, "parameter") ||
        !ReadFiniteVector(&node->axis.x, &node->axis.y, &node->axis.z, "axis") ||
        !ReadFiniteVector(&node->pivot.x, &node->pivot.y, &node->pivot.z, "pivot") ||
        !ReadFiniteFloat(&node->angle, "angle") ||
        !ReadFiniteFloats(node->motionMatrix, 16, "motion matrix") ||
        !ReadFiniteFloats(node->worldMatrix, 16, "world matrix") || !ReadInt(&node->visible)) {
        return false;
    }
    // Reduced to 0 or 1 because SetVisible compares values for equality.
    node->visible = node->visible != 0;
    return true;
}
