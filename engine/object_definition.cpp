/*
 * Loads the packed models into linked records, keeps them in one list, and finds, measures and
 * frees them. LoadPackedDefinitions asks for the head definition, and the readers bring in the
 * rest by following links into one another. The list is set only after CheckSection has matched
 * what the links reach with what was read. The delete functions build on that: each unlinks its
 * record from its owner before giving it back to the pool, which is what ends the loops that empty
 * a list.
 */
#include "engine/object_definition.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/load_error.h"
#include "engine/matrix.h"
#include "engine/memory_pool.h"
#include "engine/packed_stream.h"
#include "engine/texture.h"
#include "engine/world_archive.h"

namespace {

ObjectDefinition* definitionList = nullptr;

// A packed back reference can name any record read so far, whatever its kind:
// every record this section introduces is tagged with its kind, and each link is
// checked against it. Tags start at 1, since 0 is the tag of a record not yet tagged.
enum RecordKind : int32_t {
    kKindDefinition,
    kKindMesh,
    kKindRotationKey,
    kKindPositionKey,
    kKindTrackNode,
    kKindTrackEdge,
    kKindCount,
};

// How many records of each kind the current load has read. CheckSection compares them with what
// the lists reach, so they must be zero when a load starts.
int32_t readCounts[kKindCount] = {};

// Each reader calls this before following a link: afterwards a nested record could be the newest
// one and take the tag, and a back reference to this record could arrive while it had none.
void NoteRecord(RecordKind kind) {
    TagNewestRecord(kind + 1);
    ++readCounts[kind];
}

void ForgetRecords() {
    for (int32_t& count : readCounts)
        count = 0;
}

// Reads a reference of the field's kind; a back reference to a record of
// another kind fails.
template <class T, bool (*Reader)(T*)>
bool ReadLink(T*& field, RecordKind kind) {
    field = nullptr;
    if (!ReadReference<T, Reader>(field)) return false;
    if (!field) return true;
    return LastReferenceTag() == kind + 1 ||
           LoadRefused("reference", 4, "it names a record of another kind");
}

// Each wrapper ties a reader to the tag that reader sets: ReadMesh tags with kKindMesh, so
// ReadMeshLink must expect the same kind.
bool ReadDefinitionLink(ObjectDefinition*& f) {
    return ReadLink<ObjectDefinition, ReadDefinition>(f, kKindDefinition);
}
bool ReadMeshLink(Mesh*& f) {
    return ReadLink<Mesh, ReadMesh>(f, kKindMesh);
}
bool ReadRotationKeyLink(RotationKey*& f) {
    return ReadLink<RotationKey, ReadRotationKey>(f, kKindRotationKey);
}
bool ReadPositionKeyLink(PositionKey*& f) {
    return ReadLink<PositionKey, ReadPositionKey>(f, kKindPositionKey);
}
bool ReadTrackNodeLink(TrackNode*& f) {
    return ReadLink<TrackNode, ReadTrackNode>(f, kKindTrackNode);
}
bool ReadTrackEdgeLink(TrackEdge*& f) {
    return ReadLink<TrackEdge, ReadTrackEdge>(f, kKindTrackEdge);
}

// The extra byte holds the terminator, so a name that fills all kDefinitionNameLength bytes is
// still a C string.
bool ReadName(char (&name)[kDefinitionNameLength + 1]) {
    name[kDefinitionNameLength] = '\0';
    return ReadBytes(name, kDefinitionNameLength);
}

// Sizes must agree between allocation and release, because the pool picks the free list by size:
// 10 floats are 40 bytes, a block of the 48-byte class, both times.
template <class T>
int32_t ArrayBytes(int32_t count) {
    return count * static_cast<int32_t>(sizeof(T));
}

// Counts are bounded before any array is made, so the sizes cannot overflow.
template <class T>
bool AllocArray(T*& array, int32_t count) {
    array = nullptr;
    if (count == 0) return true;
    array = static_cast<T*>(AllocRegistered(ArrayBytes<T>(count)));
    return array != nullptr;
}

template <class T>
void FreeArray(T*& array, int32_t count) {
    PoolFree(array, ArrayBytes<T>(count));
    array = nullptr;
}

void ReleaseFaceTextures(Mesh* mesh) {
    if (!mesh->textures) return;
    for (int32_t i = 0; i < mesh->faceCount; ++i) {
        if (mesh->textures[i]) ReleaseTexture(mesh->textures[i]);
        mesh->textures[i] = nullptr;
    }
}

// Checks the face's list in the index block and gives its vertex count, or 0
// when it is bad.
int32_t CheckedFaceList(const Mesh* mesh, int32_t offset) {
    // A list is a count followed by that many vertex indices; offset counts ints from the start of
    // the block, not bytes.
    const int32_t length = mesh->indexBytes / 4;
    if (offset < 0 || offset >= length) return 0;
    const int32_t stored = mesh->indexLists[offset];
    // The count may be stored negative, and only its magnitude is used here. INT32_MIN is turned
    // away first because its absolute value does not fit in an int32_t.
    if (stored == INT32_MIN) return 0;
    const int32_t n = std::abs(stored);
    // With a block of 10 ints and offset 6, 10 - 6 - 1 leaves room for 3 indices, so a count of 4
    // is refused.
    if (n < 1 || n > kModelFaceVertexLimit || n > length - offset - 1) return 0;
    for (int32_t i = 1; i <= n; ++i) {
        const int32_t index = mesh->indexLists[offset + i];
        if (index < 0 || index >= mesh->vertexCount) return 0;
    }
    return n;
}

bool ReadMeshArrays(Mesh* mesh, int32_t indexCount) {
    const int32_t nv = mesh->vertexCount;
    const int32_t nf = mesh->faceCount;
    if (!AllocArray(mesh->x, nv) || !AllocArray(mesh->y, nv) || !AllocArray(mesh->z, nv) ||
        !AllocArray(mesh->nx, nv) || !AllocArray(mesh->ny, nv) || !AllocArray(mesh->nz, nv) ||
        !AllocArray(mesh->u, nv) || !AllocArray(mesh->v, nv) || !AllocArray(mesh->faceRadius, nf) ||
        !AllocArray(mesh->sourceIndex, nv) || !AllocArray(mesh->a, nf) ||
        !AllocArray(mesh->b, nf) || !AllocArray(mesh->c, nf) || !AllocArray(mesh->d, nf) ||
        !AllocArray(mesh->indexLists, indexCount) || !AllocArray(mesh->faces, nf) ||
        !AllocArray(mesh->textures, nf) || !AllocArray(mesh->vertexMeshes, nv)) {
        return false;
    }
    // Must be set before the faces are read, as CheckedFaceList takes the block's length from it.
    mesh->indexBytes = indexCount * 4;
    // Cleared before the first read, so that when a read below fails the clean-up releases just
    // the textures already fetched.
    for (int32_t i = 0; i < nf; ++i)
        mesh->textures[i] = nullptr;
    for (int32_t i = 0; i < nv; ++i)
        mesh->vertexMeshes[i] = nullptr;
    if (!ReadFloatArray(mesh->x, nv) || !ReadFloatArray(mesh->y, nv) ||
        !ReadFloatArray(mesh->z, nv) || !ReadFloatArray(mesh->nx, nv) ||
        !ReadFloatArray(mesh->ny, nv) || !ReadFloatArray(mesh->nz, nv) ||
        !ReadIntArray(mesh->u, nv) || !ReadIntArray(mesh->v, nv) ||
        !ReadFloatArray(mesh->faceRadius, nf) || !ReadIntArray(mesh->sourceIndex, nv) ||
        !ReadFloatArray(mesh->a, nf) || !ReadFloatArray(mesh->b, nf) ||
        !ReadFloatArray(mesh->c, nf) || !ReadFloatArray(mesh->d, nf) ||
        !ReadIntArray(mesh->indexLists, indexCount)) {
        return false;
    }
    int32_t values = 0;
    for (int32_t i = 0; i < nf; ++i) {
        int32_t offset = 0;
        int32_t textureId = 0;
        if (!ReadInt(&offset) || !ReadInt(&textureId)) return false;
        const int32_t n = CheckedFaceList(mesh, offset);
        // A face of n vertices counts as 1 + 5n values, so a triangle takes 16 and a quad 21; the
        // sum over the mesh is held to kModelValueCapacity.
        values += 1 + 5 * n;
        if (n == 0) return LoadRefused("face", 8, "face %d's index list at %d is bad", i, offset);
        if (values > kModelValueCapacity) {
            return LoadRefused("face", 8, "the faces need more than %d values",
                               kModelValueCapacity);
        }
        mesh->faces[i] = mesh->indexLists + offset;
        mesh->textures[i] = GetTextureById(textureId);
    }
    for (int32_t i = 0; i < nv; ++i) {
        if (!ReadMeshLink(mesh->vertexMeshes[i])) return false;
    }
    MeasureMeshReach(mesh);
    return true;
}

// Walks a doubly linked list from first, checking each element's back link and
// owner and that the list ends at last; gives the number of elements, or -1
// when the list is inconsistent.
template <class T, class Next, class Previous, class Owned>
int32_t CheckList(T* first, T* last, Next next, Previous previous, Owned owned) {
    int32_t count = 0;
    T* before = nullptr;
    for (T* item = first; item; item = next(item)) {
        // The back link test also ends the walk on a looped list: if the third element leads back
        // to the first, the first's back link is null while before is the third. An empty list
        // passes only when last is null too.
        if (previous(item) != before || !owned(item)) return -1;
        before = item;
        ++count;
    }
    return before == last ? count : -1;
}

// Totals over the whole section: counts comes from walking the owners' lists, parented from meshes
// that name a parent, children from the child lists and incoming from the incoming edge lists.
struct SectionTally {
    int32_t counts[kKindCount] = {};
    int32_t children = 0;
    int32_t parented = 0;
    int32_t incoming = 0;
};

bool CheckMesh(Mesh* mesh, ObjectDefinition* definition, SectionTally& tally) {
    // The depth limit ends the climb when parents form a loop, and it bounds the recursion of
    // LoadMeshRestTransform, GrowBoxByMesh and FreeMesh over the same links.
    int32_t depth = 0;
    for (const Mesh* p = mesh->parent; p; p = p->parent) {
        if (p->definition != definition || ++depth > kMaxMeshDepth) return false;
    }
    if (mesh->parent) ++tally.parented;
    const int32_t children = CheckList(
        mesh->firstChild, mesh->lastChild, [](Mesh* m) { return m->siblingNext; },
        [](Mesh* m) { return m->siblingPrevious; }, [&](Mesh* m) { return m->parent == mesh; });
    const int32_t rotationKeys = CheckList(
        mesh->firstRotationKey, mesh->lastRotationKey, [](RotationKey* k) { return k->next; },
        [](RotationKey* k) { return k->previous; },
        [&](RotationKey* k) { return k->mesh == mesh; });
    const int32_t positionKeys = CheckList(
        mesh->firstPositionKey, mesh->lastPositionKey, [](PositionKey* k) { return k->next; },
        [](PositionKey* k) { return k->previous; },
        [&](PositionKey* k) { return k->mesh == mesh; });
    if (children < 0 || rotationKeys < 0 || positionKeys < 0) return false;
    tally.children += children;
    tally.counts[kKindRotationKey] += rotationKeys;
    tally.counts[kKindPositionKey] += positionKeys;
    // vertexMeshes and sourceIndex together name a vertex of a mesh in the same definition. An
    // index of -1 names none, and the mesh pointer beside it is then left unchecked.
    for (int32_t i = 0; i < mesh->vertexCount; ++i) {
        const Mesh* source = mesh->vertexMeshes[i];
        const int32_t index = mesh->sourceIndex[i];
        if (index == -1) continue;
        if (!source || source->definition != definition || index < 0 ||
            index >= source->vertexCount) {
            return false;
        }
    }
    return true;
}

// An edge sits in two lists, one at each end. Only the outgoing count goes into the edge total,
// since adding both would count each edge twice; the incoming count is compared with it at the
// end.
bool CheckTrackNode(TrackNode* node, ObjectDefinition* definition, SectionTally& tally) {
    const int32_t incoming = CheckList(
        node->firstIncoming, node->lastIncoming, [](TrackEdge* e) { return e->incomingNext; },
        [](TrackEdge* e) { return e->incomingPrevious; },
        [&](TrackEdge* e) {
            // The far end is checked as well, so that no edge ties this node to a definition that
            // may be freed separately.
            return e->end == node && e->start && e->start->definition == definition;
        });
    const int32_t outgoing = CheckList(
        node->firstOutgoing, node->lastOutgoing, [](TrackEdge* e) { return e->outgoingNext; },
        [](TrackEdge* e) { return e->outgoingPrevious; },
        [&](TrackEdge* e) {
            return e->start == node && e->end && e->end->definition == definition;
        });
    if (incoming < 0 || outgoing < 0) return false;
    tally.incoming += incoming;
    tally.counts[kKindTrackEdge] += outgoing;
    return true;
}

// After the read: every record is owned exactly once, in the list of its owner,
// and every link stays within its definition, so that freeing, instancing and
// drawing can follow the links.
bool CheckSection(ObjectDefinition* head) {
    SectionTally tally;
    ObjectDefinition* before = nullptr;
    for (ObjectDefinition* d = head; d; d = d->next) {
        if (d->previous != before) return false;
        before = d;
        ++tally.counts[kKindDefinition];
        const int32_t meshes = CheckList(
            d->firstMesh, d->lastMesh, [](Mesh* m) { return m->next; },
            [](Mesh* m) { return m->previous; }, [&](Mesh* m) { return m->definition == d; });
        const int32_t nodes = CheckList(
            d->firstNode, d->lastNode, [](TrackNode* n) { return n->next; },
            [](TrackNode* n) { return n->previous; },
            [&](TrackNode* n) { return n->definition == d; });
        if (meshes < 0 || nodes < 0) return false;
        tally.counts[kKindMesh] += meshes;
        tally.counts[kKindTrackNode] += nodes;
        for (Mesh* m = d->firstMesh; m; m = m->next) {
            if (!CheckMesh(m, d, tally)) return false;
        }
        for (TrackNode* n = d->firstNode; n; n = n->next) {
            if (!CheckTrackNode(n, d, tally)) return false;
        }
    }
    // Equal counts mean that each record read is held in its owner's list. One reached only
    // through some other link would leave the read count of its kind higher, and would not be
    // freed with its definition.
    for (int32_t kind = 0; kind < kKindCount; ++kind) {
        if (tally.counts[kind] != readCounts[kind]) return false;
    }
    // Catches one-sided links: a mesh whose parent's child list omits it adds 1 to parented and 0
    // to children, and an edge absent from its end node's list leaves incoming short.
    return tally.children == tally.parented && tally.incoming == tally.counts[kKindTrackEdge];
}

// The sizes come from the mesh's own counts, so vertexCount, faceCount and indexBytes must not
// have changed since the arrays were made.
void FreeMeshArrays(Mesh* mesh) {
    const int32_t nv = mesh->vertexCount;
    const int32_t nf = mesh->faceCount;
    FreeArray(mesh->x, nv);
    FreeArray(mesh->y, nv);
    FreeArray(mesh->z, nv);
    FreeArray(mesh->nx, nv);
    FreeArray(mesh->ny, nv);
    FreeArray(mesh->nz, nv);
    FreeArray(mesh->u, nv);
    FreeArray(mesh->v, nv);
    FreeArray(mesh->sourceIndex, nv);
    FreeArray(mesh->vertexMeshes, nv);
    FreeArray(mesh->faceRadius, nf);
    FreeArray(mesh->a, nf);
    FreeArray(mesh->b, nf);
    FreeArray(mesh->c, nf);
    FreeArray(mesh->d, nf);
    FreeArray(mesh->faces, nf);
    FreeArray(mesh->textures, nf);
    FreeArray(mesh->indexLists, mesh->indexBytes / 4);
}

// The first point sets both corners, so the box does not take in an origin that no vertex touches.
// Later, fmin and fmax return the other operand when one is NaN, so a NaN coordinate does not
// displace a bound.
void GrowBox(DefinitionBox* box, float x, float y, float z) {
    if (box->empty) {
        box->empty = false;
        box->minX = box->maxX = x;
        box->minY = box->maxY = y;
        box->minZ = box->maxZ = z;
        return;
    }
    box->minX = std::fmin(box->minX, x);
    box->minY = std::fmin(box->minY, y);
    box->minZ = std::fmin(box->minZ, z);
    box->maxX = std::fmax(box->maxX, x);
    box->maxY = std::fmax(box->maxY, y);
    box->maxZ = std::fmax(box->maxZ, z);
}

}  // namespace

