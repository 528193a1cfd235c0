// Scene nodes: named parts of the world that own groups of its polygons and move them as a whole,
// in a hierarchy of local and world matrices, with slide and swing motions advanced by the world
// clock.
#pragma once

#include <cstdint>

#include "engine/property_list.h"
#include "engine/vector.h"

struct SceneNode;
struct WorldModel;
struct WorldPolygon;

enum MotionKind : int32_t {
    kMotionNone = 0,
    kMotionSlide = 1,
    kMotionSwing = 2,  // a negative kind is the same motion stopped
};

// The codes of a node's callback.
enum SceneNodeEvent : int32_t {
    kNodeMotionEnded = 1,
    kNodeSlidAgainst = 2,
    kNodeTriggerTouched = 3,
};

using SceneNodeCallback = void (*)(SceneNode* node, int32_t code);

// The polygon array grows by this many entries.
constexpr int32_t kNodePolygonGrowth = 10;
// Hierarchies deeper than this are refused by the reader and by SetNodeParent: their matrices
// are rebuilt recursively.
constexpr int32_t kMaxSceneDepth = 64;

struct SceneNode {
    PropertyList properties;
    char* name;
    WorldModel* world;
    SceneNode* previous;  // in the world's list
    SceneNode* next;
    SceneNode* parent;
    SceneNode* siblingPrevious;
    SceneNode* siblingNext;
    SceneNode* firstChild;
    SceneNode* lastChild;
    int32_t polygonCount;
    int32_t polygonCapacity;
    WorldPolygon** polygons;
    float baseMatrix[16];
    float motionMatrix[16];  // the displacement of the current motion
    float worldMatrix[16];   // base x motion x parent's world
    SceneNode* movingNext;   // in the world's list of running motions
    SceneNode* movingPrevious;
    int32_t motionKind;  // MotionKind
    float parameter;     // 0..1
    float speed;         // parameter units per second
    Vec3 axis;           // slide: the displacement at parameter 1; swing: the axis
    float angle;         // swing at parameter 1, radians; 0 turns fully and repeats
    Vec3 pivot;
    int32_t visible;
    int32_t valid;  // 1 while the world matrix is up to date
    SceneNodeCallback callback;
    int32_t callbackStamp;  // PassStamp of the collision query that last called back
};

// Advances every running motion and every instance's track mover by ms x 0.001 seconds;
// nothing for 0 or less.
void AdvanceWorld(WorldModel* world, int32_t milliseconds);
// Rebuilds every invalid node from its highest invalid ancestor and re-inserts its polygons.
void UpdateNodeTransforms(WorldModel* world);
void RebuildNodeTransform(SceneNode* node);
void InvalidateNode(SceneNode* node);
// Re-parents the node; with keepPlace the node keeps its world placement through its base
// matrix, otherwise the base matrix becomes identity. A parent that is the node, one of its
// descendants, or one that would make the hierarchy deeper than kMaxSceneDepth is refused (false).
bool SetNodeParent(SceneNode* node, SceneNode* parent, bool keepPlace);
// The first node of the world's list with exactly that name.
SceneNode* FindSceneNode(const WorldModel* world, const char* name);

void StopMotion(SceneNode* node);
void StartMotion(SceneNode* node);
void SetMotionState(SceneNode* node, float parameter, float speed);
void SetSwingMotion(SceneNode* node, float pivotX, float pivotY, float pivotZ, float axisX,
                    float axisY, float axisZ, float angle, float speed, float parameter);
void SetSlideMotion(SceneNode* node, float x, float y, float z, float speed, float parameter);

void HideNode(SceneNode* node, bool withChildren);
void ShowNode(SceneNode* node, bool withChildren);
int32_t IsNodeVisible(const SceneNode* node);

// Gives its polygons back to the world, detaches its children and itself, unlinks and frees it.
void DeleteSceneNode(SceneNode* node);
SceneNode* FirstSceneNode(const WorldModel* world);
SceneNode* NextSceneNode(const SceneNode* node);
const char* GetNodeProperty(const SceneNode* node, const char* name);
// The first polygon of the node's array, null when it owns none (or for no node).
WorldPolygon* FirstNodePolygon(const SceneNode* node);
// The next polygon of its owner's array; for an unowned polygon the next of the world's list.
WorldPolygon* NextNodePolygon(const WorldPolygon* polygon);
void SetNodeCallback(SceneNode* node, SceneNodeCallback callback);

// Adds the polygon to the node's array (grown by 10 entries when full); false when it cannot grow.
bool AppendNodePolygon(SceneNode* node, WorldPolygon* polygon, bool registered);
// The packed reader of a node inside the world section.
bool ReadSceneNode(SceneNode* node);
