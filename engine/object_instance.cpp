#include "engine/object_instance.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <numeric>
#include <unordered_set>

#include "engine/bsp.h"
#include "engine/load_error.h"
#include "engine/matrix.h"
#include "engine/memory_pool.h"
#include "engine/object_definition.h"
#include "engine/packed_stream.h"
#include "engine/scene_node.h"
#include "engine/world_archive.h"
#include "engine/world_model.h"

namespace {

constexpr float kTrackStepSeconds = 0.1f;

// The instances read for the world being read, to tell them from the other records a back
// reference may name. The world's first instance reference comes before every other one, and
// the instances nest in it through their links: the outermost reader while the world's list is
// still empty starts the read.
struct InstanceRead {
    const WorldModel* world = nullptr;
    int32_t depth = 0;
    std::unordered_set<const void*> instances;
};

InstanceRead instanceRead;

void ForgetReadInstances(const WorldModel* world) {
    instanceRead.world = world;
    instanceRead.instances.clear();
}

// A record of the world section is an instance when this reader read it during the current read
// and the world's readers know it as none of theirs.
bool IsReadInstance(const void* record) {
    if (instanceRead.world != WorldBeingRead() || !instanceRead.instances.count(record)) {
        return false;
    }
    for (WorldRecord kind : {WorldRecord::kWorld, WorldRecord::kLight, WorldRecord::kSceneNode,
                             WorldRecord::kMapping, WorldRecord::kBspNode}) {
        if (IsWorldRecord(record, kind)) return false;
    }
    return true;
}

// One slot more than the spanning faces kept, for the ones dropped.
int32_t spanningScratch[kMaxSpanningFaces + 1];
// Plane values of a mesh's vertices, each worked out once for a whole sort of its faces.
constexpr int32_t kMaxValuedVertices = 4096;
float vertexValues[kMaxValuedVertices];

// Mesh instances made while a world is read are registered so that an abandoned read takes them
// with it; the size is the same either way.
template <class T>
T* AllocFor(bool registered, int32_t count = 1) {
    const auto bytes = static_cast<int32_t>(sizeof(T)) * count;
    return static_cast<T*>(registered ? AllocRegistered(bytes) : PoolAlloc(bytes));
}

void CopyMatrix(float* to, const float* from) {
    std::memcpy(to, from, sizeof(float) * kMatrixElements);
}

void SetMeshInstanceWorld(MeshInstance* mi, WorldModel* world) {
    MoveToList(mi, &MeshInstance::world, world, &WorldModel::firstMeshInstance,
               &WorldModel::lastMeshInstance, &MeshInstance::worldPrevious,
               &MeshInstance::worldNext);
}

MeshInstance* NewMeshInstance(WorldModel* world, Mesh* mesh, MeshInstance* parent,
                              ObjectInstance* owner, bool registered) {
    auto* mi = AllocFor<MeshInstance>(registered);
    if (!mi) return nullptr;
    std::memset(mi, 0, sizeof(MeshInstance));
    if (mesh->vertexCount > 0) {
        mi->vertexInstances = AllocFor<MeshInstance*>(registered, mesh->vertexCount);
        if (!mi->vertexInstances) {
            (registered ? FreeRegistered : PoolFree)(mi, sizeof(MeshInstance));
            return nullptr;
        }
        for (int32_t i = 0; i < mesh->vertexCount; ++i)
            mi->vertexInstances[i] = nullptr;
    }
    mi->mesh = mesh;
    SetIdentity(mi->worldMatrix);
    SetIdentity(mi->localMatrix);
    mi->keyframed = 1;
    SetMeshInstanceWorld(mi, world);
    SetMeshInstanceOwner(mi, owner);
    SetMeshInstanceParent(mi, parent);
    return mi;
}

// Steps 2 to 4 of making an instance: one mesh instance per mesh, the hierarchy of the meshes,
// and each vertex's stand-in instance.
bool BuildMeshInstances(ObjectInstance* instance, bool registered) {
    ObjectDefinition* d = instance->definition;
    for (Mesh* m = d->firstMesh; m; m = m->next) {
        m->working = NewMeshInstance(instance->world, m, nullptr, instance, registered);
        if (!m->working) return false;
    }
    for (Mesh* m = d->firstMesh; m; m = m->next) {
        if (m->parent) SetMeshInstanceParent(m->working, m->parent->working);
        for (int32_t i = 0; i < m->vertexCount; ++i) {
            m->working->vertexInstances[i] =
                m->vertexMeshes[i] ? m->vertexMeshes[i]->working : nullptr;
        }
    }
    return true;
}

// The creation values of the fields that neither the caller nor the file gives.
void SetCreationState(ObjectInstance* instance) {
    instance->properties = nullptr;
    instance->firstMesh = instance->lastMesh = nullptr;
    SetIdentity(instance->matrix);
    instance->edge = nullptr;
    instance->direction = 1;
    instance->dirty = 1;
    instance->requestCount = instance->requestWrite = 0;
    for (int32_t i = 0; i < kTrackRequestSlots; ++i) {
        instance->requestEdges[i] = 0;
        instance->requestDirections[i] = 0;
    }
    instance->distance = 0;
    instance->trackBits = 0;
    instance->callback = nullptr;
    instance->matrixSetDirectly = 0;
    instance->light = -1;
    instance->drawn = 0;
    instance->shown = 1;
    instance->carrier = nullptr;
}

void SetCollisionRadius(ObjectInstance* instance) {
    const ObjectDefinition* d = instance->definition;
    instance->collisionRadius =
        std::sqrt((d->halfX * d->halfX + d->halfY * d->halfY + d->halfZ * d->halfZ) * 0.25f);
}

ObjectDefinition* DefinitionWithId(int32_t id) {
    for (ObjectDefinition* d = FirstDefinition(); d; d = NextDefinition(d)) {
        if (d->id == id) return d;
    }
    return nullptr;
}

bool ReadInstanceLink(ObjectInstance*& field) {
    field = nullptr;
    if (!ReadReference<ObjectInstance, ReadObjectInstance>(field)) return false;
    return !field || IsReadInstance(field) ||
           LoadRefused("reference", 4, "it names a record that is not an object instance");
}

// The fields of an instance in the stream, then its mesh instances and definition reference.
bool ReadInstanceFields(ObjectInstance* instance, WorldModel* world) {
    SetCreationState(instance);
    instance->world = nullptr;
    instance->definition = nullptr;
    instance->previous = instance->next = nullptr;
    instance->name[kInstanceNameLength] = '\0';
    int32_t id = 0;
    SetLoadRecord("object instance");
    if (!ReadPropertyList(instance->properties) || !ReadWorldLink(instance->world) ||
        instance->world != world || !ReadInstanceLink(instance->previous) ||
        !ReadInstanceLink(instance->next) || !ReadInt(&id) ||
        !ReadFiniteVector(&instance->x, &instance->y, &instance->z, "position") ||
        !ReadFiniteVector(&instance->angleX, &instance->angleY, &instance->angleZ, "angles") ||
        !ReadFiniteFloat(&instance->time, "time") ||
        !ReadBytes(instance->name, kInstanceNameLength)) {
        return false;
    }
    instance->definition = DefinitionWithId(id);
    if (!instance->definition) {
        return LoadRefused("model", 32 + kInstanceNameLength,
                           "id %08X names no model of \"OBJECTS\"", static_cast<uint32_t>(id));
    }
    if (!BuildMeshInstances(instance, true)) {
        return LoadRefusedHere("its model's meshes cannot be placed");
    }
    ++instance->definition->references;
    SetCollisionRadius(instance);
    return true;
}

// The keys in effect at the time: the last whose successor does not come before it, and the
// fraction of the way to that successor.
template <class Key>
const Key* KeyAt(const Key* key, float time, float* fraction) {
    *fraction = 0;
    if (!key) return nullptr;
    while (key->next && key->next->time < time)
        key = key->next;
    if (key->next && key->next->time > key->time) {
        const float f = (time - key->time) / (key->next->time - key->time);
        *fraction = std::fmin(std::fmax(f, 0.0f), 1.0f);
    }
    return key;
}

void LoadKeyedPlacement(const Mesh* mesh, float time) {
    float f = 0;
    if (const RotationKey* key = KeyAt(mesh->firstRotationKey, time, &f)) {
        MatrixLoad(key->matrix);
        if (const RotationKey* next = key->next; next && next->time > key->time) {
            const float w1 = KeyWeight(next, f - 1);
            const float w0 = KeyWeight(key, f);
            MatrixRotateAxis(next->axisX, next->axisY, next->axisZ, next->angle * w1 / (w1 + w0));
        }
    } else {
        MatrixIdentity();
    }
    if (const PositionKey* key = KeyAt(mesh->firstPositionKey, time, &f)) {
        MatrixTranslate(key->x, key->y, key->z);
        if (const PositionKey* next = key->next; next && next->time > key->time) {
            MatrixTranslate((next->x - key->x) * f, (next->y - key->y) * f, (next->z - key->z) * f);
        }
    }
}

// std::fmin and std::fmax, NaN and signed zeros included, without the library call: a frame
// grows the bounds of every node it attaches a moving mesh instance to.
float Smaller(float a, float b) {
    return a < b || b != b ? a : b;
}

float Larger(float a, float b) {
    return a > b || b != b ? a : b;
}

// One axis of GrowNodeBounds: the box's side grown to reach p - r and p + r; the end of that
// span farther from the sphere's centre.
float GrowAxis(float& lo, float& hi, float p, float r, float centre) {
    const float low = p - r;
    const float high = p + r;
    lo = Smaller(lo, low);
    hi = Larger(hi, high);
    return std::fabs(high - centre) >= std::fabs(low - centre) ? high : low;
}

void GrowNodeBounds(BspNode* node, const float* position, float r) {
    const float x = position[0], y = position[1], z = position[2];
    const Vec3 c = node->sphereCentre;
    const float dx = GrowAxis(node->boxMin.x, node->boxMax.x, x, r, c.x) - c.x;
    const float dy = GrowAxis(node->boxMin.y, node->boxMax.y, y, r, c.y) - c.y;
    const float dz = GrowAxis(node->boxMin.z, node->boxMax.z, z, r, c.z) - c.z;
    // Mostly the sphere already reaches the corner: the squared distance in double, with a margin
    // far above the few roundings of the float root, settles that without taking the root.
    const double radius = node->sphereRadius;
    const double squared = double(dx) * dx + double(dy) * dy + double(dz) * dz;
    if (radius > 0 && squared < radius * radius * (1 - 1e-5)) return;
    const float reach = std::hypot(dx, dy, dz);
    if (reach > node->sphereRadius) node->sphereRadius = reach;
}

}  // namespace

