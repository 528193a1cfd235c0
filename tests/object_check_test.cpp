/*
 * Runs ReportObjects over small archives written to a scratch file and checks its problem count,
 * its listing and its error text. Check does the whole round of writing, opening, reporting and
 * closing, and the tests differ in the definitions and world they pass to it.
 */
#include "tools/check_objects.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/object_definition.h"
#include "engine/texture.h"
#include "engine/world_archive.h"
#include "object_fixture.h"
#include "world_fixture.h"

namespace {

struct Report {
    int problems;
    std::string out;
    std::string errors;
};

// Reads the stream from its start and closes it, so the caller must not use f afterwards. The
// rewind is needed because writing left the position at the end.
std::string Contents(std::FILE* f) {
    std::rewind(f);
    std::string text;
    // The character is kept as an int so that a 0xFF byte is not mistaken for EOF.
    for (int c; (c = std::fgetc(f)) != EOF;)
        text.push_back(static_cast<char>(c));
    std::fclose(f);
    return text;
}

// An empty world leaves out the level section. The open is checked with EXPECT because ASSERT
// cannot be used in a function that returns a value.
Report Check(const std::string& objects, const std::string& world = "") {
    ScratchFile file;
    std::vector<std::pair<std::string, std::string>> sections = {{"OBJECTS", objects}};
    if (!world.empty()) sections.push_back({"LEVEL.VWL", world});
    file.WriteArchive(sections);
    EXPECT_TRUE(OpenArchive(file.path()));
    std::FILE* out = std::tmpfile();
    std::FILE* errors = std::tmpfile();
    const int problems = ReportObjects(file.path(), out, errors);
    CloseArchive();
    FreeAllTextures();
    return {problems, Contents(out), Contents(errors)};
}

std::vector<DefinitionSpec> GameModels() {
    std::vector<DefinitionSpec> models;
    for (const char* name : {"ship.3ds", "ready.3ds", "HMissile.3ds", "bit.3ds"}) {
        models.push_back(MakeSampleDefinition(name, ""));
    }
    return models;
}

TEST(ObjectCheckTest, ListsTheGameModels) {
    const Report r = Check(ObjectsBytes(GameModels()));
    EXPECT_EQ(r.problems, 0) << r.errors;
    EXPECT_NE(r.out.find("objects: 4 definitions"), std::string::npos) << r.out;
    // name, meshes, vertices, faces, keys, nodes, edges
    EXPECT_NE(r.out.find("HMissile.3ds              2        7      5     4     2     2"),
              std::string::npos)
        << r.out;
    // Check makes no call to FreeAllDefinitions, so the list must have been emptied along the way.
    EXPECT_EQ(FirstDefinition(), nullptr);
}

TEST(ObjectCheckTest, ListsThePlacedInstances) {
    WorldSpec world = MakeSampleWorld();
    InstanceSpec player;
    player.definition = "ship.3ds";
    player.name = "player";
    player.x = 12;
    // Both instances share the definition and position; renaming the second is enough to tell
    // their lines apart.
    world.instances = {player, player};
    world.instances[1].name = "wingman";
    const Report r = Check(ObjectsBytes(GameModels()), WorldBytes(world));
    EXPECT_EQ(r.problems, 0) << r.errors;
    EXPECT_NE(r.out.find("instances in LEVEL.VWL: 2"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("wingman              ship.3ds             at 12.0 0.0 0.0"),
              std::string::npos)
        << r.out;
}

TEST(ObjectCheckTest, TellsWhatTheGameWouldMiss) {
    std::vector<DefinitionSpec> models = GameModels();
    // This one replacement causes three problems: a second ship.3ds, a texture that is not there,
    // and no ready.3ds.
    models[1] = MakeSampleDefinition("ship.3ds", "nowhere");  // hides ready.3ds' place
    const Report r = Check(ObjectsBytes(models));
    EXPECT_EQ(r.problems, 3) << r.errors;
    EXPECT_NE(r.errors.find("\"ship.3ds\" is hidden by an earlier one"), std::string::npos);
    // Three faces of the hull and one of the fin are textured, and together they count as one
    // problem.
    EXPECT_NE(r.errors.find("4 faces map textures that \"TEXTURES\" lacks"), std::string::npos);
    EXPECT_NE(r.errors.find("model \"ready.3ds\" is missing"), std::string::npos);
}

TEST(ObjectCheckTest, RefusedSectionIsOneProblem) {
    const std::string bytes = ObjectsBytes(GameModels());
    // Half the bytes end inside a mesh. The failed load must be the one problem reported, without
    // a further one for each model that is then absent.
    const Report r = Check(bytes.substr(0, bytes.size() / 2));
    EXPECT_EQ(r.problems, 1);
    EXPECT_NE(r.errors.find("cannot load: section \"OBJECTS\", mesh, "), std::string::npos)
        << r.errors;
}

}  // namespace