bool ReadSplineParams(float (&spline)[4]) {
    return ReadFloatArray(spline, 4);
}

// Here and in the other readers the order of the && terms is the order of the fields in the
// stream, and the first failed read stops the rest.
bool ReadRotationKey(RotationKey* key) {
    NoteRecord(kKindRotationKey);
    SetLoadRecord("rotation key");
    key->previous = key->next = nullptr;
    key->mesh = nullptr;
    return ReadFloat(&key->time) && ReadFloatArray(key->matrix, 16) &&
           ReadVector(&key->axisX, &key->axisY, &key->axisZ) && ReadFloat(&key->angle) &&
           ReadSplineParams(key->spline) && ReadRotationKeyLink(key->previous) &&
           ReadRotationKeyLink(key->next) && ReadMeshLink(key->mesh);
}

bool ReadPositionKey(PositionKey* key) {
    NoteRecord(kKindPositionKey);
    SetLoadRecord("position key");
    key->previous = key->next = nullptr;
    key->mesh = nullptr;
    return ReadFloat(&key->time) && ReadVector(&key->x, &key->y, &key->z) &&
           ReadSplineParams(key->spline) && ReadPositionKeyLink(key->previous) &&
           ReadPositionKeyLink(key->next) && ReadMeshLink(key->mesh);
}