// One of a mesh instance's blocks of attachments, each attachment followed by its face array.
struct AttachmentBlock {
    AttachmentBlock* older;  // outgrown, kept until the instance's attachments are all gone
    int64_t capacity;        // bytes after this header
    int64_t used;
};

namespace {

constexpr int64_t kFirstAttachmentBlock = 1024;
// Attachments are bigger than this only for meshes of more faces than memory holds.
constexpr int64_t kLargestAttachmentBlock = int64_t{1} << 30;

int32_t BlockBytes(const AttachmentBlock* block) {
    return static_cast<int32_t>(sizeof(AttachmentBlock) + block->capacity);
}

// Room for an attachment and, after it, a face array of `stored` faces, after the mesh
// instance's last attachment; when the block is full, a new one at least twice its size takes
// over.
BspAttachment* TakeAttachment(MeshInstance* mi, int32_t stored) {
    constexpr int64_t kAlign = alignof(BspAttachment);
    const int64_t bytes = (int64_t{sizeof(BspAttachment)} + int64_t{sizeof(int32_t)} * stored +
                           kAlign - 1) / kAlign * kAlign;
    AttachmentBlock* block = mi->attachmentBlock;
    if (!block || block->capacity - block->used < bytes) {
        const int64_t capacity =
            std::max({bytes, block ? 2 * block->capacity : 0, kFirstAttachmentBlock});
        if (capacity > kLargestAttachmentBlock) return nullptr;
        auto* grown = static_cast<AttachmentBlock*>(
            PoolAlloc(static_cast<int32_t>(sizeof(AttachmentBlock) + capacity)));
        if (!grown) return nullptr;
        grown->older = block;
        grown->capacity = capacity;
        grown->used = 0;
        mi->attachmentBlock = block = grown;
    }
    auto* a = reinterpret_cast<BspAttachment*>(reinterpret_cast<char*>(block + 1) + block->used);
    block->used += bytes;
    return a;
}

// For a mesh instance without attachments: its newest block is emptied for the next ones and
// the outgrown ones are given back (all of them with all).
void EmptyAttachmentBlocks(MeshInstance* mi, bool all) {
    AttachmentBlock* block = mi->attachmentBlock;
    if (!block) return;
    while (AttachmentBlock* older = block->older) {
        block->older = older->older;
        PoolFree(older, BlockBytes(older));
    }
    block->used = 0;
    if (all) {
        PoolFree(block, BlockBytes(block));
        mi->attachmentBlock = nullptr;
    }
}

void UnlinkFromNode(BspAttachment* a) {
    if (a->node) {
        UnlinkFromList(a->node, a, &BspNode::firstAttachment, &BspNode::lastAttachment,
                       &BspAttachment::nodePrevious, &BspAttachment::nodeNext);
    }
}

// Every attachment of the mesh instance unlinked from its node and its memory kept for the next.
void DeleteAllAttachments(MeshInstance* mi) {
    for (BspAttachment* a = mi->firstAttachment; a; a = a->next)
        UnlinkFromNode(a);
    mi->firstAttachment = mi->lastAttachment = nullptr;
    EmptyAttachmentBlocks(mi, false);
}

// 1 when the plane value a x + b y + c z - d, as AttachToBsp works it out in float, is above 0 at
// every vertex of the mesh, -1 when it is below 0 at every one, else 0: the whole mesh lies
// clear of the plane, by more than the float's roundings, on that side. The value at the reach
// centre is off by at most |(a, b, c)| times the reach at any vertex, and the float sum of the
// four terms by far less than the margin, a few times 2^-24 of their magnitudes.
int32_t MeshSide(const Mesh* mesh, float a, float b, float c, float d) {
    if (!mesh->reachMeasured) return 0;
    const double magnitude =
        std::max({std::fabs(a), std::fabs(b), std::fabs(c)}) * mesh->extent + std::fabs(d);
    // Also false for values that are not finite; below the limit no float term overflows.
    if (!(magnitude < 1e30)) return 0;
    const double margin = 1e-6 * magnitude + 1e-30;
    const double centre = double(a) * mesh->reachCentreX + double(b) * mesh->reachCentreY +
                          double(c) * mesh->reachCentreZ - double(d);
    // The centre's distance beyond the margin against the spread, both squared to spare the
    // root; the squares' roundings are as far below the margin as the root's.
    const double beyond = std::fabs(centre) - margin;
    const double spreadSquared =
        (double(a) * a + double(b) * b + double(c) * c) * (mesh->reach * mesh->reach);
    if (!(beyond > 0) || !(beyond * beyond > spreadSquared)) return 0;
    return centre > 0 ? 1 : -1;
}

void LinkAttachment(BspAttachment* a, MeshInstance* mi, BspNode* node) {
    a->meshInstance = mi;
    a->node = node;
    AppendToList(mi, a, &MeshInstance::firstAttachment, &MeshInstance::lastAttachment,
                 &BspAttachment::previous, &BspAttachment::next);
    AppendToList(node, a, &BspNode::firstAttachment, &BspNode::lastAttachment,
                 &BspAttachment::nodePrevious, &BspAttachment::nodeNext);
}

// The node the mover reaches, and the next edge and direction it takes there: a queued request
// naming an edge of the node, else the first outgoing edge its track bits allow.
TrackEdge* NextEdge(ObjectInstance* instance, const TrackNode* node, int32_t* direction) {
    // The ring holds no more than its slots, whatever the count says.
    if (instance->requestCount > kTrackRequestSlots) instance->requestCount = kTrackRequestSlots;
    while (instance->requestCount > 0) {
        const int32_t slot =
            ((instance->requestWrite - instance->requestCount) % kTrackRequestSlots +
             kTrackRequestSlots) %
            kTrackRequestSlots;
        --instance->requestCount;
        const int32_t id = instance->requestEdges[slot];
        const bool forward = instance->requestDirections[slot] == 1;
        TrackEdge* e = forward ? node->firstOutgoing : node->firstIncoming;
        for (; e; e = forward ? e->outgoingNext : e->incomingNext) {
            if (e->id == id) {
                *direction = forward ? 1 : -1;
                return e;
            }
        }
    }
    for (TrackEdge* e = node->firstOutgoing; e; e = e->outgoingNext) {
        if (((e->mask & instance->trackBits) ^ e->pattern) == -1) {
            *direction = 1;
            return e;
        }
    }
    return nullptr;
}

// Changes the current matrix: the mover saves it once around all the edges of a step.
void MoveAlongEdge(ObjectInstance* instance, const TrackEdge* edge, float seconds) {
    for (float left = seconds; left > 0; left -= kTrackStepSeconds) {
        const float step = std::fmin(left, kTrackStepSeconds);
        instance->angleX += edge->angularX * step;
        instance->angleY += edge->angularY * step;
        instance->angleZ += edge->angularZ * step;
        MatrixIdentity();
        MatrixRotateZ(instance->angleZ);
        MatrixRotateX(instance->angleX);
        MatrixRotateY(instance->angleY);
        float dx = 0, dy = 0, dz = 0;
        TransformPoint(edge->velocityX * step, edge->velocityY * step, edge->velocityZ * step, dx,
                       dy, dz);
        instance->x += dx;
        instance->y += dy;
        instance->z += dz;
    }
}

}  // namespace

