// Hand-made bad WORLD.VLT files, each run through the real game headless and through worldcheck:
// the game ends with code 1, its box text and the cause on standard error; the checker ends with
// code 1 and a reason (the game's own where the engine refused a section). None may pass, crash
// or trip the sanitizers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "engine/bsp.h"
#include "engine/light.h"
#include "engine/name_hash.h"
#include "engine/polygon.h"
#include "engine/vertex_pool.h"
#include "engine/world_archive.h"
#include "engine/world_model.h"
#include "game_world_fixture.h"
#include "program_runner.h"
#include "world_fixture.h"

namespace {

// A NaN or infinity has the right size for a float field, so these bytes read without trouble and
// only a check on the value itself can refuse them.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInfinity = std::numeric_limits<float>::infinity();

// The game's error output must end with one of these texts inside BoxLine, so they are compared to
// the last character: the doubled bracket in kTextures and the double space in kWorldSection
// count. Which box comes up shows how far loading got: opening the file, textures, objects,
// finding a world section, opening it, then reading it.
const std::string kOpen = "Error reading data file (can not open stream/file)";
const std::string kTextures = "Error reading data file (init texture cache failed))";
const std::string kObjectsSection = "Error reading data file (can not open section 'objects')";
const std::string kObjects = "Error reading data file (load packed 3d defs failed)";
const std::string kNoWorld = "Error reading data file (find first '*.vwl' section failed)";
const std::string kWorldSection =
    "Error reading data file (error opening section with  world model)";
const std::string kWorld = "Error reading data file (load packed world failed)";

// One directory record takes 24 bytes in the file, the name first and the offset after it. The
// name keeps its zero padding, because Bytes() appends the string whole and a shorter one would
// shift everything behind it.
struct Entry {
    std::string name;  // 20 bytes as stored
    uint32_t offset;
};

// A whole archive: the section data, then the directory rebuilt from the entries and the count.
struct Archive {
    std::string data;
    std::vector<Entry> entries;
    // Kept apart from entries.size() and never brought in line with it, so a case can store a
    // count that lies, such as 1001, above an otherwise good directory.
    int32_t count = 0;

