// The world section through the writer and back: the same polygons, nodes, lights and mappings,
// the invariants kept, and malformed sections refused without harm.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "engine/bsp.h"
#include "engine/engine_data.h"
#include "engine/fragment.h"
#include "engine/light.h"
#include "engine/memory_pool.h"
#include "engine/name_hash.h"
#include "engine/object_definition.h"
#include "engine/object_instance.h"
#include "engine/polygon.h"
#include "engine/scene_node.h"
#include "engine/texture.h"
#include "engine/texture_mapping.h"
#include "engine/vertex_pool.h"
#include "engine/world_archive.h"
#include "engine/world_model.h"
#include "object_fixture.h"
#include "tools/check_world.h"
#include "world_fixture.h"

namespace {

// Holds the world a test loads, and frees it however the test ends. The world goes first because
// its instances point at definitions and its mappings at textures. A test that frees the world
// itself must set the pointer back to null, or TearDown would free it a second time.
class WorldTest : public ::testing::Test {
  protected:
    void TearDown() override {
        FreeWorld(world);
        FreeAllDefinitions();
        FreeAllTextures();
    }
    WorldModel* world = nullptr;
};

// Steps along the node list from the first node, so index 0 is the head. An index past the end
// gives null, which is why the caller that dereferences the result asserts on it first.
const SceneNode* NodeAt(const WorldModel* w, size_t index) {
    const SceneNode* n = w->firstNode;
    for (size_t i = 0; n && i < index; ++i)
        n = n->next;
    return n;
}

TEST_F(WorldTest, SampleWorldReadsBackWithItsPolygonsNodesAndInvariants) {
    const WorldSpec spec = MakeSampleWorld();
    world = LoadWorld(spec);
    ASSERT_NE(world, nullptr);
    EXPECT_TRUE(CheckWorldInvariants(world).empty());

    size_t i = 0;
    // Polygons are compared by position: the list must keep the order of the spec. The assertion
    // on i stops a list that is too long before it indexes past the spec, and the count after the
    // loop catches one that is too short.
    for (const WorldPolygon* p = world->firstPolygon; p; p = p->next, ++i) {
        ASSERT_LT(i, spec.polygons.size());
        const PolygonSpec& s = spec.polygons[i];
        ASSERT_EQ(p->vertexCount, static_cast<int32_t>(s.vertices.size()));
        for (int32_t k = 0; k < p->vertexCount; ++k) {
            EXPECT_EQ(p->vertices[k].x, s.vertices[k].x);
            EXPECT_EQ(p->vertices[k].y, s.vertices[k].y);
            EXPECT_EQ(p->vertices[k].z, s.vertices[k].z);
        }
        EXPECT_EQ(p->flags, s.flags);
        // A see-through polygon reads back with colour -1 whatever colour the spec gave it; other
        // polygons keep theirs.
        EXPECT_EQ(p->colour, (s.flags & kPolygonSeeThrough) ? -1 : s.colour);
        EXPECT_EQ(p->owner, s.owner < 0 ? nullptr : NodeAt(world, static_cast<size_t>(s.owner)));
        const Plane& plane = p->localPlane;
        for (int32_t k = 0; k < p->vertexCount; ++k) {
            const PolygonVertex& v = p->vertices[k];
            // The plane is stored so that a*x + b*y + c*z equals d, with d on the right-hand side.
            // The tolerance covers float rounding in the computed plane.
            EXPECT_NEAR(plane.a * v.x + plane.b * v.y + plane.c * v.z, plane.d, 1e-4);
        }
        // Hidden nodes keep their polygons out of the tree; every other polygon is in it.
        const bool hidden = p->owner && !p->owner->visible;
        EXPECT_EQ(p->firstFragment == nullptr, hidden) << "polygon " << i;
    }
    EXPECT_EQ(i, spec.polygons.size());

    // These totals belong to the sample world, so a change to MakeSampleWorld has to be matched
    // here and in the checker test, which looks for its polygon and line counts.
    const WorldSummary s = SummariseWorld(world);
    EXPECT_EQ(s.lines, 1);
    EXPECT_EQ(s.lights, 3);
    EXPECT_EQ(s.mappings, 3);
    EXPECT_EQ(s.sceneNodes, 5);
    EXPECT_EQ(s.hiddenNodes, 1);
    EXPECT_EQ(s.movingNodes, 1);
    EXPECT_GT(s.bspNodes, 1);
    for (size_t k = 0; k < spec.nodes.size(); ++k) {
        const SceneNode* n = NodeAt(world, k);
        ASSERT_NE(n, nullptr);
        EXPECT_STREQ(n->name, spec.nodes[k].name.c_str());
        const int parent = spec.nodes[k].parent;
        EXPECT_EQ(n->parent, parent < 0 ? nullptr : NodeAt(world, static_cast<size_t>(parent)));
        // Nodes come out of the load marked not valid; the call to UpdateNodeTransforms further
        // down is what brings them up to date.
        EXPECT_EQ(n->valid, 0);
    }
    EXPECT_EQ(FindSceneNode(world, "lid")->motionKind, kMotionSwing);
    // The lid heads the moving list, and with one moving node counted above it is also the whole
    // list.
    EXPECT_EQ(world->moving, FindSceneNode(world, "lid"));
    EXPECT_FLOAT_EQ(world->firstLight->strength, 0.5f);
    EXPECT_EQ(world->lastLight->type, 3);
    EXPECT_EQ(world->lastLight->fileValue, 7);
    EXPECT_STREQ(GetPolygonProperty(world->firstPolygon, "name"), "sample");

    // The engine rebuilds every node before the first frame and the world stays sound.
    UpdateNodeTransforms(world);
    EXPECT_TRUE(CheckWorldInvariants(world).empty());
}

TEST_F(WorldTest, CornersGetTextureCoordinatesOfTheirMapping) {
    world = LoadWorld(MakeSampleWorld());
    ASSERT_NE(world, nullptr);
    // The first polygon is room A's floor, mapped with U = (32, 0, 0) and 8 texels of u offset
    // onto a 32 texel placeholder.
    const WorldPolygon* floor = world->firstPolygon;
    ASSERT_NE(floor->mapping->texture, nullptr);
    ASSERT_EQ(floor->mapping->texture->width, 32);
    const PolygonFragment* f = floor->firstFragment;
    ASSERT_NE(f, nullptr);
    // A corner holds a slot number, not a position, so x comes from the vertex pool. For a corner
    // at x = 64 the mapping gives 64 / 32 * 256 = 512 texels, the offset makes 520, and dividing
    // by the width of 32 gives u = 16.25.
    for (int32_t k = 0; k < f->cornerCount; ++k) {
        const float x = world->vertices.x[f->corners[k].slot];
        EXPECT_FLOAT_EQ(f->corners[k].u, (x / 32 * 256 + 8) / 32);
    }
}

TEST_F(WorldTest, InstancesReadBackWithTheirDefinitions) {
    ScratchFile objects;
    // The definitions have to be in memory before the world is loaded, because its instances refer
    // to them by name.
    ASSERT_TRUE(LoadObjects(objects, ObjectsBytes({MakeSampleDefinition("ship.3ds", "")})));
    WorldSpec spec = MakeSampleWorld();
    spec.instances = {{"ship.3ds", 1, 2, 3, 0, 0.5f, 0, 0, "first", {{"type", "ship"}}},
                      {"ship.3ds", -5, 0, 0, 0, 0, 0, 2, "second", {}}};
    world = LoadWorld(spec);
    ASSERT_NE(world, nullptr);
    const ObjectInstance* first = FirstInstance(world);
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first->name, "first");
    EXPECT_EQ(first->y, 2);
    ASSERT_NE(first->next, nullptr);
    EXPECT_STREQ(first->next->name, "second");
    EXPECT_EQ(world->lastInstance, first->next);
    // Two instances share one definition, and the summary counts distinct definitions, so the
    // result is 1 and not 2.
    EXPECT_EQ(SummariseWorld(world).definitions, 1);
    EXPECT_TRUE(CheckWorldInvariants(world).empty());
}