float KeyWeight(const RotationKey*, float x) {
    return 1 - std::fabs(x);
}

ObjectInstance* CreateInstance(WorldModel* world, ObjectDefinition* definition, float x, float y,
                               float z, float angleX, float angleY, float angleZ, float time) {
    if (!world || !definition) return nullptr;
    ObjectInstance* instance = PoolAllocRecord<ObjectInstance>();
    if (!instance) return nullptr;
    SetCreationState(instance);
    instance->world = world;
    instance->definition = definition;
    PlaceInstance(instance, x, y, z, angleX, angleY, angleZ, time);
    instance->name[0] = '\0';
    ++definition->references;
    AppendToList(world, instance, &WorldModel::firstInstance, &WorldModel::lastInstance,
                 &ObjectInstance::previous, &ObjectInstance::next);
    SetCollisionRadius(instance);
    if (!BuildMeshInstances(instance, false)) {
        DeleteInstance(instance);
        return nullptr;
    }
    return instance;
}

void DeleteInstance(ObjectInstance* instance) {
    if (!instance) return;
    FreePropertyList(instance->properties);
    while (instance->firstMesh)
        DeleteMeshInstance(instance->firstMesh);
    if (WorldModel* w = instance->world) {
        UnlinkFromList(w, instance, &WorldModel::firstInstance, &WorldModel::lastInstance,
                       &ObjectInstance::previous, &ObjectInstance::next);
    }
    ObjectDefinition* definition = instance->definition;
    PoolFreeRecord(instance);
    ReleaseDefinition(definition);
}

