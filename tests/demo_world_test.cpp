// The demo world as the build writes it: it loads through the engine's readers with every
// invariant holding, and it holds each item the game acts on.
#include <gtest/gtest.h>

#include <strings.h>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "engine/light.h"
#include "engine/name_hash.h"
#include "engine/object_definition.h"
#include "engine/object_instance.h"
#include "engine/palette.h"
#include "engine/polygon.h"
#include "engine/property_list.h"
#include "engine/scene_node.h"
#include "engine/texture.h"
#include "engine/texture_mapping.h"
#include "engine/world_archive.h"
#include "engine/world_model.h"
#include "tools/check_world.h"
#include "tools/sound_effects.h"

namespace {

// Loads the built demo archive once for the whole suite, textures first, then object definitions,
// then the world, and checks the content against what the game looks up by name, property or flag.
// The tests share world_ and the engine's global lists and just read them, so their order does not
// matter. Tests that need raw pixels or sound headers reopen sections of the archive, which stays
// open until the suite ends. The music is a separate file, parsed by hand without the fixture.
const char* const kArchive = QUELLMARK_DEMO_DIR "/WORLD.VLT";
const char* const kMusic = QUELLMARK_DEMO_DIR "/v.mid";

// Compares hashes rather than text, so two words match when HashName gives them the same value. A
// null value, as from an absent property, matches nothing, which lets callers pass lookups in
// directly.
bool SameWord(const char* value, const char* word) {
    return value && HashName(value) == HashName(word);
}

class DemoWorldTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(OpenArchive(kArchive)) << kArchive;
        // The && stops a reader from running on a section that failed to open. A failed assertion
        // leaves this function at once, so the later stages do not run on partial data.
        ASSERT_TRUE(OpenSection("TEXTURES") && ReadTextureTable());
        ASSERT_TRUE(OpenSection("OBJECTS") && LoadPackedDefinitions());
        // The world's section is found by pattern, so its file name can change without touching
        // the tests. The buffer has one character more than the longest name, for the terminator.
        const ArchiveEntry* entry = FindSection("*.VWL");
        ASSERT_NE(entry, nullptr);
        char name[kArchiveNameLength + 1];
        ArchiveEntryName(*entry, name);
        ASSERT_TRUE(OpenSection(name) && LoadPackedWorld(&world_));
    }
    static void TearDownTestSuite() {
        // Frees in the reverse of the loading order: the world goes before the definitions and
        // textures its instances and mappings point to.
        FreeWorld(world_);
        world_ = nullptr;
        FreeAllDefinitions();
        FreeAllTextures();
        CloseArchive();
    }

    // Reads the first count bytes of a section. A failed open or read gives an empty string, never
    // a partly filled one, so callers check the size before they index into it. The count must not
    // be negative, since the cast would turn it into a huge size.
    static std::string SectionBytes(const char* name, int32_t count) {
        std::string bytes(static_cast<size_t>(count), '\0');
        if (!OpenSection(name) || !ReadBytes(bytes.data(), count)) return {};
        return bytes;
    }

    static std::vector<const SceneNode*> Nodes() {
        std::vector<const SceneNode*> out;
        for (const SceneNode* n = FirstSceneNode(world_); n; n = NextSceneNode(n))
            out.push_back(n);
        return out;
    }

    static std::vector<const ObjectInstance*> Instances() {
        std::vector<const ObjectInstance*> out;
        for (const ObjectInstance* i = world_->firstInstance; i; i = i->next)
            out.push_back(i);
        return out;
    }

    // Ignores case and returns the first match in list order, or null when no texture has the
    // name.
    static const Texture* TextureNamed(const char* name) {
        for (const Texture* t = TextureList.first; t; t = t->next) {
            if (strcasecmp(t->name, name) == 0) return t;
        }
        return nullptr;
    }

    static WorldModel* world_;
};

WorldModel* DemoWorldTest::world_ = nullptr;