bool ReadTrackNode(TrackNode* node) {
    NoteRecord(kKindTrackNode);
    SetLoadRecord("path node");
    node->firstIncoming = node->lastIncoming = node->firstOutgoing = node->lastOutgoing = nullptr;
    node->definition = nullptr;
    node->previous = node->next = nullptr;
    return ReadInt(&node->fileValue) && ReadInt(&node->secondFileValue) &&
           ReadTrackEdgeLink(node->firstIncoming) && ReadTrackEdgeLink(node->lastIncoming) &&
           ReadTrackEdgeLink(node->firstOutgoing) && ReadTrackEdgeLink(node->lastOutgoing) &&
           ReadDefinitionLink(node->definition) && ReadTrackNodeLink(node->previous) &&
           ReadTrackNodeLink(node->next);
}

bool ReadTrackEdge(TrackEdge* edge) {
    NoteRecord(kKindTrackEdge);
    SetLoadRecord("path edge");
    edge->start = edge->end = nullptr;
    edge->outgoingPrevious = edge->outgoingNext = nullptr;
    edge->incomingPrevious = edge->incomingNext = nullptr;
    if (!ReadInt(&edge->id) || !ReadFloat(&edge->startValue) || !ReadFloat(&edge->endValue) ||
        !ReadFloat(&edge->length) ||
        !ReadVector(&edge->velocityX, &edge->velocityY, &edge->velocityZ) ||
        !ReadVector(&edge->angularX, &edge->angularY, &edge->angularZ) ||
        !ReadInt(&edge->fileValue) || !ReadInt(&edge->pattern) || !ReadInt(&edge->mask)) {
        return false;
    }
    // A mover divides by the length and crosses an edge of no length without
    // using up time.
    if (!(edge->length > 0) || !std::isfinite(edge->length)) {
        return LoadRefused("length", 36, "%g is not a positive length",
                           static_cast<double>(edge->length));
    }
    return ReadTrackNodeLink(edge->start) && ReadTrackNodeLink(edge->end) &&
           ReadTrackEdgeLink(edge->outgoingPrevious) && ReadTrackEdgeLink(edge->outgoingNext) &&
           ReadTrackEdgeLink(edge->incomingPrevious) && ReadTrackEdgeLink(edge->incomingNext);
}