// Offsets of fields in the sample world's bytes, found by the values around them.
struct SampleLayout {
    std::string bytes;
    size_t firstVertices = 0;  // the first polygon's vertex records
    size_t pool = 0;           // the fragment count before the vertex pool
    size_t pathKind = 0;       // the motion kind of the last scene node
};

// Loads the sample once and searches its bytes for values read from the loaded world, so the
// offsets follow the writer's output instead of being fixed numbers. If the load fails the offsets
// stay 0, and the assertion on firstVertices stops the calling test.
SampleLayout Layout() {
    SampleLayout l;
    l.bytes = WorldBytes(MakeSampleWorld());
    WorldModel* w = LoadWorldBytes(l.bytes);
    EXPECT_NE(w, nullptr);
    if (!w) return l;
    const WorldPolygon* p = w->firstPolygon;
    // A vertex takes 16 bytes, the same in memory as in the section, so the loaded array can serve
    // as the search pattern. Four vertices make 64 bytes.
    l.firstVertices = FindBytes(l.bytes, p->vertices, 16 * static_cast<size_t>(p->vertexCount));
    // The three counts lie next to each other in the section; searching for them together makes a
    // chance match far less likely than searching for one.
    const int32_t header[3] = {w->vertices.fragmentCount, w->vertices.used, w->vertices.capacity};
    l.pool = FindBytes(l.bytes, header, sizeof header);
    // The pattern is 9 bytes long because it includes the closing NUL. Ten 4-byte fields follow
    // the name, so the motion kind lies 9 + 40 = 49 bytes after the start of the name.
    l.pathKind = FindBytes(l.bytes, "path_man", 9) + 9 + 4 * 10;
    FreeWorld(w);
    return l;
}