TEST_F(DemoWorldTest, LoadsWithEveryInvariantHolding) {
    // Comparing with an empty list, rather than testing for emptiness, makes a failure print the
    // messages of the broken invariants.
    EXPECT_EQ(CheckWorldInvariants(world_), std::vector<std::string>{});
    const WorldSummary s = SummariseWorld(world_);
    EXPECT_GE(s.polygons, 200);
    EXPECT_LE(s.polygons, 2000);
    for (const TextureMapping* m = world_->firstMapping; m; m = m->next) {
        ASSERT_NE(m->texture, nullptr);
        EXPECT_FALSE(m->texture->placeholder) << m->texture->name;
    }
}

// The renderer's perspective set-up spans a surface's plane with its mapping's origin, U and V:
// a mapping whose origin lies off the plane draws the polygon as a single texel, or nothing
// at all where the eye lies in the mapping's plane.
TEST_F(DemoWorldTest, EveryMappingSpansThePlaneOfItsPolygons) {
    int checked = 0;
    for (const WorldPolygon* p = FirstPolygon(world_); p; p = NextPolygon(p)) {
        const TextureMapping* m = p->mapping;
        // Two-vertex polygons are marker lines and span no plane, so they are left out along with
        // unmapped ones.
        if (!m || p->vertexCount < 3) continue;
        const Plane& plane = p->localPlane;
        // Zero on the plane. For the plane z = 5 (c = 1, d = 5), the origin (3, 4, 5) gives 0; a U
        // axis of (64, 0, 1) ends at z = 6 and gives 1, beyond the 0.5 allowed for axis ends.
        const auto offPlane = [&](float x, float y, float z) {
            return plane.a * x + plane.b * y + plane.c * z - plane.d;
        };
        const Vec3 o = m->origin;
        EXPECT_NEAR(offPlane(o.x, o.y, o.z), 0.0f, 0.01f) << "polygon " << checked;
        EXPECT_NEAR(offPlane(o.x + m->uAxis.x, o.y + m->uAxis.y, o.z + m->uAxis.z), 0.0f, 0.5f);
        EXPECT_NEAR(offPlane(o.x + m->vAxis.x, o.y + m->vAxis.y, o.z + m->vAxis.z), 0.0f, 0.5f);
        ++checked;
    }
    // Without this count the test would pass on a world whose polygons were all skipped.
    EXPECT_GT(checked, 100);
}

// Rays from the origin along the six axes meet a solid polygon facing the origin, beyond the
// craft's radius: the start lies in closed open space.
TEST_F(DemoWorldTest, TheOriginLiesInsideOpenSpace) {
    const float directions[6][3] = {{1, 0, 0},  {-1, 0, 0}, {0, 1, 0},
                                    {0, -1, 0}, {0, 0, 1},  {0, 0, -1}};
    for (const auto& d : directions) {
        float nearest = 1e30f;
        bool facing = false;
        for (const WorldPolygon* p = world_->firstPolygon; p; p = p->next) {
            if (p->vertexCount < 3 || (p->flags & kPolygonNotSolid) || p->owner) continue;
            const Plane& pl = p->worldPlane;
            const float along = pl.a * d[0] + pl.b * d[1] + pl.c * d[2];
            // A ray parallel to the plane never crosses it, and dividing by a value this small
            // would give a meaningless distance.
            if (std::fabs(along) < 1e-6f) continue;
            // The ray starts at the origin and has unit length, so t is the distance to the plane.
            // With d = (1, 0, 0) and a wall of a = -1, pl.d = -50, along is -1 and t is 50. Planes
            // behind the origin give t <= 0 and are dropped.
            const float t = pl.d / along;
            if (t <= 0 || t >= nearest) continue;
            // The hit point must lie within the convex polygon: on the inner side of every edge.
            const float hit[3] = {d[0] * t, d[1] * t, d[2] * t};
            bool inside = true;
            for (int32_t i = 0; i < p->vertexCount && inside; ++i) {
                const PolygonVertex& a = p->vertices[i];
                const PolygonVertex& b = p->vertices[(i + 1) % p->vertexCount];
                const float e[3] = {b.x - a.x, b.y - a.y, b.z - a.z};
                const float h[3] = {hit[0] - a.x, hit[1] - a.y, hit[2] - a.z};
                const float c[3] = {e[1] * h[2] - e[2] * h[1], e[2] * h[0] - e[0] * h[2],
                                    e[0] * h[1] - e[1] * h[0]};
                // The cross product of the edge and the vector to the hit points along the plane's
                // normal when the hit is on the inner side. The small negative tolerance keeps a
                // hit on an edge shared by two polygons from being missed by both.
                inside = c[0] * pl.a + c[1] * pl.b + c[2] * pl.c >= -1e-3f;
            }
            if (!inside) continue;
            nearest = t;
            // Overwritten at each nearer hit, so after the loop it describes the nearest wall and
            // not one hidden behind it. In the example above pl.d is -50, so the wall faces the
            // origin.
            facing = pl.d < 0;  // the origin lies on the front side
        }
        EXPECT_LT(nearest, 1e29f) << "nothing along " << d[0] << "," << d[1] << "," << d[2];
        EXPECT_GT(nearest, 15.0f);
        EXPECT_TRUE(facing) << "a wall along " << d[0] << "," << d[1] << "," << d[2]
                            << " faces away";
    }
}