ObjectInstance* FirstInstance(const WorldModel* world) {
    return world ? world->firstInstance : nullptr;
}

void PlaceInstance(ObjectInstance* instance, float x, float y, float z, float angleX, float angleY,
                   float angleZ, float time) {
    if (!instance) return;
    instance->x = x;
    instance->y = y;
    instance->z = z;
    instance->angleX = angleX;
    instance->angleY = angleY;
    instance->angleZ = angleZ;
    instance->time = time;
    instance->dirty = 1;
    instance->edge = nullptr;
    instance->matrixSetDirectly = 0;
}

void SetInstanceMatrix(ObjectInstance* instance, const float* matrix, float time) {
    if (!instance || !matrix) return;
    CopyMatrix(instance->matrix, matrix);
    instance->x = matrix[12];
    instance->y = matrix[13];
    instance->z = matrix[14];
    instance->time = time;
    instance->dirty = 1;
    instance->matrixSetDirectly = 1;
    instance->edge = nullptr;
}

void UpdateInstanceMatrix(ObjectInstance* instance) {
    if (!instance) return;
    if (instance->dirty && !instance->matrixSetDirectly) {
        float saved[kMatrixElements];
        MatrixStore(saved);
        MatrixIdentity();
        MatrixRotateX(instance->angleX);
        MatrixRotateY(instance->angleY);
        MatrixRotateZ(instance->angleZ);
        MatrixTranslate(instance->x, instance->y, instance->z);
        MatrixStore(instance->matrix);
        MatrixLoad(saved);
    }
    instance->dirty = 0;
}