// Fits a sphere round the mesh, centred on the middle of its bounding box and reaching to the
// farthest vertex. Vertices at x = 0 and x = 10, with y and z 0, give centre 5, reach just over 5
// and extent 10. An early return leaves reachMeasured at 0, and the other reach fields then hold
// no result.
void MeasureMeshReach(Mesh* mesh) {
    mesh->reachMeasured = 0;
    const int32_t nv = mesh->vertexCount;
    if (nv <= 0 || !mesh->x || !mesh->y || !mesh->z) return;
    for (int32_t i = 0; i < mesh->faceCount; ++i) {
        if (!(mesh->faceRadius[i] >= 0)) return;
    }
    // Doubles keep the squares below in range: a coordinate of 1e30 squares to 1e60, which a float
    // cannot hold.
    double lo[3] = {mesh->x[0], mesh->y[0], mesh->z[0]};
    double hi[3] = {lo[0], lo[1], lo[2]};
    double extent = 0;
    for (int32_t i = 0; i < nv; ++i) {
        const double p[3] = {mesh->x[i], mesh->y[i], mesh->z[i]};
        if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2])) return;
        for (int k = 0; k < 3; ++k) {
            lo[k] = std::min(lo[k], p[k]);
            hi[k] = std::max(hi[k], p[k]);
        }
        extent = std::max(extent, std::fabs(p[0]) + std::fabs(p[1]) + std::fabs(p[2]));
    }
    const double c[3] = {(lo[0] + hi[0]) / 2, (lo[1] + hi[1]) / 2, (lo[2] + hi[2]) / 2};
    double squared = 0;
    for (int32_t i = 0; i < nv; ++i) {
        const double dx = mesh->x[i] - c[0], dy = mesh->y[i] - c[1], dz = mesh->z[i] - c[2];
        squared = std::max(squared, dx * dx + dy * dy + dz * dz);
    }
    mesh->reachCentreX = c[0];
    mesh->reachCentreY = c[1];
    mesh->reachCentreZ = c[2];
    // Widened past the roundings of the differences and the root.
    mesh->reach = std::sqrt(squared) * (1 + 1e-9) + 1e-30;
    mesh->extent = extent;
    mesh->reachMeasured = 1;
}

