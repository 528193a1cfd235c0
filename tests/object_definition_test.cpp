/*
 * Loads object sections into the engine and checks the linked structures that result, the lookup
 * by name, the bounding boxes, the release of textures and the refusal of bad input. Bad input is
 * made in two ways: specs with one wrong value go through the writer, and finished bytes are
 * patched or cut short. Definitions and textures live in lists shared by the whole program, so a
 * refused load must leave both empty and the fixture clears them after each test.
 */
#include "engine/object_definition.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "engine/name_hash.h"
#include "engine/texture.h"
#include "object_fixture.h"

namespace {

// Stored as the mesh's fileValue so that FindMarker can find the mesh in the bytes. The first
// match wins, so the value must not turn up earlier in the section.
constexpr int32_t kMeshMarker = 0x4853454D;

class ObjectDefinitionTest : public ::testing::Test {
  protected:
    // Definitions go first because their faces hold references to textures, which are released
    // with the meshes.
    void TearDown() override {
        FreeAllDefinitions();
        FreeAllTextures();
    }
};

int32_t TextureCount() {
    int32_t n = 0;
    for (const Texture* t = TextureList.first; t; t = t->next)
        ++n;
    return n;
}

int32_t DefinitionCount() {
    int32_t n = 0;
    for (const ObjectDefinition* d = FirstDefinition(); d; d = NextDefinition(d))
        ++n;
    return n;
}

// A small valid mesh that the malformed cases change in one respect, so that nothing else about it
// can cause the refusal.
MeshSpec Triangle() {
    MeshSpec m;
    m.name = "tri";
    m.fileValue = kMeshMarker;
    m.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    m.faces = {{{0, 1, 2}, false, "skin"}};
    return m;
}

DefinitionSpec OneMesh(const MeshSpec& mesh) {
    DefinitionSpec d;
    d.name = "one.3ds";
    d.meshes = {mesh};
    return d;
}

TEST_F(ObjectDefinitionTest, WriterMadeDefinitionsReadBack) {
    DefinitionSpec bit = OneMesh(Triangle());
    bit.name = "bit.3ds";
    bit.meshes[0].faces[0].texture = "";
    ScratchFile file;
    // Two definitions are loaded so that the links between them can be checked as well as those
    // inside each.
    ASSERT_TRUE(LoadObjects(file, ObjectsBytes({MakeSampleDefinition("ship.3ds", "hull"), bit})));
    ASSERT_EQ(DefinitionCount(), 2);

    const ObjectDefinition* ship = FirstDefinition();
    EXPECT_STREQ(ship->name, "ship.3ds");
    EXPECT_EQ(ship->id, static_cast<int32_t>(HashName("ship.3ds")));
    // The one reference is the list's own.
    EXPECT_EQ(ship->references, 1);
    EXPECT_STREQ(FindPropertyByName(ship->properties, "model"), "ship.3ds");
    const Mesh* hull = ship->firstMesh;
    const Mesh* fin = ship->lastMesh;
    ASSERT_NE(hull, fin);
    EXPECT_STREQ(hull->name, "hull");
    EXPECT_EQ(hull->definition, ship);
    EXPECT_EQ(hull->next, fin);
    EXPECT_EQ(fin->previous, hull);
    EXPECT_EQ(fin->parent, hull);
    EXPECT_EQ(hull->firstChild, fin);
    EXPECT_EQ(hull->lastChild, fin);
    ASSERT_EQ(hull->vertexCount, 4);
    ASSERT_EQ(hull->faceCount, 4);
    EXPECT_FLOAT_EQ(hull->x[1], 2);
    EXPECT_FLOAT_EQ(hull->z[2], 3);
    EXPECT_EQ(hull->u[3], 1);
    EXPECT_EQ(hull->v[2], 1);
    // The last face is double-sided and untextured; the others share one texture.
    EXPECT_EQ(hull->faces[3][0], -3);
    // A face list begins with its vertex count, negative for a double-sided face, and the vertex
    // indices follow from element 1.
    EXPECT_EQ(hull->faces[1][1], 1);
    EXPECT_EQ(hull->faces[1][3], 3);
    EXPECT_EQ(hull->textures[3], nullptr);
    ASSERT_NE(hull->textures[0], nullptr);
    EXPECT_EQ(hull->textures[0], fin->textures[0]);
    // Three textured hull faces and one fin face each hold a reference, which makes 4.
    EXPECT_EQ(hull->textures[0]->references, 4);
    // Each face's plane holds its vertices and has a unit normal.
    for (int32_t f = 0; f < hull->faceCount; ++f) {
        // A plane is kept as a, b, c and d with ax + by + cz = d, so the normal must have length 1
        // and each vertex must give d.
        EXPECT_NEAR(std::hypot(hull->a[f], hull->b[f], hull->c[f]), 1, 1e-6);
        const int32_t* list = hull->faces[f];
        // The sign of the count only marks the double-sided face, so abs is needed or that face
        // would be skipped.
        for (int32_t k = 1; k <= std::abs(list[0]); ++k) {
            const int32_t i = list[k];
            EXPECT_NEAR(hull->a[f] * hull->x[i] + hull->b[f] * hull->y[i] + hull->c[f] * hull->z[i],
                        hull->d[f], 1e-5);
        }
    }
    EXPECT_NEAR(hull->faceRadius[0], 4, 1e-5);
    EXPECT_NEAR(hull->radius, std::hypot(2.0f, 0.75f, 2.0f), 1e-5);
    // The fin's first vertex stands for the hull's apex.
    EXPECT_EQ(fin->vertexMeshes[0], hull);
    EXPECT_EQ(fin->sourceIndex[0], 3);
    // A vertex that belongs to the mesh itself has no source mesh and the index -1.
    EXPECT_EQ(fin->vertexMeshes[1], nullptr);
    EXPECT_EQ(fin->sourceIndex[1], -1);
    ASSERT_NE(fin->firstRotationKey, nullptr);
    EXPECT_EQ(fin->firstRotationKey->next, fin->lastRotationKey);
    EXPECT_FLOAT_EQ(fin->lastRotationKey->time, 10);
    EXPECT_FLOAT_EQ(fin->lastRotationKey->axisY, 1);
    EXPECT_FLOAT_EQ(fin->lastPositionKey->y, -1);
    EXPECT_EQ(fin->lastPositionKey->mesh, fin);

    const TrackNode* a = ship->firstNode;
    const TrackNode* b = ship->lastNode;
    ASSERT_NE(a, b);
    const TrackEdge* out = a->firstOutgoing;
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->id, 1);
    EXPECT_EQ(out->start, a);
    EXPECT_EQ(out->end, b);
    EXPECT_EQ(b->firstIncoming, out);
    // The two nodes are joined by one edge each way. An edge is in the outgoing list of its start
    // and the incoming list of its end, so the way back from b is also the first edge into a.
    EXPECT_EQ(b->firstOutgoing, a->firstIncoming);
    EXPECT_FLOAT_EQ(out->length, 2);
    EXPECT_FLOAT_EQ(out->velocityZ, 5);
    EXPECT_EQ(out->pattern, -1);
    EXPECT_FLOAT_EQ(b->firstOutgoing->angularY, 1.5f);