void StepTrackMover(ObjectInstance* instance, float seconds) {
    if (!instance || !instance->edge || !std::isfinite(seconds)) return;
    float saved[kMatrixElements];
    MatrixStore(saved);
    float t = seconds;
    for (int32_t nodes = 0; t > 0 && nodes < kMaxTrackNodesPerStep; ++nodes) {
        TrackEdge* edge = instance->edge;
        const bool forward = instance->direction == 1;
        float over = 0;
        if (forward) {
            instance->distance += t;
            over = instance->distance - edge->length;
        } else {
            instance->distance -= t;
            over = -instance->distance;
        }
        const bool reached = over >= 0;
        MoveAlongEdge(instance, edge, reached ? t - over : t);
        if (!reached) break;
        int32_t direction = 1;
        TrackEdge* next = NextEdge(instance, forward ? edge->end : edge->start, &direction);
        if (!next) {
            // Parked at the node: the time stays at the edge's end instead of running past it.
            instance->distance = forward ? edge->length : 0;
            break;
        }
        instance->edge = next;
        instance->distance = direction == 1 ? 0 : next->length;
        t = over;
    }
    MatrixLoad(saved);
    const TrackEdge* edge = instance->edge;
    instance->dirty = 1;
    instance->matrixSetDirectly = 0;
    instance->time =
        edge->startValue + (edge->endValue - edge->startValue) * instance->distance / edge->length;
}