bool ReadMesh(Mesh* mesh) {
    NoteRecord(kKindMesh);
    SetLoadRecord("mesh");
    // Clears the pointers before a read can fail, so the clean-up after a refused load finds a
    // null texture array in a mesh that never got one.
    std::memset(mesh, 0, sizeof(Mesh));
    int32_t indexCount = 0;
    if (!ReadPropertyList(mesh->properties) || !ReadInt(&mesh->fileValue) ||
        !ReadName(mesh->name) || !ReadInt(&mesh->secondFileValue) || !ReadName(mesh->secondName) ||
        !ReadVector(&mesh->sphereX, &mesh->sphereY, &mesh->sphereZ) || !ReadFloat(&mesh->radius) ||
        !ReadInt(&mesh->vertexCount) || !ReadInt(&mesh->faceCount) || !ReadInt(&indexCount)) {
        return false;
    }
    const int32_t nv = mesh->vertexCount;
    const int32_t nf = mesh->faceCount;
    if (nv < 0 || nv > kModelVertexCapacity || nf < 0 || nf > kModelPolygonCapacity ||
        indexCount < 0 || indexCount > kModelValueCapacity) {
        return LoadRefused(
            "vertex count", 12,
            "%d vertices, %d faces and %d index values: outside 0..%d, 0..%d and 0..%d", nv, nf,
            indexCount, kModelVertexCapacity, kModelPolygonCapacity, kModelValueCapacity);
    }
    // These links may read many other records first, among them meshes that refer back to this one
    // while its arrays are still null. A reader may therefore store a link but must not rely on
    // its target's contents; such checks wait for CheckSection.
    return ReadRotationKeyLink(mesh->firstRotationKey) &&
           ReadRotationKeyLink(mesh->lastRotationKey) &&
           ReadPositionKeyLink(mesh->firstPositionKey) &&
           ReadPositionKeyLink(mesh->lastPositionKey) && ReadMeshLink(mesh->previous) &&
           ReadMeshLink(mesh->next) && ReadDefinitionLink(mesh->definition) &&
           ReadMeshLink(mesh->parent) && ReadMeshLink(mesh->siblingPrevious) &&
           ReadMeshLink(mesh->siblingNext) && ReadMeshLink(mesh->firstChild) &&
           ReadMeshLink(mesh->lastChild) && ReadMeshArrays(mesh, indexCount);
}