    // Joins the parts in file order: data, 24 bytes for each entry, then the 4-byte count at the
    // very end. Nothing is checked or repaired here, so whatever an edit left wrong reaches the
    // file.
    std::string Bytes() const {
        std::string bytes = data;
        for (const Entry& e : entries) {
            bytes += e.name;
            bytes.append(reinterpret_cast<const char*>(&e.offset), 4);
        }
        bytes.append(reinterpret_cast<const char*>(&count), 4);
        return bytes;
    }
    // Finds an entry by its exact, case-sensitive name, compared up to the first zero byte. The
    // reference points into the vector and lasts only until entries is changed. A miss is recorded
    // as a test failure and yields the first entry, so the list must not be empty.
    Entry& Section(const char* name) {
        for (Entry& e : entries) {
            if (std::strncmp(e.name.c_str(), name, 20) == 0) return e;
        }
        ADD_FAILURE() << "no section " << name;
        return entries.front();
    }
    // Overwrites bytes in place and never grows the data. T alone decides how many bytes change:
    // 'x' writes one, int32_t{7} writes four.
    template <class T>
    void Put(size_t offset, T value) {
        // ASSERT_LE returns from Put only, which must therefore be void. After an offset out of
        // range the data stays as it was and the caller carries on, with the failure recorded.
        ASSERT_LE(offset + sizeof value, data.size());
        std::memcpy(data.data() + offset, &value, sizeof value);
    }
    template <class T>
    T Get(size_t offset) const {
        // Reading past the end gives zero rather than a failure, so an expectation of 0 alone does
        // not prove that the offset lies inside the data.
        T value{};
        if (offset + sizeof value <= data.size())
            std::memcpy(&value, data.data() + offset, sizeof value);
        return value;
    }
};

// A file that cannot be opened reads as an empty string.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Works backwards from the end: the last 4 bytes give the count, and the directory starts 24 bytes
// per entry before them. With 3 entries in a 1000-byte file it starts at 1000 - 4 - 72 = 924, and
// the data is bytes 0 to 923. It trusts the count, so it is used only on what the writer made.
Archive Parse(const std::string& bytes) {
    Archive a;
    std::memcpy(&a.count, bytes.data() + bytes.size() - 4, 4);
    const size_t directory = bytes.size() - 4 - 24 * static_cast<size_t>(a.count);
    a.data = bytes.substr(0, directory);
    for (int32_t i = 0; i < a.count; ++i) {
        const char* e = bytes.data() + directory + 24 * static_cast<size_t>(i);
        Entry entry{std::string(e, 20), 0};
        std::memcpy(&entry.offset, e + 20, 4);
        a.entries.push_back(entry);
    }
    return a;
}

// Pads with zeros to the 20 stored bytes: "LEVEL.VWX" takes 9 and leaves 11 zeros. The name may be
// at most 20 characters long.
std::string EntryName(const char* name) {
    std::string field(20, '\0');
    std::memcpy(field.data(), name, std::strlen(name));
    return field;
}

// Where the fields the cases patch lie in the writer-made archive, found from the loaded world.
struct Layout {
    // The unedited archive. Each edited case starts from its own copy, so this one stays good for
    // the whole run. The offsets below count from the start of its data, which is also the start
    // of the file, and can go straight to Put and Get.
    Archive good;
    size_t textures = 0, objects = 0, world = 0;  // section offsets
    // The cases also reach the fields before the name: the width lies 8 bytes before it and the
    // height 4 bytes before it.
    size_t wallName = 0;                          // the first texture's name
    // The id is HashName of the model's name. Changing it still lets the objects load; the
    // mismatch comes to light later, when the instance in the world asks for its model.
    size_t modelId = 0;                           // the first model's id
    size_t meshName = 0;                          // the name of its first mesh
    size_t firstVertices = 0;                     // the first polygon's vertex records
    // The counts of fragments, used slots and capacity take 12 bytes here. The hash chain heads
    // follow, 4 bytes for each of the kVertexBuckets, then the free list head. The per-slot values
    // start 8 bytes after that head.
    size_t pool = 0;                              // the vertex pool's fragment count
    int32_t used = 0;
    size_t root = 0;           // the BSP root's record
    // Positive here, though the record itself is introduced by the negated number. Written into a
    // link field, it makes that link point back at the root.
    int32_t rootNumber = 0;    // its reference number
    size_t leafFront = 0;      // the front link of a leaf
    size_t lightPosition = 0;  // the first light's position
    size_t instance = 0;       // the instance's position
    size_t pathName = 0;       // the name of the scene node "path_man"
};

// Adds one placed ship to the default world so that the instance fields can be patched. FindLayout
// searches for this position byte by byte, so its copy of the three numbers must change along with
// these. All three are exact in binary.
GameWorld HostileBase() {
    GameWorld world;
    InstanceSpec ship;
    ship.definition = "ship.3ds";
    ship.name = "placed";
    ship.x = 321.5f;
    ship.y = -12.25f;
    ship.z = 77.75f;
    world.level.instances = {ship};
    return world;
}

// Must run after the caller has made its ScratchDirectory, since it writes WORLD.VLT into the
// current directory. Names are searched for with their terminating zero, so "wall" cannot match
// the start of a longer name.
Layout FindLayout() {
    Layout l;
    WriteGameWorld("WORLD.VLT", HostileBase());
    l.good = Parse(ReadFile("WORLD.VLT"));
    l.textures = l.good.Section("TEXTURES").offset;
    l.objects = l.good.Section("OBJECTS").offset;
    l.world = l.good.Section("LEVEL.VWL").offset;
    const std::string& d = l.good.data;
    l.wallName = d.find(std::string("wall\0", 5), l.textures);
    // The model's one property holds its name; its id follows.
    l.modelId = d.find(std::string("ship.3ds\0", 9), l.objects) + 9;
    l.meshName = d.find(std::string("hull\0", 5), l.objects);

    const std::string worldBytes = d.substr(l.world);
    // The records are found by their values in memory: the level is loaded here without its
    // instance, whose model this process has not loaded, and the instance by its position.
    GameWorld plain;
    // Leaving out the instance does not change the values of the polygons, tree, pool and lights,
    // so their bytes in memory can still be found in the archive's own world section.
    const std::string levelBytes = WorldBytes(plain.level);
    WorldModel* w = LoadWorldBytes(levelBytes);
    EXPECT_NE(w, nullptr);
    // A fatal assertion cannot be used in a function that returns a value. The offsets not yet
    // found stay 0, and the first test then stops at its check that the pool lies behind the start
    // of the world.
    if (!w) return l;
    // The search is relative to the world section, so its offset is added to get a position in the
    // whole data.
    auto find = [&](const void* bytes, size_t size) {
        return l.world + FindBytes(worldBytes, bytes, size);
    };
    const WorldPolygon* p = w->firstPolygon;
    // Each vertex takes 16 bytes, so the 4 vertices of this polygon take 64. That is why cases add
    // 64 to reach the plane behind them, and 64 + 16 to get past the plane.
    l.firstVertices = find(p->vertices, 16 * static_cast<size_t>(p->vertexCount));
    // The three counts lie next to each other in the file. Searching for all of them together is
    // far less likely to hit a chance match than one small number would be.
    const int32_t header[3] = {w->vertices.fragmentCount, w->vertices.used, w->vertices.capacity};
    l.pool = find(header, sizeof header);
    l.used = w->vertices.used;
    l.root = find(&w->root->plane, 64);
    // The 4 bytes before a record hold its number negated: a stored -5 introduces record 5, and a
    // plain 5 elsewhere refers to it.
    l.rootNumber = -l.good.Get<int32_t>(l.root - 4);
    // Goes down by the front child where there is one, otherwise by the back, until a node has
    // neither. Its front link is then 0, and pointing it at the root closes a loop through the
    // tree.
    const BspNode* leaf = w->root;
    while (leaf->front || leaf->back)
        leaf = leaf->front ? leaf->front : leaf->back;
    l.leafFront = find(&leaf->plane, 64) + 64;
    l.lightPosition = find(&w->firstLight->position, 12);
    const float placed[3] = {321.5f, -12.25f, 77.75f};
    l.instance = find(placed, sizeof placed);
    l.pathName = find("path_man", 9);
    // The layout keeps offsets and copied numbers, no pointers into the world, so it can be freed
    // here.
    FreeWorld(w);
    return l;
}

using ArchiveMaker = std::function<std::string(const Layout&)>;

// One bad archive and what it must produce. The bytes are made only when the case runs, because
// the table is built without a layout: its entries name layout fields through member pointers or
// take the layout as an argument.
struct Case {
    const char* what;
    ArchiveMaker make;       // the file's bytes
    std::string box;         // the game's box text
    std::string reason;      // a part of the cause on the game's standard error
    bool sameReason = true;  // worldcheck names the game's cause word for word
};

// The good archive, edited.
ArchiveMaker Edited(std::function<void(Archive&, const Layout&)> edit) {
    return [=](const Layout& l) {
        Archive a = l.good;
        edit(a, l);
        return a.Bytes();
    };
}

// The good archive with one value written over, delta bytes from a field of the layout.
template <class T>
ArchiveMaker Patched(size_t Layout::*field, int64_t delta, T value) {
    return Edited([=](Archive& a, const Layout& l) {
        a.Put(static_cast<size_t>(static_cast<int64_t>(l.*field) + delta), value);
    });
}

// The good archive whose data ends inside the section, its directory kept.
ArchiveMaker CutAt(size_t Layout::*section, double fraction) {
    return Edited([=](Archive& a, const Layout& l) {
        const size_t start = l.*section;
        size_t end = a.data.size();
        for (const Entry& e : a.entries) {
            if (e.offset > start && e.offset < end) end = e.offset;
        }
        a.data.resize(start + static_cast<size_t>(static_cast<double>(end - start) * fraction));
    });
}

// Replaces WORLD.VLT in the current directory; the test writes the returned bytes there again
// before it runs anything.
std::string GameWorldBytes(const GameWorld& world) {
    WriteGameWorld("WORLD.VLT", world);
    return ReadFile("WORLD.VLT");
}

// The table follows the order of loading: file and directory, textures, objects, then the world.
// Patches change one field where they can, so that no earlier check fires first and hides the one
// being tested.
std::vector<Case> Cases() {
    using L = Layout;
    std::vector<Case> cases = {
        {"an empty file", [](const L&) { return std::string(); }, kOpen,
         "the file is too short to hold a directory"},
        {"a count of 1001", Edited([](Archive& a, const L&) { a.count = 1001; }), kOpen,
         "the directory count is outside 0..1000"},
        {"a count of -1", Edited([](Archive& a, const L&) { a.count = -1; }), kOpen,
         "the directory count is outside 0..1000"},
        {"a directory larger than the file",
         [](const L&) { return std::string("\0\0\0\0\x01\0\0\0", 8); }, kOpen,
         "the directory does not fit in the file"},
        {"no sections", Edited([](Archive& a, const L&) {
             // Entries and count are cleared together, leaving a directory that is empty but
             // consistent. The file opens, and the failure comes from the first section asked for.
             a.entries.clear();
             a.count = 0;
         }),
         kTextures, "section \"TEXTURES\": the archive has no such section"},
        {"no \"TEXTURES\"",
         Edited([](Archive& a, const L&) { a.Section("TEXTURES").name = EntryName("TEXTURE"); }),
         kTextures, "section \"TEXTURES\": the archive has no such section"},
        {"no \"OBJECTS\"",
         Edited([](Archive& a, const L&) { a.Section("OBJECTS").name = EntryName("OBJECTS2"); }),
         kObjectsSection, "section \"OBJECTS\": the archive has no such section"},
        {"no world section",
         Edited([](Archive& a, const L&) { a.Section("LEVEL.VWL").name = EntryName("LEVEL.VWX"); }),
         kNoWorld, "the archive has no world section (\"*.VWL\")"},
        {"\"TEXTURES\" past the data",
         Edited([](Archive& a, const L&) { a.Section("TEXTURES").offset = 0x7FFFFFF0; }), kTextures,
         "section \"TEXTURES\": it starts at 2147483632, past the end"},
        {"\"OBJECTS\" past the data",
         Edited([](Archive& a, const L&) { a.Section("OBJECTS").offset = 0xFFFFFFFF; }),
         kObjectsSection, "section \"OBJECTS\": it starts at 4294967295, past the end"},
        {"the world past the data", Edited([](Archive& a, const L&) {
             // One past the end is the smallest offset that must be refused when the section is
             // opened. A section starting exactly at the end opens and then fails while being
             // read, as the empty world section shows.
             a.Section("LEVEL.VWL").offset = static_cast<uint32_t>(a.data.size() + 1);
         }),
         kWorldSection, "section \"LEVEL.VWL\": it starts at "},
        {"\"OBJECTS\" at the world's offset",
         Edited([](Archive& a, const L& l) { a.Section("OBJECTS").offset = l.world; }), kObjects,
         "section \"OBJECTS\", model"},
        {"the world at the offset of \"OBJECTS\"",
         Edited([](Archive& a, const L& l) { a.Section("LEVEL.VWL").offset = l.objects; }), kWorld,
         "section \"LEVEL.VWL\", world"},
        {"an empty world section", Edited([](Archive& a, const L& l) { a.data.resize(l.world); }),
         kWorld, "section \"LEVEL.VWL\""},
        {"a world section named with control bytes", Edited([](Archive& a, const L& l) {
             // The broken first reference makes the world fail to load, so that its name is
             // printed. The control bytes must then appear as the visible text \x01 and \x1B.
             a.Section("LEVEL.VWL").name = EntryName("LE\x01\x1bVEL.VWL");
             a.Put(l.world, int32_t{12345});
         }),
         kWorld, "section \"LE\\x01\\x1BVEL.VWL\", field \"reference\" at offset "},
        {"a palette of 300 colours", Patched(&L::textures, 0, int32_t{300}), kTextures,
         "section \"TEXTURES\", palette, field \"colour count\" at offset 0: 300 is outside "
         "0..256"},
        {"a palette of -1 colours", Patched(&L::textures, 0, int32_t{-1}), kTextures,
         "-1 is outside 0..256"},
        {"a red of 256", Patched(&L::textures, 4, int32_t{256}), kTextures,
         "palette, field \"red\" at offset 4: colour 0 holds 256, outside 0..255"},
        {"a texture of 0 texels", Patched(&L::wallName, -8, int32_t{0}), kTextures,
         "texture \"wall\": 0 x 64"},
        {"a texture of 2^31 texels", Edited([](Archive& a, const L& l) {
             // 16 and 15 are the base-two logarithms of 65536 and 32768, so the four numbers agree
             // with each other. The product is 2^31, one more than an int32_t can hold.
             a.Put(l.wallName - 16, int32_t{16});
             a.Put(l.wallName - 12, int32_t{15});
             a.Put(l.wallName - 8, int32_t{65536});
             a.Put(l.wallName - 4, int32_t{32768});
         }),
         kTextures, "texture \"wall\": 65536 x 32768"},
        {"a texture that is its own previous", Patched(&L::wallName, 9, int32_t{1}), kTextures,
         "section \"TEXTURES\", texture: the list of textures loops or is not linked both ways"},
        {"a texture name without its terminator", Patched(&L::wallName, 4, 'x'), kTextures,
         "section \"TEXTURES\", texture"},
        {"a texture reference to a later record", Patched(&L::wallName, 13, int32_t{-7}), kTextures,
         "-7 introduces a record out of turn"},
        {"a model reference out of range", Patched(&L::objects, 0, int32_t{5}), kObjects,
         "section \"OBJECTS\", field \"reference\" at offset "},
        {"a mesh of 2^31 - 1 vertices", Patched(&L::meshName, 60, INT32_MAX), kObjects,
         "mesh, field \"vertex count\" at offset "},
        {"a model id that is not its name's", Patched(&L::modelId, 0, int32_t{0}), kWorld,
         "object instance, field \"model\" at offset "},
        {"a game model missing",
         [](const L&) {
             // Every record in this archive is sound; it only lacks a model the game asks for by
             // name. That is why the checker need not repeat the game's cause here.
             GameWorld world = HostileBase();
             world.models.pop_back();
             return GameWorldBytes(world);
         },
         "Error loading object (bit.3ds)", "section \"OBJECTS\" has no model \"bit.3ds\"", false},
        {"a world of noise", Edited([](Archive& a, const L& l) {
             // Four bytes of 0xA5 read as an int32_t give -1515870811, the number expected in the
             // message. The fill runs to the end of the data, over any sections behind the world
             // as well.
             for (size_t i = l.world; i < a.data.size(); ++i)
                 a.data[i] = '\xA5';
         }),
         kWorld, "-1515870811 introduces a record out of turn"},
        {"a pool x of NaN",
         Edited([](Archive& a, const L& l) { a.Put(l.pool + 12 + 4 * kVertexBuckets + 8, kNaN); }),
         kWorld, "vertex pool, field \"x\" at offset "},
        {"a pool z of infinity", Edited([](Archive& a, const L& l) {
             a.Put(l.pool + 12 + 4 * kVertexBuckets + 8 + 8 * static_cast<size_t>(l.used) + 4,
                   kInfinity);
         }),
         kWorld, "field \"z\" at offset "},
        {"a polygon vertex of NaN", Patched(&L::firstVertices, 4, kNaN), kWorld,
         "polygon, field \"vertices\" at offset "},
        {"a polygon plane of -infinity", Patched(&L::firstVertices, 64 + 8, -kInfinity), kWorld,
         "polygon, field \"plane\" at offset "},
        {"a BSP plane of NaN", Patched(&L::root, 0, kNaN), kWorld,
         "BSP node, field \"plane\" at offset "},
        {"a BSP sphere radius of infinity", Patched(&L::root, 28, kInfinity), kWorld,
         "BSP node, field \"sphere radius\" at offset "},
        {"an instance at x NaN", Patched(&L::instance, 0, kNaN), kWorld,
         "object instance, field \"position\" at offset "},
        {"an instance at z infinity", Patched(&L::instance, 8, kInfinity), kWorld,
         "object instance, field \"position\" at offset "},
        {"an instance turned by NaN", Patched(&L::instance, 16, kNaN), kWorld,
         "object instance, field \"angles\" at offset "},
        {"an instance at time infinity", Patched(&L::instance, 24, kInfinity), kWorld,
         "object instance, field \"time\" at offset "},
        {"a light at NaN", Patched(&L::lightPosition, 4, kNaN), kWorld,
         "light, field \"position\" at offset "},
        {"a light that is its own previous", Patched(&L::lightPosition, 28, int32_t{2}), kWorld,
         "light: the world's list does not hold the "},
        {"a scene node matrix of NaN", Patched(&L::pathName, 9 + 40 + 4 + 36, kNaN), kWorld,
         "scene node, field \"motion matrix\" at offset "},
        {"a motion kind of 7", Patched(&L::pathName, 9 + 40, int32_t{7}), kWorld,
         "scene node, field \"motion kind\" at offset "},
        {"a scene node name without its terminator", Patched(&L::pathName, 8, 'x'), kWorld,
         "section \"LEVEL.VWL\""},
        {"a BSP leaf whose front is the root",
         Edited([](Archive& a, const L& l) { a.Put(l.leafFront, l.rootNumber); }), kWorld,
         "BSP node: "},
        {"a BSP root that is its own front",
         Edited([](Archive& a, const L& l) { a.Put(l.root + 64, l.rootNumber); }), kWorld,
         "section \"LEVEL.VWL\""},
        {"a free list link of INT32_MIN", Edited([](Archive& a, const L& l) {
             // The writer leaves the free list empty, with a head of -1. The head must first be
             // set to slot 0, or the bad link of that slot would never be followed.
             a.Put(l.pool + 12 + 4 * kVertexBuckets, int32_t{0});
             a.Put(l.pool + 12 + 4 * kVertexBuckets + 8 + 20 * static_cast<size_t>(l.used),
                   INT32_MIN);
         }),
         kWorld, "vertex pool: free slot 0 links to -2147483648, outside the pool"},
        {"a free list head past the pool", Patched(&L::pool, 12 + 4 * kVertexBuckets, 1 << 20),
         kWorld, "vertex pool: the free list starts at slot 1048576"},
        {"a hash chain head past the pool", Patched(&L::pool, 12, int32_t{99999}), kWorld,
         "vertex pool: hash chain 0 is broken at slot 99999"},
        {"more slots used than held", Patched(&L::pool, 4, 1 << 21), kWorld,
         "vertex pool, field \"used\" at offset "},
        {"a corner slot past the pool", Patched(&L::firstVertices, 64 + 16 + 20 + 8, 1 << 20),
         kWorld, "a fragment corner names slot 1048576"},
        {"a fragment of 17 corners", Patched(&L::firstVertices, 64 + 16 + 20 + 4, int32_t{17}),
         kWorld, "field \"corner count\" at offset "},
        {"a polygon of 9 vertices", Patched(&L::firstVertices, -8, int32_t{9}), kWorld,
         "polygon, field \"vertex count\" at offset "},
        {"a world fragment count that lies", Patched(&L::pool, 0, int32_t{0}), kWorld,
         "vertex pool: it counts 0 fragments"},
    };
    // Cut inside each section, the directory kept: the first section that cannot be read is
    // the one cut.
    for (double fraction : {0.0, 0.01, 0.3, 0.7, 0.999}) {
        // 0.0 leaves the section with no bytes at all and 0.999 takes just its tail, so both an
        // immediate and a very late end of data are covered.
        cases.push_back({"cut in \"TEXTURES\"", CutAt(&L::textures, fraction), kTextures,
                         "section \"TEXTURES\""});
        cases.push_back(
            {"cut in \"OBJECTS\"", CutAt(&L::objects, fraction), kObjects, "section \"OBJECTS\""});
        cases.push_back(
            {"cut in the world", CutAt(&L::world, fraction), kWorld, "section \"LEVEL.VWL\""});
    }
    return cases;
}

// The line as the headless game prints it. The newline is part of it, so a match at the end of the
// output also shows that nothing was printed after the box.
std::string BoxLine(const std::string& text) {
    return "Kel (exclamation): " + text + " [OK]\n";
}

// Finds the layout once, then for each case writes the file, runs the game and runs the checker on
// the same bytes. The expectations inside the loop do not stop the test, so one failing case does
// not hide the others.
TEST(HostileArchiveTest, EveryBadArchiveEndsTheGameAndFailsTheChecker) {
    ScratchDirectory directory;
    const Layout layout = FindLayout();
    // An offset left at 0 fails here, before any case could patch the wrong place.
    ASSERT_GT(layout.wallName, layout.textures);
    ASSERT_GT(layout.pool, layout.world);
    ASSERT_GT(layout.instance, layout.world);
    // The offsets point where the cases mean them to.
    EXPECT_EQ(layout.good.Get<int32_t>(layout.textures), 240);
    // The values the writer is known to store: a width of 64, 4 vertices, an empty free list, no
    // front child, no previous light. If the format or the fixture shifts, these fail first and
    // explain the case failures that follow.
    EXPECT_EQ(layout.good.Get<int32_t>(layout.wallName - 8), 64);
    EXPECT_EQ(layout.good.Get<int32_t>(layout.firstVertices - 8), 4);
    EXPECT_EQ(layout.good.Get<int32_t>(layout.pool + 12 + 4 * kVertexBuckets), -1);
    EXPECT_EQ(layout.good.Get<int32_t>(layout.leafFront), 0);
    EXPECT_EQ(layout.good.Get<int32_t>(layout.lightPosition + 28), 0);
    EXPECT_EQ(layout.good.Get<int32_t>(layout.pathName + 9 + 40), 0);
    EXPECT_EQ(layout.good.Get<uint32_t>(layout.modelId), HashName("ship.3ds"));
    EXPECT_EQ(layout.good.Get<int32_t>(layout.meshName + 60), 4);

    // The good archive loads in the checker (which misses only the game's pictures in it).
    {
        // The stream is a temporary, destroyed at the end of this statement. That flushes and
        // closes the file before the checker opens it; a named stream would still hold bytes back.
        std::ofstream("WORLD.VLT", std::ios::binary) << layout.good.Bytes();
        const Outcome checked = RunProgram(WORLDCHECK_PROGRAM, {"WORLD.VLT"});
        EXPECT_EQ(checked.errors.find("cannot load"), std::string::npos) << checked.errors;
        // Shows that the placed ship was loaded and found its model, so the instance cases start
        // from an instance that works.
        EXPECT_NE(checked.out.find("instances in LEVEL.VWL: 1"), std::string::npos);
    }
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.what);
        const std::string bytes = c.make(layout);
        std::ofstream("WORLD.VLT", std::ios::binary | std::ios::trunc) << bytes;
        const Outcome game = RunProgram(QUELLMARK_PROGRAM);
        EXPECT_EQ(game.code, 1) << game.errors;
        EXPECT_TRUE(game.errors.ends_with(BoxLine(c.box))) << game.errors;
        const std::string prefix = "quellmark: ./WORLD.VLT: ";
        // Searches backwards from the box line for the last cause, because notices about textures
        // carry the same prefix and may come before it. If the output is shorter than the box
        // line, the unsigned difference wraps to a huge number and rfind simply starts from the
        // end.
        const size_t reasonAt =
            game.errors.rfind(prefix, game.errors.size() - BoxLine(c.box).size());
        if (reasonAt == std::string::npos) {
            ADD_FAILURE() << "no cause told: " << game.errors;
            // Without a cause there is nothing to compare, so the checker is not run for this
            // case.
            continue;
        }
        const size_t reasonEnd = game.errors.find('\n', reasonAt);
        // Keeps only the text between the prefix and the end of its line, because the checker puts
        // its own prefix before the same words.
        const std::string reason =
            game.errors.substr(reasonAt + prefix.size(), reasonEnd - reasonAt - prefix.size());
        EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;