MeshInstance* CreateMeshInstance(WorldModel* world, Mesh* mesh, MeshInstance* parent,
                                 ObjectInstance* owner) {
    if (!mesh) return nullptr;
    return NewMeshInstance(world, mesh, parent, owner, false);
}

void DeleteMeshInstance(MeshInstance* mi) {
    if (!mi) return;
    while (mi->firstChild)
        DeleteMeshInstance(mi->firstChild);
    DeleteAllAttachments(mi);
    EmptyAttachmentBlocks(mi, true);
    FreePropertyList(mi->properties);
    SetMeshInstanceParent(mi, nullptr);
    SetMeshInstanceOwner(mi, nullptr);
    SetMeshInstanceWorld(mi, nullptr);
    PoolFree(mi->vertexInstances,
             static_cast<int32_t>(sizeof(MeshInstance*)) * mi->mesh->vertexCount);
    PoolFreeRecord(mi);
}

void SetMeshInstanceParent(MeshInstance* mi, MeshInstance* parent) {
    if (!mi) return;
    MoveToList(mi, &MeshInstance::parent, parent, &MeshInstance::firstChild,
               &MeshInstance::lastChild, &MeshInstance::siblingPrevious,
               &MeshInstance::siblingNext);
}

void SetMeshInstanceOwner(MeshInstance* mi, ObjectInstance* owner) {
    if (!mi) return;
    MoveToList(mi, &MeshInstance::owner, owner, &ObjectInstance::firstMesh,
               &ObjectInstance::lastMesh, &MeshInstance::ownerPrevious, &MeshInstance::ownerNext);
}

bool AttachMeshInstancesToBsp = true;