TEST_F(DemoWorldTest, HoldsTheModelsTheGameLoads) {
    for (const char* name : {"ship.3ds", "ready.3ds", "HMissile.3ds", "bit.3ds", "turret.3ds",
                             "drugie.3ds", "truck.3ds", "drone.3ds"}) {
        EXPECT_NE(FindDefinition(name), nullptr) << name;
    }
    for (const char* prefix : {"drugie-", "truck-", "drone-", "turret-", "ship-"}) {
        int pieces = 0;
        for (const ObjectDefinition* d = FirstDefinition(); d; d = NextDefinition(d)) {
            // Adds 1 for each name that starts with the prefix, whatever its case. The hyphen
            // keeps the whole model out of the count: "truck.3ds" does not match "truck-".
            pieces += strncasecmp(d->name, prefix, std::strlen(prefix)) == 0;
        }
        EXPECT_GE(pieces, 1) << prefix;
    }
}

TEST_F(DemoWorldTest, HoldsEnemiesOfEveryKindWithTheirKeywords) {
    std::set<std::string> types, functions, keys;
    bool byModelOnly = false, escortFound = false, constrained = false;
    std::set<std::string> names;
    // Names are gathered in a pass of their own because an escort may come before its leader in
    // the instance list.
    for (const ObjectInstance* i : Instances()) {
        if (const char* n = FindPropertyByName(i->properties, "name")) names.insert(n);
    }
    const char* const kTuning[] = {"latspeed", "lataccel", "rotspeed", "rotaccel",
                                   "iq",       "health",   "bounce",   "gravity",
                                   "mass",     "damage",   "reload",   "brave"};
    for (const ObjectInstance* i : Instances()) {
        const char* type = FindPropertyByName(i->properties, "type");
        for (const char* t : {"man", "drone", "truck", "ship", "turret", "none"}) {
            if (SameWord(type, t)) types.insert(t);
        }
        // An instance with no type keyword can still be an enemy through its model, so at least
        // one such instance has to exist.
        if (!type) {
            for (const char* model :
                 {"drugie.3ds", "truck.3ds", "drone.3ds", "ship.3ds", "ready.3ds", "turret.3ds"}) {
                byModelOnly = byModelOnly || i->definition == FindDefinition(model);
            }
        }
        const char* function = FindPropertyByName(i->properties, "function");
        for (const char* f : {"wait", "escort", "path"}) {
            if (SameWord(function, f)) functions.insert(f);
        }
        // A function value other than the three keywords counts as a patrol, so the set can reach
        // four entries without the word "patrol" in the world.
        if (function && !SameWord(function, "wait") && !SameWord(function, "escort") &&
            !SameWord(function, "path")) {
            functions.insert("patrol");
        }
        if (SameWord(function, "escort")) {
            const char* leader = FindPropertyByName(i->properties, "escortobj");
            // The leader must be the name of an instance in this world, matched exactly, case
            // included.
            escortFound = escortFound || (leader && names.count(leader));
        }
        // Both properties must sit on the same instance; a radius on one and the keyword on
        // another do not count.
        constrained =
            constrained || (SameWord(FindPropertyByName(i->properties, "constrain"), "start") &&
                            FindPropertyByName(i->properties, "constrainradius"));
        for (const char* k : kTuning) {
            if (FindPropertyByName(i->properties, k)) keys.insert(k);
        }
    }
    EXPECT_EQ(types.size(), 6u);
    EXPECT_TRUE(byModelOnly);
    EXPECT_EQ(functions, (std::set<std::string>{"wait", "escort", "path", "patrol"}));
    EXPECT_TRUE(escortFound);
    EXPECT_TRUE(constrained);
    // Keys are pooled over all instances, so each tuning key must occur somewhere but no single
    // instance needs them all.
    EXPECT_EQ(keys.size(), std::size(kTuning));
}

