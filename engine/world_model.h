// The world model: the level's polygons in a BSP over one shared vertex pool, with its lights,
// texture mappings, scene nodes and placed objects, read from the world section of an archive.
#pragma once

#include <cstdint>

#include "engine/property_list.h"
#include "engine/vertex_pool.h"

struct BspNode;
struct MeshInstance;
struct ObjectInstance;
struct PointLight;
struct SceneNode;
struct TextureMapping;
struct WorldPolygon;

// A grid of cells that each list BSP nodes; nothing fills it, the reader leaves it empty.
struct VisibilityGrid {
    float geometry[6];
    int32_t cells[3];     // along x, y and z; all 0 for an empty grid
    int16_t* cellCounts;  // nodes per cell
    BspNode*** cellNodes;
};

struct WorldModel {
    PropertyList properties;
    WorldPolygon* firstPolygon;  // in creation order
    WorldPolygon* lastPolygon;
    MeshInstance* firstMeshInstance;
    MeshInstance* lastMeshInstance;
    ObjectInstance* firstInstance;
    ObjectInstance* lastInstance;
    PointLight* firstLight;
    PointLight* lastLight;
    SceneNode* firstNode;
    SceneNode* lastNode;
    TextureMapping* firstMapping;
    TextureMapping* lastMapping;
    BspNode* root;
    WorldPolygon* firstLine;  // the polygons of two vertices
    WorldPolygon* lastLine;
    VertexPool vertices;
    VisibilityGrid grid;
    SceneNode* moving;  // head of the nodes whose motion runs
};

// Reads the world from the open section and computes every fragment corner's texture
// coordinates. A malformed section fails, keeps nothing it read and leaves *world null.
bool LoadPackedWorld(WorldModel** world);
// Frees the world and everything it owns, the mappings it still lists included.
void FreeWorld(WorldModel* world);

// Reading the world section: a packed back reference may name any record read so far, so the
// readers note every record they introduce with its kind and check each link against it.
enum class WorldRecord : int32_t { kWorld, kLight, kSceneNode, kMapping, kBspNode };
void NoteWorldRecord(const void* record, WorldRecord kind);
bool IsWorldRecord(const void* record, WorldRecord kind);
// True for null or a record of the kind; otherwise notes the load error for the field just read.
bool CheckWorldLink(const void* field, WorldRecord kind);
// The world whose section is being read, null outside a read.
WorldModel* WorldBeingRead();
// Reads a reference that must be null or the world being read.
bool ReadWorldLink(WorldModel*& field);