bool ReadDefinition(ObjectDefinition* definition) {
    NoteRecord(kKindDefinition);
    SetLoadRecord("model");
    std::memset(definition, 0, sizeof(ObjectDefinition));
    return ReadPropertyList(definition->properties) && ReadInt(&definition->id) &&
           ReadName(definition->name) && ReadMeshLink(definition->firstMesh) &&
           ReadMeshLink(definition->lastMesh) && ReadDefinitionLink(definition->previous) &&
           ReadDefinitionLink(definition->next) && ReadTrackNodeLink(definition->firstNode) &&
           ReadTrackNodeLink(definition->lastNode);
}

// Replaces whatever was loaded. The old definitions are freed before reading begins, so a failed
// load leaves none at all; a null head is an empty section and succeeds.
bool LoadPackedDefinitions() {
    FreeAllDefinitions();
    ResetReferenceTable();
    ForgetRecords();
    ObjectDefinition* head = nullptr;
    if (!ReadDefinitionLink(head) || !CheckSection(head)) {
        LoadRefusedHere("the models' records do not hold together");
        // After a failure the links cannot be relied on, so meshes are found through the reference
        // table and their tags. This must come before DiscardPackedRead, while the records can
        // still be reached.
        for (int32_t i = 0; i < ReferenceTableObjectCount(); ++i) {
            if (ReferenceTableTag(i) == kKindMesh + 1)
                ReleaseFaceTextures(static_cast<Mesh*>(ReferenceTableObject(i)));
        }
        ForgetRecords();
        DiscardPackedRead();
        return false;
    }
    ForgetRecords();
    ResetReferenceTable();
    for (ObjectDefinition* d = head; d; d = d->next) {
        ComputeDefinitionBox(d);
        d->references = 1;
    }
    definitionList = head;
    return true;
}