TEST_F(DemoWorldTest, HoldsPatrolPathsAtIdentityPlacement) {
    for (const char* kind : {"man", "truck", "ship", "turret"}) {
        int lines = 0;
        for (const SceneNode* n : Nodes()) {
            if (!SameWord(GetNodeProperty(n, "object"), kind)) continue;
            for (int k = 0; k < 16; ++k) {
                // In a 4 by 4 matrix stored flat, the diagonal is at 0, 5, 10 and 15, the
                // multiples of 5. Identity leaves the path's vertices at the same coordinates in
                // the world as in the node.
                EXPECT_EQ(n->worldMatrix[k], (k % 5 == 0) ? 1.0f : 0.0f) << n->name;
            }
            for (int32_t p = 0; p < n->polygonCount; ++p)
                lines += n->polygons[p]->vertexCount == 2;
        }
        EXPECT_GE(lines, 1) << kind;
    }
}

TEST_F(DemoWorldTest, HoldsDoorsOfBothKinds) {
    std::set<std::string> kinds;
    bool parented = false;
    for (const SceneNode* n : Nodes()) {
        // The prefix test is case-sensitive, and nodes with other names are passed over, so a door
        // named differently would go unchecked here.
        const bool door =
            std::strncmp(n->name, "door_", 5) == 0 || std::strncmp(n->name, "moving_", 7) == 0;
        if (!door) continue;
        const char* type = GetNodeProperty(n, "type");
        ASSERT_NE(type, nullptr) << n->name;
        kinds.insert(type);
        int markers = 0;
        for (int32_t p = 0; p < n->polygonCount; ++p)
            markers += n->polygons[p]->vertexCount == 2;
        EXPECT_GE(markers, 1) << n->name;
        if (const char* parent = GetNodeProperty(n, "parent")) {
            parented = FindSceneNode(world_, parent) != nullptr;
        }
        if (std::strcmp(type, "swinging") == 0) {
            EXPECT_NE(GetNodeProperty(n, "angle"), nullptr);
        }
    }
    // The comparison is exact: a missing kind fails, and so does a third kind or a different
    // spelling.
    EXPECT_EQ(kinds, (std::set<std::string>{"sliding", "swinging"}));
    EXPECT_TRUE(parented);
}