    const ObjectDefinition* second = ship->next;
    EXPECT_EQ(second->previous, ship);
    EXPECT_EQ(second->firstMesh->textures[0], nullptr);
    EXPECT_EQ(second->firstNode, nullptr);
}

// The name is cut after its last backslash or colon and then compared without regard to case.
TEST_F(ObjectDefinitionTest, FindsByLastPathComponentIgnoringCase) {
    ScratchFile file;
    ASSERT_TRUE(LoadObjects(file, ObjectsBytes({MakeSampleDefinition("ready.3ds", ""),
                                                MakeSampleDefinition("ship.3ds", "")})));
    // The model looked for is second in the list, so returning the head by mistake would fail.
    const ObjectDefinition* ship = FirstDefinition()->next;
    for (const char* name : {"ship.3ds", "SHIP.3DS", "C:\\models\\Ship.3ds", "D:ship.3DS"}) {
        EXPECT_EQ(FindDefinition(name), ship) << name;
    }
    // The extension is part of the name, and a trailing backslash leaves nothing to compare.
    for (const char* name : {"ship", "ship.3ds\\", "HMissile.3ds", ""}) {
        EXPECT_EQ(FindDefinition(name), nullptr) << name;
    }
    EXPECT_EQ(FindDefinition("ready.3ds"), FirstDefinition());
    // A lookup adds no reference, so callers that only search have nothing to release.
    EXPECT_EQ(ship->references, 1);
}