void UpdateMeshInstance(MeshInstance* mi, float time) {
    if (!mi) return;
    float saved[kMatrixElements];
    MatrixStore(saved);
    const Mesh* mesh = mi->mesh;
    if (mi->keyframed) {
        LoadKeyedPlacement(mesh, time);
    } else {
        MatrixLoad(mi->localMatrix);
        MatrixTranslate(mi->localX, mi->localY, mi->localZ);
    }
    if (mi->parent) {
        MatrixMultiply(mi->parent->worldMatrix);
    } else if (const ObjectInstance* owner = mi->owner) {
        MatrixMultiply(owner->matrix);
        if (owner->carrier) MatrixMultiply(owner->carrier->worldMatrix);
    }
    TransformPoint(mesh->sphereX, mesh->sphereY, mesh->sphereZ, mi->sphereX, mi->sphereY,
                   mi->sphereZ);
    MatrixStore(mi->worldMatrix);
    DeleteAllAttachments(mi);
    if (AttachMeshInstancesToBsp && mi->world && mi->world->root) {
        AttachToBsp(mi, mi->world->root, nullptr, 0);
    }
    for (MeshInstance* child = mi->firstChild; child; child = child->siblingNext) {
        UpdateMeshInstance(child, time);
    }
    MatrixLoad(saved);
}

BspAttachment* AttachToBsp(MeshInstance* mi, BspNode* node, const BspAttachment* parent,
                           int32_t side) {
    if (!mi || !node) return nullptr;
    const Mesh* mesh = mi->mesh;
    const int32_t* candidates = nullptr;
    int32_t count = mesh->faceCount;
    if (parent) {
        if (side == 1) {
            candidates = parent->faces;
            count = parent->frontCount + parent->spanningCount;
        } else if (side == -1) {
            candidates = parent->faces + parent->frontCount;
            count = parent->spanningCount + parent->backCount;
        } else {
            return nullptr;
        }
    }
    if (count <= 0) return nullptr;
    // The node's plane in the mesh's own coordinates.
    const float* m = mi->worldMatrix;
    const Plane& p = node->plane;
    const float na = m[0] * p.a + m[1] * p.b + m[2] * p.c;
    const float nb = m[4] * p.a + m[5] * p.b + m[6] * p.c;
    const float nc = m[8] * p.a + m[9] * p.b + m[10] * p.c;
    const float nd = p.d - (m[12] * p.a + m[13] * p.b + m[14] * p.c);
    auto planeValue = [&](int32_t v) {
        return na * mesh->x[v] + nb * mesh->y[v] + nc * mesh->z[v] - nd;
    };
    // A mesh clear of the plane: each face is decided as the loop below would decide it. All in
    // front, the faces keep the parent's order, and its array is shared: an instance's
    // attachments give their memory back only all together.
    const int32_t whole = MeshSide(mesh, na, nb, nc, nd);
    const bool shared = whole == 1 && candidates && parent->meshInstance == mi;
    BspAttachment* a = TakeAttachment(mi, shared ? 0 : count);
    if (!a) return nullptr;
    int32_t* faces = reinterpret_cast<int32_t*>(a + 1);
    a->faces = shared ? candidates : faces;
    a->faceCount = count;
    a->refinedFront = 0;
    a->refinedBack = 0;
    LinkAttachment(a, mi, node);
    GrowNodeBounds(node, m + 12, mesh->radius);

    if (whole != 0) {
        if (whole == 1 && candidates && !shared) {
            std::memcpy(faces, candidates, sizeof(int32_t) * static_cast<size_t>(count));
        } else if (whole == 1 && !candidates) {
            std::iota(faces, faces + count, 0);
        } else if (whole == -1 && candidates) {
            std::reverse_copy(candidates, candidates + count, faces);
        } else if (whole == -1) {
            std::iota(std::reverse_iterator(faces + count), std::reverse_iterator(faces), 0);
        }
        a->frontCount = whole == 1 ? count : 0;
        a->spanningCount = 0;
        a->backCount = whole == 1 ? 0 : count;
        return a;
    }
    // Faces share vertices, and a face across the plane needs all of its own: when the faces to
    // sort name about as many vertex uses as the mesh has vertices, each vertex's value is
    // worked out once, in one pass along the coordinate arrays, instead of at every use.
    const int32_t vertexCount = mesh->vertexCount;
    const bool valued = vertexCount <= kMaxValuedVertices && vertexCount <= int64_t{4} * count;
    if (valued) {
        // Four at a time, each lane with the scalar operations in their order.
        using FourFloats = float __attribute__((vector_size(16)));
        int32_t v = 0;
        for (; v + 4 <= vertexCount; v += 4) {
            FourFloats x, y, z;
            std::memcpy(&x, mesh->x + v, sizeof x);
            std::memcpy(&y, mesh->y + v, sizeof y);
            std::memcpy(&z, mesh->z + v, sizeof z);
            const FourFloats values = na * x + nb * y + nc * z - nd;
            std::memcpy(vertexValues + v, &values, sizeof values);
        }
        for (; v < vertexCount; ++v)
            vertexValues[v] = planeValue(v);
    }
    int32_t front = 0;
    int32_t back = 0;
    int32_t spanning = 0;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t f = candidates ? candidates[i] : i;
        const int32_t* list = mesh->faces[f];
        auto value = [&](int32_t v) { return valued ? vertexValues[v] : planeValue(v); };
        const float s = value(list[1]);
        const float r = mesh->faceRadius[f];
        bool toFront = s > r;
        bool toBack = !toFront && s < -r;
        if (!toFront && !toBack) {
            // A face's list holds at least one vertex, the one s is the value of.
            bool anyBack = s < 0;
            bool anyFront = !anyBack;
            for (int32_t k = 2, n = std::abs(list[0]); k <= n; ++k) {
                const bool below = value(list[k]) < 0;
                anyBack |= below;
                anyFront |= !below;
            }
            toFront = !anyBack;
            toBack = !anyFront;
        }
        // Without branches on the side, which varies from face to face: the face goes to the
        // next free slot at either end and to the spanning list's next slot (past its end once
        // that is full), and only its own side's count moves on. Free slots are written over
        // later or left out of the counts.
        faces[front] = f;
        faces[count - 1 - back] = f;
        spanningScratch[spanning] = f;
        front += toFront;
        back += toBack;
        spanning += !toFront && !toBack && spanning < kMaxSpanningFaces;
    }
    // Spanning faces go between, newest first; dropped ones leave a gap that the back faces
    // close up.
    for (int32_t k = 0; k < spanning; ++k)
        faces[front + k] = spanningScratch[spanning - 1 - k];
    std::memmove(faces + front + spanning, faces + count - back,
                 sizeof(int32_t) * static_cast<size_t>(back));
    a->frontCount = front;
    a->spanningCount = spanning;
    a->backCount = back;
    return a;
}

