// Object definitions: the 3D models of the "OBJECTS" section, each a hierarchy of meshes with
// faces, per-face textures and keyframes, an optional track graph along which placed copies
// travel, and a bounding box. All definitions live in one list and are found by file name.
#pragma once

#include <cstdint>

#include "engine/name_hash.h"
#include "engine/property_list.h"

struct Texture;
struct Mesh;
struct MeshInstance;
struct TrackEdge;

constexpr int32_t kDefinitionNameLength = 20;

// What the renderer's fixed buffers hold for one mesh; a mesh beyond them is refused at load so
// that no frame can overrun them: 5000 buffered polygons and 100000 stored values (a face takes
// 1 + 5 per vertex at most), 2000 cached vertices, and faces of at most 56 vertices, which grow
// by at most one vertex for each of the 44 clip planes and so stay within a 100-vertex face.
constexpr int32_t kModelPolygonCapacity = 5000;
constexpr int32_t kModelValueCapacity = 100000;
constexpr int32_t kModelVertexCapacity = 2000;
constexpr int32_t kModelFaceVertexLimit = 56;
// Mesh hierarchies deeper than this are refused: their transforms are built recursively.
constexpr int32_t kMaxMeshDepth = 32;

struct RotationKey {
    float matrix[16];                  // the mesh's rotation at this key
    float axisX, axisY, axisZ, angle;  // the turn from the previous key to this one
    float spline[4];                   // kept, not used
    float time;
    RotationKey* previous;
    RotationKey* next;
    Mesh* mesh;
};

struct PositionKey {
    float x, y, z;
    float spline[4];  // kept, not used
    float time;
    PositionKey* previous;
    PositionKey* next;
    Mesh* mesh;
};

struct ObjectDefinition;

struct Mesh {
    PropertyList properties;
    int32_t fileValue;
    char name[kDefinitionNameLength + 1];  // always NUL-terminated
    int32_t secondFileValue;
    char secondName[kDefinitionNameLength + 1];
    float sphereX, sphereY, sphereZ, radius;
    int32_t vertexCount;
    int32_t faceCount;
    float* x;
    float* y;
    float* z;
    float* nx;
    float* ny;
    float* nz;
    // Texture coordinates in 16.16 repeats: 65536 spans the texture once.
    int32_t* u;
    int32_t* v;
    // Each face's list within the index block: an int32 count (negative for a double-sided
    // face) and that many vertex indices, all checked against the vertex count at load.
    int32_t** faces;
    int32_t* indexLists;
    int32_t indexBytes;
    float* a;
    float* b;
    float* c;
    float* d;
    Texture** textures;  // one reference held for each non-null entry
    float* faceRadius;
    RotationKey* firstRotationKey;
    RotationKey* lastRotationKey;
    PositionKey* firstPositionKey;
    PositionKey* lastPositionKey;
    Mesh* previous;
    Mesh* next;
    ObjectDefinition* definition;
    Mesh* parent;
    Mesh* firstChild;
    Mesh* lastChild;
    Mesh* siblingPrevious;
    Mesh* siblingNext;
    MeshInstance* working;  // the instance being built for this mesh
    // Per vertex: -1 for an own vertex, else the vertex of vertexMeshes[i] it stands for.
    int32_t* sourceIndex;
    Mesh** vertexMeshes;
    // Measured when the mesh is read, so that a plane clear of the whole mesh sorts its faces
    // without visiting them: every vertex lies within reach of the centre and has
    // |x| + |y| + |z| of at most extent. reachMeasured is 1 only when, besides, all coordinates
    // are finite and every face's radius is 0 or more.
    double reachCentreX, reachCentreY, reachCentreZ;
    double reach;
    double extent;
    int32_t reachMeasured;
};

struct TrackNode {
    int32_t fileValue;
    TrackEdge* firstIncoming;
    TrackEdge* lastIncoming;
    TrackEdge* firstOutgoing;
    TrackEdge* lastOutgoing;
    int32_t secondFileValue;
    ObjectDefinition* definition;
    TrackNode* previous;
    TrackNode* next;
};

struct TrackEdge {
    int32_t id;
    TrackNode* start;
    TrackNode* end;
    float startValue, endValue;  // the animation time at either end
    float length;                // seconds of travel, positive
    float velocityX, velocityY, velocityZ;
    float angularX, angularY, angularZ;
    int32_t fileValue;
    int32_t mask;
    int32_t pattern;
    TrackEdge* outgoingPrevious;
    TrackEdge* outgoingNext;
    TrackEdge* incomingPrevious;
    TrackEdge* incomingNext;
};