// A field whose original value the case does not pin down.
constexpr int32_t kAny = INT32_MIN;

// Takes the bytes by value, so each case starts from the unharmed sample. An offset too near the
// end changes nothing; the load would then succeed and the case would fail visibly.
std::string Patch(std::string bytes, size_t offset, int32_t value) {
    if (offset + 4 <= bytes.size()) std::memcpy(bytes.data() + offset, &value, 4);
    return bytes;
}

TEST_F(WorldTest, MalformedSectionsFailTheLoadAndLeaveNothing) {
    const SampleLayout l = Layout();
    ASSERT_GT(l.firstVertices, 0u);
    const size_t v = l.firstVertices;
    // After the four vertices: plane (16), mapping, colour, line colour, flags, owner, count F.
    const size_t fragmentCount = v + 64 + 16 + 20;
    // Skips the fragment count and the first fragment's corner count, 4 bytes each, to reach the
    // first corner's slot.
    const size_t corners = fragmentCount + 8;
    // The bucket heads start after the three 4-byte pool counts, and the free head follows the
    // last bucket.
    const size_t buckets = l.pool + 12;
    const auto polygons = static_cast<int32_t>(MakeSampleWorld().polygons.size());
    const size_t freeHead = buckets + 4 * kVertexBuckets;
    // Each row changes one 4-byte field and leaves the rest alone, so a refusal can be put down to
    // that field. Offsets below v reach back into the fields before the vertices, such as the
    // vertex count at v - 8 and the polygon count at v - 12.
    const struct {
        const char* what;
        size_t offset;
        int32_t original;  // what the field holds, to show that the offset is right
        int32_t value;
    } cases[] = {
        {"vertex count 9", v - 8, 4, 9},
        {"negative vertex count", v - 8, 4, -1},
        {"polygon count short", v - 12, polygons, 1},
        {"no polygons", v - 12, polygons, -3},
        {"instance reference to another record", v - 20, 0, 1},
        {"mapping reference to the world", v + 64 + 16, kAny, 1},
        {"mapping reference out of range", v + 64 + 16, kAny, 100000},
        {"owner reference to the world", v + 64 + 32, 0, 1},
        {"fragment count more than given", fragmentCount, 1, 2},
        {"fragment with one corner", fragmentCount + 4, 4, 1},
        {"fragment with seventeen corners", fragmentCount + 4, 4, 17},
        {"corner slot negative", corners, kAny, -1},
        {"corner slot beyond the pool", corners, kAny, 1 << 20},
        {"world fragment count", l.pool, kAny, 0},
        {"used beyond capacity", l.pool + 4, kAny, 1 << 21},
        {"negative used count", l.pool + 4, kAny, -4},
        {"capacity beyond the limit", l.pool + 8, kAny, kMaxVertexSlots + 1},
        {"bucket head beyond the pool", buckets, kAny, 99999},
        {"bucket head negative", buckets, kAny, -7},
        {"free head negative", freeHead, kAny, -5},
        {"free head beyond the pool", freeHead, kAny, 1 << 20},
        {"motion kind unknown", l.pathKind, 0, 7},
        {"motion running off the moving list", l.pathKind, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        int32_t held = 0;
        std::memcpy(&held, l.bytes.data() + c.offset, 4);
        // Comparing the old value guards against a layout change: without it a patch could land on
        // a different field and still be refused, and the case would pass for the wrong reason.
        if (c.original != kAny) {
            EXPECT_EQ(held, c.original);
        }
        EXPECT_EQ(LoadWorldBytes(Patch(l.bytes, c.offset, c.value)), nullptr);
    }
    // Cuts the section at evenly spaced lengths, starting with an empty one. The step keeps the
    // number of loads to 97 at most: 9700 bytes give a step of 101 and cuts at 0, 101 and so on up
    // to 9696.
    for (size_t cut = 0; cut < l.bytes.size(); cut += 1 + l.bytes.size() / 97) {
        SCOPED_TRACE(cut);
        EXPECT_EQ(LoadWorldBytes(l.bytes.substr(0, cut)), nullptr);
    }
    // The textures of the refused mappings are let go: only placeholders were made for them.
    EXPECT_EQ(TextureList.first, nullptr);
}

TEST_F(WorldTest, WriterRefusesWhatTheEngineWouldNotBuild) {
    WorldSpec bad = MakeSampleWorld();
    bad.polygons[0].vertices.resize(9);
    EXPECT_THROW(WorldBytes(bad), WriteError);
    bad = MakeSampleWorld();
    // Two neighbouring corners at the same position make an edge of no length.
    bad.polygons[0].vertices[1] = bad.polygons[0].vertices[0];
    EXPECT_THROW(WorldBytes(bad), WriteError);
    bad = MakeSampleWorld();
    bad.polygons[0].owner = 99;
    EXPECT_THROW(WorldBytes(bad), WriteError);
    bad = MakeSampleWorld();
    // The explicit length of 8 keeps the NUL inside the string; without it the constructor would
    // stop after "door" and the name would be acceptable.
    bad.nodes[0].name = std::string("door\0way", 8);
    EXPECT_THROW(WorldBytes(bad), WriteError);
    bad = {};
    // Builds a single chain in which each node is the child of the one before, the first having
    // parent -1 for none. It holds kMaxSceneDepth + 2 nodes, one more than is accepted, so
    // dropping the last node below tests the other side of the limit.
    for (int i = 0; i <= kMaxSceneDepth + 1; ++i) {
        SceneNodeSpec n;
        n.name = "n" + std::to_string(i);
        n.parent = i - 1;
        bad.nodes.push_back(n);
    }
    EXPECT_THROW(WorldBytes(bad), WriteError);
    bad.nodes.pop_back();
    // Storing the result in the fixture's member leaves the freeing to TearDown.
    EXPECT_NE(world = LoadWorld(bad), nullptr);
}

TEST_F(WorldTest, MappingsThatNoPolygonHoldsGoWithTheWorld) {
    WorldSpec spec = MakeSampleWorld();
    spec.mappings.push_back({});
    spec.mappings.back().texture = "spare";
    world = LoadWorld(spec);
    ASSERT_NE(world, nullptr);
    // No polygon uses the added mapping, so its reference count is 0 and only the world's own list
    // can lead to it when the world is freed.
    ASSERT_EQ(world->lastMapping->references, 0);
    const auto spare = static_cast<int32_t>(HashName("spare"));
    // Textures are looked up by id, which is the hash of the name, so the search compares hashes
    // rather than strings.
    auto listed = [&] {
        for (const Texture* t = TextureList.first; t; t = t->next) {
            if (t->id == spare) return true;
        }
        return false;
    };
    EXPECT_TRUE(listed());
    FreeWorld(world);
    world = nullptr;
    // The mapping let go of its placeholder texture, which went with its last reference.
    EXPECT_FALSE(listed());
}

TEST_F(WorldTest, FreeingTheEngineDataLeavesNoDefinitionOrTexture) {
    ScratchFile objects;
    ASSERT_TRUE(LoadObjects(objects, ObjectsBytes({MakeSampleDefinition("ship.3ds", "hull")})));
    ASSERT_NE(CreateTexture("sky", 64, 64), nullptr);
    ASSERT_NE(FirstDefinition(), nullptr);
    // One call has to empty the definitions, the textures and the global properties. TearDown then
    // runs its own frees over lists that are already empty.
    FreeEngineData();
    EXPECT_EQ(FirstDefinition(), nullptr);
    EXPECT_EQ(TextureList.first, nullptr);
    EXPECT_EQ(GlobalProperties, nullptr);
}

// The bucket of a vertex is the low eight bits of its truncated key, as the worlds written
// before hold their chains: negative keys, keys below one either way, keys near and beyond 64
// bits and ones too large to be finite.
TEST(VertexBucketTest, KeepsTheLowBitsOfTheTruncatedKey) {
    // Works out the bucket without converting the key to an integer, which would be undefined for
    // keys beyond 64 bits. For a key of -300.7, trunc gives -300, fmod leaves -44, and masking
    // with 255 gives 212, the low eight bits of -300. Keys that are not finite go to bucket 0.
    const auto expected = [](float x, float y, float z) {
        const double key = (static_cast<double>(x) + 3.0 * y + 7.0 * z) * 12345.12345;
        if (!std::isfinite(key)) return 0;
        return static_cast<int32_t>(std::fmod(std::trunc(key), 256.0)) & (kVertexBuckets - 1);
    };
    std::vector<float> values = {0.0f,  -0.0f,  1e-5f,  -1e-5f, 1.0f,   -1.0f,  1e-4f, -8.1e-5f,
                                 0.25f, -0.25f, 100.5f, -100.5f, 3.7e14f, -3.7e14f, 1e20f, -1e20f,
                                 1e38f, -1e38f, INFINITY, NAN};
    // Keys on either side of 2^62.
    for (const double k : {0x1p62, -0x1p62}) {
        for (const double f : {0.999999, 1.0, 1.000001})
            values.push_back(static_cast<float>(k * f / 12345.12345));
    }
    // Sweeps the magnitudes from about a millionth up to 2^60, where the factor carries the key
    // well past 64 bits.
    for (int32_t e = -20; e <= 60; ++e) {
        values.push_back(std::ldexp(1.37f, e));
        values.push_back(-std::ldexp(1.91f, e));
    }
    for (const float x : values) {
        for (const float y : {0.0f, -2.5f, 7.0f, 1e16f}) {
            EXPECT_EQ(VertexBucket(x, y, 0.5f), expected(x, y, 0.5f)) << x << " " << y;
        }
    }
}

TEST_F(WorldTest, CheckerReportsTheWorldAndItsProblems) {
    const std::string good = WorldBytes(MakeSampleWorld());
    // The archive has no "TEXTURES": each of the sample's three mappings names a missing one.
    const struct {
        const char* what;
        std::vector<std::pair<std::string, std::string>> sections;
        int problems;
        bool listed;
    } cases[] = {
        {"a world without its textures", {{"LEVEL.VWL", good}}, 3, true},
        {"two world sections", {{"LEVEL.VWL", good}, {"OTHER.VWL", good}}, 4, true},
        {"a refused world", {{"LEVEL.VWL", good.substr(0, good.size() / 2)}}, 1, false},
        {"no world", {{"NOTES", "text"}}, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchFile file;
        file.WriteArchive(c.sections);
        // ReportWorld reads whichever archive is open, so the archive is opened before the call
        // and closed after it.
        ASSERT_TRUE(OpenArchive(file.path()));
        std::FILE* out = std::tmpfile();
        std::FILE* errors = std::tmpfile();
        EXPECT_EQ(ReportWorld(file.path(), out, errors), c.problems);
        CloseArchive();
        std::rewind(out);
        char line[256] = {};
        const bool listed = std::fgets(line, sizeof line, out) != nullptr;
        EXPECT_EQ(listed, c.listed);
        // The text is compared only when a summary was printed; a case that lists nothing passes
        // here and is covered by the check above.
        EXPECT_EQ(!listed || std::strstr(line, "34 polygons (1 lines)") != nullptr, true) << line;
        std::fclose(out);
        std::fclose(errors);
    }
}

}  // namespace