TEST_F(DemoWorldTest, HoldsFlashingDamageableAndAnimatedParts) {
    bool flash = false, damaged = false;
    for (const SceneNode* n : Nodes()) {
        const char* speed = GetNodeProperty(n, "flash");
        // atof gives 0 for text that is no number, so an unreadable speed fails the test for a
        // positive one. Speed and both limits must be on the same node.
        flash = flash || (speed && std::atof(speed) > 0 && GetNodeProperty(n, "flash min") &&
                          GetNodeProperty(n, "flash max"));
        if (const char* wreck = GetNodeProperty(n, "damaged")) {
            const SceneNode* w = FindSceneNode(world_, wreck);
            // The intact part must start visible and its wreck hidden, or both would show, or
            // neither.
            damaged = damaged || (w && !w->visible && n->visible);
        }
    }
    EXPECT_TRUE(flash);
    EXPECT_TRUE(damaged);
    bool timed = false, random = false;
    for (const WorldPolygon* p = world_->firstPolygon; p; p = p->next) {
        const char* stem = GetPolygonProperty(p, "animated");
        if (!stem || !p->mapping) continue;
        const std::string s = stem;
        // Numbering may start at 0 or 1, but frame 2 must exist. A stem "fan" needs "fan0" or
        // "fan1", and also "fan2", so there are at least two pictures to alternate.
        EXPECT_TRUE(TextureNamed((s + "0").c_str()) || TextureNamed((s + "1").c_str())) << s;
        EXPECT_TRUE(TextureNamed((s + "2").c_str())) << s;
        (GetPolygonProperty(p, "fps") ? timed : random) = true;
    }
    EXPECT_TRUE(timed);
    EXPECT_TRUE(random);
}

TEST_F(DemoWorldTest, HoldsPolygonsOfEveryFlagAndLightsOfEveryType) {
    int32_t flags = 0;
    for (const WorldPolygon* p = world_->firstPolygon; p; p = p->next)
        flags |= p->flags;
    // The flags of all polygons are merged, so each bit needs one carrier. 0xF6 is 1111 0110 in
    // binary: bits 1, 2, 4, 5, 6 and 7 are required, while bits 0 and 3 are left open.
    EXPECT_EQ(flags & 0xF6, 0xF6);
    std::set<int32_t> types;
    for (const PointLight* l = world_->firstLight; l; l = l->next)
        types.insert(l->type);
    EXPECT_EQ(types, (std::set<int32_t>{0, 1, 2, 3}));
}

TEST_F(DemoWorldTest, HoldsTheFrameSequencesAndCockpitPictures) {
    for (const char* sequence : {"!sht_", "!exp_", "!bld_", "!hmi_"}) {
        for (int frame = 0; frame < 4; ++frame) {
            EXPECT_NE(TextureNamed((sequence + std::to_string(frame)).c_str()), nullptr)
                << sequence << frame;
        }
    }
    const Texture* cockpit = TextureNamed("cockpit.bmp");
    ASSERT_NE(cockpit, nullptr);
    ASSERT_EQ(cockpit->width, 640);
    ASSERT_EQ(cockpit->height, 480);
    for (int pose : {1, 2, 3, 4, 6, 7, 8, 9}) {
        EXPECT_NE(TextureNamed(("hands" + std::to_string(pose) + ".bmp").c_str()), nullptr) << pose;
    }
    EXPECT_EQ(TextureNamed("hands5.bmp"), nullptr);
    for (const char* flash : {"lfire.bmp", "rfire.bmp"}) {
        const Texture* t = TextureNamed(flash);
        ASSERT_NE(t, nullptr) << flash;
        EXPECT_GE(t->width, 32);
        EXPECT_GE(t->height, 32);
    }

    // The key colour is one palette entry, the cockpit's window shows through it on rows 0 to
    // 311 only, and no mapped texture uses it.
    const int32_t key = MatchColour(255, 0, 255);
    // Packs the matched entry as 0xRRGGBB to prove it is the exact colour and not just a near one:
    // 255 * 65536 + 0 * 256 + 255 is 0xFF00FF.
    EXPECT_EQ(ThePalette.red[key] * 65536 + ThePalette.green[key] * 256 + ThePalette.blue[key],
              0xFF00FF);
    int keys = 0;
    for (int32_t i = 0; i < kPaletteSize; ++i) {
        keys += ThePalette.red[i] == 255 && ThePalette.green[i] == 0 && ThePalette.blue[i] == 255;
    }
    // Pixels are compared by index, so a second entry of the same colour would look like the key
    // without being treated as it.
    EXPECT_EQ(keys, 1);
    EXPECT_EQ(ThePalette.red[255] + ThePalette.green[255] + ThePalette.blue[255], 3 * 255);
    const std::string pixels = SectionBytes("cockpit.bmp", 640 * 480);
    ASSERT_EQ(pixels.size(), 640u * 480u);
    // The index is cast to char because that is how the bytes are stored; an index above 127 may
    // be negative there. If the key is absent, find returns npos, which fails the next check too.
    const size_t window = pixels.find(static_cast<char>(key));
    EXPECT_LT(window, 312u * 640u);
    EXPECT_EQ(pixels.find(static_cast<char>(key), 313 * 640), std::string::npos);
    for (const Texture* t = TextureList.first; t; t = t->next) {
        if (!IsMappableTexture(t)) continue;
        const std::string texels = SectionBytes(t->name, t->pixelBytes);
        ASSERT_EQ(static_cast<int32_t>(texels.size()), t->pixelBytes) << t->name;
        EXPECT_EQ(texels.find(static_cast<char>(key)), std::string::npos) << t->name;
    }
}