        const Outcome checked = RunProgram(WORLDCHECK_PROGRAM, {"WORLD.VLT"});
        EXPECT_EQ(checked.code, 1) << checked.errors;
        EXPECT_NE(checked.errors.find("worldcheck: WORLD.VLT: "), std::string::npos);
        // Names from the file reach the terminal with their control bytes escaped.
        for (const std::string* text : {&checked.out, &checked.errors, &game.errors}) {
            // The newline is the one control byte allowed; a tab would count as a failure. Where
            // char is signed, bytes from 0x80 up are negative, and ch >= 0 leaves them out.
            EXPECT_EQ(std::count_if(text->begin(), text->end(),
                                    [](char ch) { return ch != '\n' && ch >= 0 && ch < 0x20; }),
                      0)
                << *text;
        }
        if (c.sameReason) {
            EXPECT_NE(checked.errors.find(reason), std::string::npos) << reason << "\n"
                                                                      << checked.errors;
        }
    }
}

// A pixel section that is short or lies past the data is told once, naming the texture.
TEST(HostileArchiveTest, UnreadablePixelSectionsAreToldOnce) {
    ScratchDirectory directory;
    const Layout layout = FindLayout();
    Archive a = layout.good;
    // Only the last 10 bytes of the data are left for the wall's pixels, which gives the "10 of
    // the 5461" in the message. The floor's offset lies past the end and is printed as it stands.
    a.Section("wall").offset = static_cast<uint32_t>(a.data.size() - 10);
    a.Section("floor").offset = static_cast<uint32_t>(a.data.size() + 100);
    // Unreadable pixels do not stop the game, they only turn the texture black. Taking away the
    // objects ends the run right after the textures, with a known cause and box.
    a.Section("OBJECTS").name = EntryName("OBJECTS2");
    std::ofstream("WORLD.VLT", std::ios::binary) << a.Bytes();
    const Outcome game = RunProgram(QUELLMARK_PROGRAM);
    EXPECT_EQ(game.code, 1);
    const std::string dataEnd = std::to_string(a.data.size() + 100);
    // The whole output is compared, not searched, so a notice told twice or any extra line fails
    // the test.
    EXPECT_EQ(game.errors,
              "quellmark: ./WORLD.VLT: texture \"wall\": its pixel section holds 10 of the 5461 "
              "bytes it needs; it is drawn black\n"
              "quellmark: ./WORLD.VLT: texture \"floor\": its pixel section starts at " +
                  dataEnd +
                  ", past the end of the section data; it is drawn black\n"
                  "quellmark: ./WORLD.VLT: section \"OBJECTS\": the archive has no such section\n" +
                  BoxLine(kObjectsSection));
    const Outcome checked = RunProgram(WORLDCHECK_PROGRAM, {"WORLD.VLT"});
    EXPECT_EQ(checked.code, 1);
    // The checker tells the same.
    for (const char* texture : {"wall", "floor"}) {
        // Cuts out the notice from the word "texture" to the end of its line, dropping the game's
        // prefix so that it can be looked for behind the checker's own.
        const size_t told = game.errors.find(std::string("texture \"") + texture + "\"");
        ASSERT_NE(told, std::string::npos);
        const std::string notice = game.errors.substr(told, game.errors.find('\n', told) - told);
        EXPECT_NE(checked.errors.find("worldcheck: WORLD.VLT: " + notice), std::string::npos)
            << checked.errors;
    }
}

// Help that was asked for goes to standard output with code 0. A missing argument is an error: the
// same usage goes to standard error with code 2, apart from the 1 that a bad archive gives.
TEST(HostileArchiveTest, CheckerTellsItsUsage) {
    ScratchDirectory directory;
    const Outcome help = RunProgram(WORLDCHECK_PROGRAM, {"--help"});
    EXPECT_EQ(help.code, 0);
    EXPECT_TRUE(help.out.starts_with("usage: worldcheck ARCHIVE\n")) << help.out;
    const Outcome none = RunProgram(WORLDCHECK_PROGRAM);
    EXPECT_EQ(none.code, 2);
    EXPECT_TRUE(none.errors.starts_with("usage: worldcheck ARCHIVE\n")) << none.errors;
}

}  // namespace
