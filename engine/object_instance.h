// Object and mesh instances: an ObjectDefinition placed in a world, with one MeshInstance per
// mesh holding that mesh's world matrix at the instance's animation time and its faces sorted
// against the BSP, and an instance's travel along its definition's track graph.
#pragma once

#include <cstdint>

#include "engine/property_list.h"

struct BspNode;
struct Mesh;
struct ObjectDefinition;
struct RotationKey;
struct SceneNode;
struct TrackEdge;
struct WorldModel;
struct MeshInstance;
struct BspAttachment;
struct AttachmentBlock;

constexpr int32_t kInstanceNameLength = 20;
constexpr int32_t kTrackRequestSlots = 16;
// Spanning faces beyond this many in one AttachToBsp are dropped.
constexpr int32_t kMaxSpanningFaces = 1000;
// A mover crosses at most this many track nodes in one step; the rest of the time is dropped, so
// that a graph it cannot leave (a backward mover on edges it can only take forward) ends the
// step.
constexpr int32_t kMaxTrackNodesPerStep = 1000;

struct ObjectInstance;

// Called by collision with the instance and code 2.
using InstanceCallback = void (*)(ObjectInstance* instance, int32_t code);

// Aligned to a cache line, so that the fields the slide queries read lie in its first line.
struct alignas(64) ObjectInstance {
    PropertyList properties;
    WorldModel* world;
    ObjectDefinition* definition;  // one reference held
    ObjectInstance* previous;
    // The link, position and collision radius together: every slide query walks all the
    // instances reading only these.
    ObjectInstance* next;
    float x, y, z;
    float collisionRadius;
    MeshInstance* firstMesh;
    MeshInstance* lastMesh;
    float angleX, angleY, angleZ;
    float matrix[16];
    float time;  // the animation time at which the keys are sampled
    TrackEdge* edge;
    int32_t direction;  // 1 forward along the edge, anything else backward
    int32_t dirty;      // 1 when the matrix must be rebuilt from position and angles
    int32_t requestCount;
    int32_t requestWrite;
    int32_t requestEdges[kTrackRequestSlots];
    int32_t requestDirections[kTrackRequestSlots];
    float distance;  // seconds travelled along the edge
    int32_t trackBits;
    InstanceCallback callback;
    int32_t matrixSetDirectly;
    char name[kInstanceNameLength + 1];  // always NUL-terminated
    float light;                         // 0 or more replaces the renderer's model lighting
    int32_t drawn;
    int32_t shown;
    SceneNode* carrier;  // whose world matrix also carries the instance
};

struct MeshInstance {
    PropertyList properties;
    Mesh* mesh;
    MeshInstance* parent;
    MeshInstance* siblingNext;
    MeshInstance* siblingPrevious;
    MeshInstance* firstChild;
    MeshInstance* lastChild;
    float worldMatrix[16];
    float localMatrix[16];  // with the local translation, the placement while not keyframed
    float localX, localY, localZ;
    WorldModel* world;
    MeshInstance* worldPrevious;
    MeshInstance* worldNext;
    ObjectInstance* owner;
    MeshInstance* ownerPrevious;
    MeshInstance* ownerNext;
    BspAttachment* firstAttachment;
    BspAttachment* lastAttachment;
    // The instance's attachments are taken one after another from its own block and given back
    // all together when the last of them goes: a frame re-attaches every moving instance, and
    // its attachments then lie side by side instead of all over the pool.
    AttachmentBlock* attachmentBlock;
    float sphereX, sphereY, sphereZ;  // the mesh's sphere centre in world space
    // Per vertex of the mesh: the instance of the mesh the vertex stands for, or null.
    MeshInstance** vertexInstances;
    int32_t keyframed;  // 1: placed by the mesh's keys
    // Whether the world sphere lies inside the view's frustum, set by the renderer once a frame
    // before its walk, which asks at every node the instance is attached to.
    int32_t inFrustum;
};

struct BspAttachment {
    // First the fields that the walks along a node's list read, so that they share a cache line.
    BspAttachment* nodeNext;  // in the node's list
    MeshInstance* meshInstance;
    // Set by the renderer once it has attached the front or back part to the node's child.
    int32_t refinedFront;
    int32_t refinedBack;
    BspAttachment* nodePrevious;
    BspAttachment* previous;  // in the mesh instance's list
    BspAttachment* next;
    BspNode* node;
    int32_t faceCount;  // the length of the face array
    int32_t frontCount;
    int32_t backCount;
    int32_t spanningCount;
    // Face numbers: the front faces, then the spanning faces, then the back faces; they may be
    // the parent attachment's.
    const int32_t* faces;
};

// A new instance at the end of the world's list, or null when memory runs out.
ObjectInstance* CreateInstance(WorldModel* world, ObjectDefinition* definition, float x, float y,
                               float z, float angleX, float angleY, float angleZ, float time);
// Frees properties and mesh instances, unlinks the instance and releases its definition.
void DeleteInstance(ObjectInstance* instance);
ObjectInstance* FirstInstance(const WorldModel* world);

void PlaceInstance(ObjectInstance* instance, float x, float y, float z, float angleX, float angleY,
                   float angleZ, float time);
void SetInstanceMatrix(ObjectInstance* instance, const float* matrix, float time);
void UpdateInstanceMatrix(ObjectInstance* instance);
void StepTrackMover(ObjectInstance* instance, float seconds);

MeshInstance* CreateMeshInstance(WorldModel* world, Mesh* mesh, MeshInstance* parent,
                                 ObjectInstance* owner);
void DeleteMeshInstance(MeshInstance* meshInstance);
void SetMeshInstanceParent(MeshInstance* meshInstance, MeshInstance* parent);
void SetMeshInstanceOwner(MeshInstance* meshInstance, ObjectInstance* owner);
// False while the renderer draws models with a depth buffer, which needs no attachments: the
// mesh instances updated meanwhile then lose their old ones and get no new one.
extern bool AttachMeshInstancesToBsp;
// World matrix, world sphere and attachment at the BSP root of the mesh instance and its
// subtree; the caller's current matrix is kept.
void UpdateMeshInstance(MeshInstance* meshInstance, float time);

// Sorts the faces (all of them, or the parent attachment's on the side 1 or -1) against the
// node's plane; the new attachment, or null when there are no faces for the side or memory runs
// out.
BspAttachment* AttachToBsp(MeshInstance* meshInstance, BspNode* node, const BspAttachment* parent,
                           int32_t side);
// Unlinks the attachment; its memory is used again once its mesh instance has none left.
void DeleteBspAttachment(BspAttachment* attachment);

// 1 - |x|.
float KeyWeight(const RotationKey* key, float x);

// For the world reader, after the world's first and last instance references: true when they
// and every instance's links form one list of all the instances read for the world being read.
// (A packed back reference may name any record of the section.)
bool CheckReadInstances(const WorldModel* world);
// The packed reader of an instance inside the world section: properties, world (the world being
// read), previous and next, the definition's id (the definition must be loaded), position,
// angles, animation time and name; then the mesh instances are made as by CreateInstance.
bool ReadObjectInstance(ObjectInstance* instance);