TEST_F(ObjectDefinitionTest, BoxSpansEveryMeshAtRest) {
    MeshSpec left = Triangle();
    left.vertices = {{-2, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    MeshSpec right = Triangle();
    right.vertices = {{4, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    DefinitionSpec two;
    two.name = "two.3ds";
    two.meshes = {left, right};

    // A child is placed by its own first keys and then by its parent's.
    DefinitionSpec placed = OneMesh(Triangle());
    placed.name = "placed.3ds";
    placed.meshes[0].vertices = {{0, 0, 0}};
    placed.meshes[0].faces = {};
    PositionKeySpec far;
    far.x = 10;
    placed.meshes[0].positionKeys = {far};
    // The copy brings along the parent's position key at x = 10. Its x is set back to 0 below, so
    // the 10 in the result can only come from the parent.
    MeshSpec child = placed.meshes[0];
    child.parent = 0;
    RotationKeySpec quarter;  // turns (1, 0, 0) into (0, 1, 0)
    std::fill(std::begin(quarter.matrix), std::end(quarter.matrix), 0.0f);
    // Elements 0 to 2 are where the x axis goes and 4 to 6 where the y axis goes, so x turns to y
    // and y to -x.
    quarter.matrix[1] = 1;
    quarter.matrix[4] = -1;
    quarter.matrix[10] = 1;
    quarter.matrix[15] = 1;
    child.vertices = {{1, 0, 0}};
    child.positionKeys[0].x = 0;
    child.positionKeys[0].z = 5;
    child.rotationKeys = {quarter};
    placed.meshes.push_back(child);

    DefinitionSpec empty;
    empty.name = "empty.3ds";
    ScratchFile file;
    ASSERT_TRUE(LoadObjects(file, ObjectsBytes({two, placed, empty})));

    const ObjectDefinition* d = FindDefinition("two.3ds");
    // Half sizes carry a margin of 1.1 and centres do not. In x the points run from -2 to 4, which
    // gives a half size of 3 x 1.1 = 3.3 and a centre of 1.
    EXPECT_FLOAT_EQ(d->halfX, 3.3f);
    EXPECT_FLOAT_EQ(d->centreX, 1);
    EXPECT_FLOAT_EQ(d->halfY, 0.55f);
    EXPECT_FLOAT_EQ(d->centreZ, 0.5f);

    d = FindDefinition("placed.3ds");  // points (10, 0, 0) and (10, 1, 5)
    // The child's vertex (1, 0, 0) turns to (0, 1, 0), moves by its own key to (0, 1, 5) and by
    // the parent's to (10, 1, 5). Applying the parent first would give another point.
    EXPECT_FLOAT_EQ(d->centreX, 10);
    EXPECT_FLOAT_EQ(d->halfX, 0);
    EXPECT_FLOAT_EQ(d->centreY, 0.5f);
    EXPECT_FLOAT_EQ(d->halfZ, 2.5f * 1.1f);

    d = FindDefinition("empty.3ds");
    // Without points the half size comes out as -1 x 1.1 and not as 0, so code using the box
    // cannot take half sizes to be non-negative.
    EXPECT_FLOAT_EQ(d->halfX, -1.1f);
    EXPECT_FLOAT_EQ(d->centreY, 0);
}

TEST_F(ObjectDefinitionTest, FreeingReleasesEveryFaceTextureOnce) {
    ScratchFile file;
    ASSERT_TRUE(LoadObjects(file, ObjectsBytes({MakeSampleDefinition("ship.3ds", "hull")})));
    ASSERT_EQ(TextureCount(), 1);  // a placeholder: the section has no textures of its own
    Mesh* hull = FirstDefinition()->firstMesh;
    FreeMesh(hull);  // takes its child fin with it
    EXPECT_EQ(FirstDefinition()->firstMesh, nullptr);
    EXPECT_EQ(FirstDefinition()->lastMesh, nullptr);
    // The texture goes with its last reference, so a count of 0 shows that the faces of both
    // meshes let go of it.
    EXPECT_EQ(TextureCount(), 0);
    // The definition is still listed but has no meshes left, and freeing it must cope with that.
    FreeAllDefinitions();
    EXPECT_EQ(FirstDefinition(), nullptr);
}

TEST_F(ObjectDefinitionTest, ReloadReplacesTheList) {
    ScratchFile file;
    ASSERT_TRUE(LoadObjects(file, ObjectsBytes({MakeSampleDefinition("a.3ds", "t")})));
    ScratchFile other;
    // A section without definitions is valid, and loading it still drops the earlier definition
    // and its texture.
    ASSERT_TRUE(LoadObjects(other, ObjectsBytes({})));
    EXPECT_EQ(FirstDefinition(), nullptr);
    EXPECT_EQ(TextureCount(), 0);
}

struct Malformed {
    const char* what;
    std::vector<DefinitionSpec> definitions;
};

std::vector<Malformed> MalformedModels() {
    std::vector<Malformed> cases;
    // Makes a case of one definition whose single mesh has been changed.
    auto mesh = [&](const char* what, auto change) {
        MeshSpec m = Triangle();
        change(m);
        cases.push_back({what, {OneMesh(m)}});
    };
    // Puts a good definition ahead of the bad one, so the refusal must also undo what had already
    // been read.
    auto definition = [&](const char* what, auto change) {
        DefinitionSpec d = MakeSampleDefinition("bad.3ds", "skin");
        change(d);
        cases.push_back({what, {MakeSampleDefinition("good.3ds", "skin"), d}});
    };
    mesh("face index past the vertices", [](MeshSpec& m) { m.faces[0].vertices[2] = 3; });
    mesh("negative face index", [](MeshSpec& m) { m.faces[0].vertices[0] = -1; });
    mesh("face without vertices", [](MeshSpec& m) { m.faces[0].vertices.clear(); });
    mesh("face of 57 vertices", [](MeshSpec& m) {
        // The mesh gets 57 vertices too and the added indices are 1, so the length of the face is
        // the only thing wrong.
        m.vertices.resize(57);
        m.faces[0].vertices.resize(57, 1);
    });
    // One more than the 2000 that LimitsThemselvesAreAccepted loads.
    mesh("2001 vertices", [](MeshSpec& m) { m.vertices.resize(2001); });
    // At 1 + 5 x 3 = 16 values a face this needs 80016, less than the 99755 accepted below, so it
    // is the number of faces that is refused.
    mesh("5001 faces", [](MeshSpec& m) { m.faces.resize(5001, m.faces[0]); });
    mesh("faces over the value store", [](MeshSpec& m) {
        m.vertices.resize(56);
        m.faces[0].vertices.resize(56, 2);
        m.faces.resize(356, m.faces[0]);  // 356 x (1 + 5 x 56) = 100036 values
    });
    mesh("source vertex past the mesh", [](MeshSpec& m) {
        // The mesh names itself as the source, but its vertices are 0 to 2, so 3 is one too many.
        m.vertices[1].mesh = 0;
        m.vertices[1].source = 3;
    });
    mesh("source vertex without mesh", [](MeshSpec& m) { m.vertices[1].source = 0; });
    // The second mesh already has the first as its parent, so this closes a loop.
    definition("parent cycle", [](DefinitionSpec& d) { d.meshes[0].parent = 1; });
    definition("own parent", [](DefinitionSpec& d) { d.meshes[1].parent = 1; });
    definition("hierarchy 33 deep", [](DefinitionSpec& d) {
        // The 34 meshes form a single chain, which puts 33 ancestors above the last one; a chain
        // of 33 meshes is accepted.
        d.meshes.resize(34, d.meshes[1]);
        for (size_t i = 1; i < d.meshes.size(); ++i) {
            d.meshes[i].parent = static_cast<int>(i) - 1;
            // The copied meshes carry a vertex shared with the first mesh. Clearing that link
            // leaves the depth as the fault under test.
            d.meshes[i].vertices[0].mesh = -1;
            d.meshes[i].vertices[0].source = -1;
        }
    });
    definition("track edge of no length", [](DefinitionSpec& d) { d.edges[1].length = 0; });
    definition("track edge of negative length", [](DefinitionSpec& d) { d.edges[0].length = -2; });
    // NaN compares false with every number, so a check for a length of 0 or less would not catch
    // it.
    definition("track edge of NaN length", [](DefinitionSpec& d) {
        d.edges[0].length = std::numeric_limits<float>::quiet_NaN();
    });
    definition("track edge of infinite length", [](DefinitionSpec& d) {
        d.edges[0].length = std::numeric_limits<float>::infinity();
    });
    return cases;
}

// A failed load keeps nothing: no definitions, and no texture references left behind.
void ExpectRefused(const std::string& bytes, const std::string& what) {
    ScratchFile file;
    EXPECT_FALSE(LoadObjects(file, bytes)) << what;
    EXPECT_EQ(FirstDefinition(), nullptr) << what;
    EXPECT_EQ(TextureCount(), 0) << what;
}

TEST_F(ObjectDefinitionTest, MalformedModelsAreRefused) {
    for (const Malformed& c : MalformedModels())
        ExpectRefused(ObjectsBytes(c.definitions), c.what);
}

TEST_F(ObjectDefinitionTest, LimitsThemselvesAreAccepted) {
    MeshSpec wide = Triangle();
    wide.vertices.resize(2000);
    // The added indices are 1999, the last valid one for 2000 vertices.
    wide.faces[0].vertices.resize(56, 1999);
    wide.faces.resize(355, wide.faces[0]);  // 355 x 281 = 99755 values
    DefinitionSpec deep = MakeSampleDefinition("deep.3ds", "");
    // This chain puts 32 ancestors above the last mesh, one fewer than the refused case.
    deep.meshes.resize(33, deep.meshes[1]);
    for (size_t i = 1; i < deep.meshes.size(); ++i)
        deep.meshes[i].parent = static_cast<int>(i) - 1;
    ScratchFile file;
    ASSERT_TRUE(LoadObjects(file, ObjectsBytes({OneMesh(wide), deep})));
    EXPECT_EQ(FirstDefinition()->firstMesh->faceCount, 355);
}

// Offsets from the mesh's first int32 in a one-triangle definition (3 vertices, 1 face, a
// 4-entry index block, no keys, no children).
enum MeshField : size_t {
    kVertexCount = 64,
    kFaceCount = 68,
    kIndexCount = 72,
    kFirstRotationKey = 76,
    kPreviousMesh = 92,
    kOwner = 100,
    kParent = 104,
    kSourceIndex = 124 + 100,
    // The block is a count and three indices, 4 x 4 = 16 bytes, so the face's offset comes at 128
    // + 16 = 144.
    kFaceList = 124 + 128,
    kFaceOffset = 124 + 144,
    kVertexMesh = 124 + 152,
};

TEST_F(ObjectDefinitionTest, MalformedStreamsAreRefused) {
    const std::string good = ObjectsBytes({OneMesh(Triangle())});
    const size_t mesh = FindMarker(good, kMeshMarker);
    {
        ScratchFile file;
        // The unpatched bytes must load, or the refusals below would prove nothing about the
        // patches. The definitions are then freed so that the cases start from empty lists.
        ASSERT_TRUE(LoadObjects(file, good));
        FreeAllDefinitions();
    }
    struct Patch {
        const char* what;
        size_t field;
        int32_t value;
    };
    // The entries at kFaceList + 8 change the second vertex index, which follows the count and the
    // first index.
    const Patch patches[] = {
        {"negative vertex count", kVertexCount, -1},
        {"vertex count larger than stored", kVertexCount, 4},
        {"negative face count", kFaceCount, -1},
        {"face count beyond the buffer", kFaceCount, 0x7FFFFFFF},
        {"negative index count", kIndexCount, -1},
        {"index block shorter than its faces", kIndexCount, 3},
        {"face offset past the block", kFaceOffset, 4},
        {"negative face offset", kFaceOffset, -1},
        {"face list running past the block", kFaceOffset, 3},
        {"face count of zero", kFaceList, 0},
        {"most negative face count", kFaceList, INT32_MIN},
        {"face count past the block", kFaceList, 4},
        {"face index past the vertices", kFaceList + 8, 3},
        {"source index without mesh", kSourceIndex, 1},
        // Back references to records of another kind: object 1 is the definition, 2 the mesh.
        {"definition as rotation key", kFirstRotationKey, 1},
        {"definition as vertex mesh", kVertexMesh, 1},
        {"mesh as its definition", kOwner, 2},
        {"mesh as its own previous", kPreviousMesh, 2},
        {"mesh as its own parent", kParent, 2},
        {"reference past the objects read", kParent, 3},
    };
    // Patched works on its own copy, so each case differs from the good bytes in one int32.
    for (const Patch& p : patches)
        ExpectRefused(Patched(good, mesh + p.field, p.value), p.what);
}

TEST_F(ObjectDefinitionTest, EveryTruncationFailsCleanly) {
    const std::string good = ObjectsBytes({MakeSampleDefinition("ship.3ds", "hull")});
    // A step of 3 is no multiple of 4, so the cuts fall at every position within a four-byte value
    // while trying a third of the lengths.
    for (size_t length = 0; length < good.size(); length += 3) {
        ExpectRefused(good.substr(0, length), "cut at " + std::to_string(length));
    }
}

}  // namespace