struct ObjectDefinition {
    PropertyList properties;
    char name[kDefinitionNameLength + 1];  // always NUL-terminated
    int32_t id;                            // NameHash of the file name, as stored
    Mesh* firstMesh;
    Mesh* lastMesh;
    ObjectDefinition* previous;
    ObjectDefinition* next;
    TrackNode* firstNode;
    TrackNode* lastNode;
    float halfX, halfY, halfZ;
    float centreX, centreY, centreZ;
    int32_t references;  // 1 for the list, plus one per instance
};

// The doubly linked lists of the object records: the owner holds the first and last item, each
// item its previous and next.
template <class Owner, class T>
void AppendToList(Owner* owner, T* item, T* Owner::*first, T* Owner::*last, T* T::*previous,
                  T* T::*next) {
    item->*next = nullptr;
    item->*previous = owner->*last;
    (owner->*last ? (owner->*last)->*next : owner->*first) = item;
    owner->*last = item;
}

template <class Owner, class T>
void UnlinkFromList(Owner* owner, T* item, T* Owner::*first, T* Owner::*last, T* T::*previous,
                    T* T::*next) {
    (item->*previous ? (item->*previous)->*next : owner->*first) = item->*next;
    (item->*next ? (item->*next)->*previous : owner->*last) = item->*previous;
    item->*previous = item->*next = nullptr;
}

// Moves the item from the list of the owner its field names to the end of the new owner's list
// (none for null).
template <class Owner, class T>
void MoveToList(T* item, Owner* T::*owner, Owner* newOwner, T* Owner::*first, T* Owner::*last,
                T* T::*previous, T* T::*next) {
    if (item->*owner) UnlinkFromList(item->*owner, item, first, last, previous, next);
    item->*owner = newOwner;
    if (newOwner) AppendToList(newOwner, item, first, last, previous, next);
}

// The bounding box being grown by GrowBoxByMesh; empty until its first point.
struct DefinitionBox {
    bool empty = true;
    float minX = 1, minY = 1, minZ = 1;
    float maxX = -1, maxY = -1, maxZ = -1;
};

// Frees every definition, then reads the open "OBJECTS" section into the list. A malformed
// section fails, leaves the list empty and keeps nothing it read.
bool LoadPackedDefinitions();
// The first definition whose id is the NameHash of the name's last component (after the last
// '\' or ':'); no reference is added.
ObjectDefinition* FindDefinition(const char* fileName);
ObjectDefinition* FirstDefinition();
ObjectDefinition* NextDefinition(const ObjectDefinition* definition);

// Frees properties, track graph and meshes, unlinks the definition from the list, frees it.
void FreeDefinition(ObjectDefinition* definition);
void FreeAllDefinitions();
// One reference fewer; FreeDefinition at 0.
void ReleaseDefinition(ObjectDefinition* definition);

void FreeMesh(Mesh* mesh);
// Sets the mesh's reach, extent and reachMeasured from its vertices and faces.
void MeasureMeshReach(Mesh* mesh);
void SetMeshParent(Mesh* mesh, Mesh* parent);
void DeleteRotationKey(RotationKey* key);
void DeletePositionKey(PositionKey* key);
void DeleteTrackNode(TrackNode* node);
void DeleteTrackEdge(TrackEdge* edge);

// Current matrix := the mesh's rest transform: its first keys, then its parents'.
void LoadMeshRestTransform(const Mesh* mesh);
// Grows the box by the mesh's and its descendants' vertices at rest; the current matrix is
// changed.
void GrowBoxByMesh(const Mesh* mesh, DefinitionBox* box);
void ComputeDefinitionBox(ObjectDefinition* definition);

// Packed readers of the records; the first is the record reader of the section's head.
bool ReadDefinition(ObjectDefinition* definition);
bool ReadMesh(Mesh* mesh);
bool ReadRotationKey(RotationKey* key);
bool ReadPositionKey(PositionKey* key);
bool ReadTrackNode(TrackNode* node);
bool ReadTrackEdge(TrackEdge* edge);
bool ReadSplineParams(float (&spline)[4]);