TEST_F(DemoWorldTest, HoldsTheSoundEffectsAsEightBitWaves) {
    ASSERT_EQ(SoundEffectNames().size(), 13u);
    for (const std::string& name : SoundEffectNames()) {
        const std::string section = name + ".wav";
        const std::string head = SectionBytes(section.c_str(), 44);
        ASSERT_EQ(head.size(), 44u) << section;
        EXPECT_EQ(head.substr(0, 4), "RIFF");
        // Having "fmt " directly after "WAVE" fixes the format chunk at byte 12, which is what
        // makes the fixed offsets 20 and 34 below valid.
        EXPECT_EQ(head.substr(8, 8), "WAVEfmt ");
        EXPECT_EQ(head[20], 1) << section;  // PCM
        EXPECT_EQ(head[34], 8) << section;  // bits per sample
    }
}

TEST(DemoMusicTest, TheTuneParsesAsMidi) {
    std::ifstream in(kMusic, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A file that cannot be opened gives an empty string and stops here, before the header bytes
    // are indexed.
    ASSERT_GE(bytes.size(), 14u);
    // MIDI stores numbers with the high byte first. Going through uint8_t keeps bytes above 127
    // from being sign-extended and spoiling the other bits.
    auto be32 = [&](size_t at) {
        return static_cast<uint32_t>(static_cast<uint8_t>(bytes[at])) << 24 |
               static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 1])) << 16 |
               static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 2])) << 8 |
               static_cast<uint8_t>(bytes[at + 3]);
    };
    EXPECT_EQ(bytes.substr(0, 4), "MThd");
    EXPECT_EQ(be32(4), 6u);
    const int tracks = static_cast<uint8_t>(bytes[10]) << 8 | static_cast<uint8_t>(bytes[11]);
    EXPECT_GE(tracks, 2);
    // The header chunk takes 8 bytes of tag and length plus 6 of data, so the first track starts
    // at 14. A track of length 20 there ends at 14 + 8 + 20 = 42, where the next one begins.
    size_t at = 14;
    for (int t = 0; t < tracks; ++t) {
        // The tag and length must lie within the file before be32 reads them, and the length is
        // checked in turn before the track's end is looked at.
        ASSERT_LE(at + 8, bytes.size());
        EXPECT_EQ(bytes.substr(at, 4), "MTrk");
        const uint32_t length = be32(at + 4);
        ASSERT_LE(at + 8 + length, bytes.size());
        // Every track ends with its end-of-track event.
        EXPECT_EQ(bytes.substr(at + 8 + length - 3, 3), std::string("\xFF\x2F\x00", 3));
        at += 8 + length;
    }
    // The chunks must fill the file exactly, so stray bytes after the last track fail as well.
    EXPECT_EQ(at, bytes.size());
}

}  // namespace