void DeleteBspAttachment(BspAttachment* a) {
    if (!a) return;
    UnlinkFromNode(a);
    if (MeshInstance* mi = a->meshInstance) {
        UnlinkFromList(mi, a, &MeshInstance::firstAttachment, &MeshInstance::lastAttachment,
                       &BspAttachment::previous, &BspAttachment::next);
        if (!mi->firstAttachment) EmptyAttachmentBlocks(mi, false);
    }
}

bool CheckReadInstances(const WorldModel* world) {
    bool consistent = world && world == WorldBeingRead();
    if (consistent && !world->firstInstance) {
        // No instance was read for this world: the list must be empty.
        consistent = !world->lastInstance;
    } else if (consistent) {
        size_t listed = 0;
        const ObjectInstance* before = nullptr;
        // A link that names another kind of record is never followed.
        for (const ObjectInstance* i = world->firstInstance; i; i = i->next) {
            consistent = IsReadInstance(i) && i->previous == before;
            if (!consistent) break;
            before = i;
            ++listed;
        }
        consistent =
            consistent && before == world->lastInstance && listed == instanceRead.instances.size();
    }
    ForgetReadInstances(nullptr);
    return consistent;
}

bool ReadObjectInstance(ObjectInstance* instance) {
    WorldModel* world = WorldBeingRead();
    if (!world) return false;
    if (instanceRead.depth == 0 && !world->firstInstance) ForgetReadInstances(world);
    if (instanceRead.world != world) return false;
    instanceRead.instances.insert(instance);
    ++instanceRead.depth;
    const bool read = ReadInstanceFields(instance, world);
    --instanceRead.depth;
    return read;
}