// Looks a model up by the hash of its bare name: everything up to the last backslash or colon is
// dropped, so "c:\models\crate" is hashed as "crate". Case does not matter, an extension stays
// part of the name, and the first matching id in the list wins.
ObjectDefinition* FindDefinition(const char* fileName) {
    if (!fileName) return nullptr;
    const char* name = fileName;
    for (const char* p = fileName; *p; ++p) {
        if (*p == '\\' || *p == ':') name = p + 1;
    }
    const auto id = static_cast<int32_t>(HashName(name));
    for (ObjectDefinition* d = definitionList; d; d = d->next) {
        if (d->id == id) return d;
    }
    return nullptr;
}

ObjectDefinition* FirstDefinition() {
    return definitionList;
}

ObjectDefinition* NextDefinition(const ObjectDefinition* definition) {
    return definition ? definition->next : nullptr;
}

// Frees the definition whatever its reference count; ReleaseDefinition is the counted way in. The
// loops end because each call takes its record out of this definition's list, which needs the
// record's definition link to point here, as CheckSection ensures.
void FreeDefinition(ObjectDefinition* definition) {
    if (!definition) return;
    FreePropertyList(definition->properties);
    while (definition->firstNode)
        DeleteTrackNode(definition->firstNode);
    while (definition->firstMesh)
        FreeMesh(definition->firstMesh);
    if (definition->previous) {
        definition->previous->next = definition->next;
    } else if (definitionList == definition) {
        definitionList = definition->next;
    }
    if (definition->next) definition->next->previous = definition->previous;
    PoolFreeRecord(definition);
}

void FreeAllDefinitions() {
    while (definitionList)
        FreeDefinition(definitionList);
}

void ReleaseDefinition(ObjectDefinition* definition) {
    if (definition && --definition->references <= 0) FreeDefinition(definition);
}

// Frees the mesh with everything below it. A child is also in the definition's own mesh list, and
// its call takes it out of both, so FreeDefinition does not meet it again.
void FreeMesh(Mesh* mesh) {
    if (!mesh) return;
    while (mesh->firstChild)
        FreeMesh(mesh->firstChild);
    while (mesh->firstRotationKey)
        DeleteRotationKey(mesh->firstRotationKey);
    while (mesh->firstPositionKey)
        DeletePositionKey(mesh->firstPositionKey);
    FreePropertyList(mesh->properties);
    // Without this the parent's loop over its children would find the freed mesh again.
    SetMeshParent(mesh, nullptr);
    if (ObjectDefinition* d = mesh->definition) {
        UnlinkFromList(d, mesh, &ObjectDefinition::firstMesh, &ObjectDefinition::lastMesh,
                       &Mesh::previous, &Mesh::next);
    }
    ReleaseFaceTextures(mesh);
    FreeMeshArrays(mesh);
    PoolFreeRecord(mesh);
}

// Changes only the parent and sibling links; the mesh stays in its definition's list. FreeMesh
// passes a null parent to detach it.
void SetMeshParent(Mesh* mesh, Mesh* parent) {
    if (!mesh) return;
    MoveToList(mesh, &Mesh::parent, parent, &Mesh::firstChild, &Mesh::lastChild,
               &Mesh::siblingPrevious, &Mesh::siblingNext);
}

void DeleteRotationKey(RotationKey* key) {
    if (!key) return;
    if (Mesh* m = key->mesh) {
        UnlinkFromList(m, key, &Mesh::firstRotationKey, &Mesh::lastRotationKey,
                       &RotationKey::previous, &RotationKey::next);
    }
    PoolFreeRecord(key);
}

void DeletePositionKey(PositionKey* key) {
    if (!key) return;
    if (Mesh* m = key->mesh) {
        UnlinkFromList(m, key, &Mesh::firstPositionKey, &Mesh::lastPositionKey,
                       &PositionKey::previous, &PositionKey::next);
    }
    PoolFreeRecord(key);
}

void DeleteTrackNode(TrackNode* node) {
    if (!node) return;
    // An edge from a node to itself is in both lists. DeleteTrackEdge takes it out of both when
    // this loop frees it, so the next loop does not free it again.
    while (node->firstIncoming)
        DeleteTrackEdge(node->firstIncoming);
    while (node->firstOutgoing)
        DeleteTrackEdge(node->firstOutgoing);
    if (ObjectDefinition* d = node->definition) {
        UnlinkFromList(d, node, &ObjectDefinition::firstNode, &ObjectDefinition::lastNode,
                       &TrackNode::previous, &TrackNode::next);
    }
    PoolFreeRecord(node);
}

// Both ends must let go before the record is given back, or the other node's list would keep a
// pointer to it.
void DeleteTrackEdge(TrackEdge* edge) {
    if (!edge) return;
    if (TrackNode* start = edge->start) {
        UnlinkFromList(start, edge, &TrackNode::firstOutgoing, &TrackNode::lastOutgoing,
                       &TrackEdge::outgoingPrevious, &TrackEdge::outgoingNext);
    }
    if (TrackNode* end = edge->end) {
        UnlinkFromList(end, edge, &TrackNode::firstIncoming, &TrackNode::lastIncoming,
                       &TrackEdge::incomingPrevious, &TrackEdge::incomingNext);
    }
    PoolFreeRecord(edge);
}

// Leaves the mesh's rest placement in the current matrix, overwriting what was there. Its first
// rotation key and first position key place it relative to the parent, whose own result is then
// multiplied in. Without rotations, a parent at (10, 0, 0) and a child at (0, 2, 0) put the
// child's origin at (10, 2, 0).
void LoadMeshRestTransform(const Mesh* mesh) {
    float parentRest[kMatrixElements];
    if (mesh->parent) {
        LoadMeshRestTransform(mesh->parent);
        MatrixStore(parentRest);
    }
    if (mesh->firstRotationKey) {
        MatrixLoad(mesh->firstRotationKey->matrix);
    } else {
        MatrixIdentity();
    }
    if (const PositionKey* p = mesh->firstPositionKey) MatrixTranslate(p->x, p->y, p->z);
    if (mesh->parent) MatrixMultiply(parentRest);
}

void GrowBoxByMesh(const Mesh* mesh, DefinitionBox* box) {
    LoadMeshRestTransform(mesh);
    for (int32_t i = 0; i < mesh->vertexCount; ++i) {
        float x = 0, y = 0, z = 0;
        TransformPoint(mesh->x[i], mesh->y[i], mesh->z[i], x, y, z);
        GrowBox(box, x, y, z);
    }
    for (const Mesh* child = mesh->firstChild; child; child = child->siblingNext) {
        GrowBoxByMesh(child, box);
    }
}

void ComputeDefinitionBox(ObjectDefinition* definition) {
    float saved[kMatrixElements];
    // The meshes' transforms pass through the shared current matrix, so the caller's is put back
    // afterwards.
    MatrixStore(saved);
    DefinitionBox box;
    // This list holds child meshes too, and they are reached again through their parents; taking
    // in a point twice does not change the box.
    for (const Mesh* m = definition->firstMesh; m; m = m->next)
        GrowBoxByMesh(m, &box);
    MatrixLoad(saved);
    definition->halfX = (box.maxX - box.minX) / 2;
    definition->halfY = (box.maxY - box.minY) / 2;
    definition->halfZ = (box.maxZ - box.minZ) / 2;
    // The centre needs the half sizes before they are widened by a tenth. For x from -1 to 3 the
    // half size is 2 and the centre 1, then the half size becomes 2.2; widening first would move
    // the centre to 1.2.
    definition->centreX = box.minX + definition->halfX;
    definition->centreY = box.minY + definition->halfY;
    definition->centreZ = box.minZ + definition->halfZ;
    definition->halfX *= 1.1f;
    definition->halfY *= 1.1f;
    definition->halfZ *= 1.1f;
}
