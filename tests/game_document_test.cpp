// The game document: world loading and its failure texts, the model look-ups, the object ids,
// the object update's clock with pause, the depth-cueing and framerate switches, the views.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "engine/engine_data.h"
#include "engine/light.h"
#include "engine/memory_pool.h"
#include "engine/object_definition.h"
#include "engine/polygon.h"
#include "engine/world_model.h"
#include "game/document_view.h"
#include "game/game_document.h"
#include "game_world_fixture.h"
#include "platform/clock.h"
#include "render/fog.h"

namespace {

// Set while the program's statics are initialized, so the variable is there before a test can
// start SDL; the 1 replaces a value already in the environment.
const bool headless = setenv("SDL_VIDEODRIVER", "dummy", 1) == 0;

// The text as a regular expression that matches it literally.
std::string Literal(const std::string& text) {
    // A backslash goes before each character with a meaning in regular expressions, so "(bit.3ds)"
    // becomes "\(bit\.3ds\)". Left alone, the unbalanced brackets of "failed))" would break the
    // pattern.
    std::string out;
    for (char c : text) {
        if (std::string_view("\\()[]{}.*+?|^$").find(c) != std::string_view::npos) out += '\\';
        out += c;
    }
    return out;
}

// The constructor of CKelDoc loads the world, so the fixture makes no document: each test first
// writes the file it needs.
class GameDocumentTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(headless);
        platform::SetTimeSource(&clock_);
    }
    // The clock is a member of the fixture, so the time source must not outlive it. A test's
    // document is local to its body and already gone when the engine data and then the pool are
    // released.
    void TearDown() override {
        platform::SetTimeSource(nullptr);
        FreeEngineData();
        PoolShutdown();
    }
    ScratchDirectory directory_;
    platform::ManualClock clock_{100000};
};

struct FailureCase {
    const char* what;
    GameWorld world;
    bool write = true;
    bool truncate = false;
    std::string text;
};

// A reference to an object that was never read: every packed reader refuses it.
const std::string kBadReference("\x07\0\0\0", 4);

TEST_F(GameDocumentTest, EachWorldLoadingFailureShowsItsTextAndEndsWithCode1) {
    // Starts from a default world, which loads, and changes one thing, so that the failure can
    // come from that alone.
    const auto spoilt = [](auto spoil) {
        GameWorld world;
        spoil(world);
        return world;
    };
    const auto withModels = [&](std::vector<std::string> models) {
        return spoilt([&](GameWorld& w) { w.models = models; });
    };
    const FailureCase cases[] = {
        {"no file", {}, false, false, "Error reading data file (can not open stream/file)"},
        {"truncated", {}, true, true, "Error reading data file (can not open stream/file)"},
        {"no textures", spoilt([](GameWorld& w) { w.textures = false; }), true, false,
         "Error reading data file (init texture cache failed))"},
        {"no objects", spoilt([](GameWorld& w) { w.objects = false; }), true, false,
         "Error reading data file (can not open section 'objects')"},
        {"bad objects", spoilt([](GameWorld& w) { w.objectsBytes = kBadReference; }), true, false,
         "Error reading data file (load packed 3d defs failed)"},
        {"no world", spoilt([](GameWorld& w) { w.worldSection.clear(); }), true, false,
         "Error reading data file (find first '*.vwl' section failed)"},
        {"bad world", spoilt([](GameWorld& w) { w.worldBytes = kBadReference; }), true, false,
         "Error reading data file (load packed world failed)"},
        {"no ship", withModels({"ready.3ds", "HMissile.3ds", "bit.3ds"}), true, false,
         "Error loading ship object (ship.3ds)"},
        {"no ready", withModels({"ship.3ds", "HMissile.3ds", "bit.3ds"}), true, false,
         "Error loading ship object (ready.3ds)"},
        {"no homing missile", withModels({"ship.3ds", "ready.3ds", "bit.3ds"}), true, false,
         "Error loading HMissile object (hmissile.3ds)"},
        {"no debris", withModels({"ship.3ds", "ready.3ds", "HMissile.3ds"}), true, false,
         "Error loading object (bit.3ds)"},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Takes away the file of the case before, so a case that writes none finds none wherever
        // it stands in the table.
        std::filesystem::remove("WORLD.VLT");
        if (c.write) WriteGameWorld("WORLD.VLT", c.world);
        if (c.truncate) {
            std::filesystem::resize_file("WORLD.VLT", std::filesystem::file_size("WORLD.VLT") / 2);
        }
        // The constructor ends the program, so EXPECT_EXIT runs it in a child process and the
        // parent goes on to the next case with no document loaded. The text of the box is matched
        // against the child's error output.
        EXPECT_EXIT({ CKelDoc document; }, ::testing::ExitedWithCode(1),
                    "Kel \\(exclamation\\): " + Literal(c.text) + " \\[OK\\]");
    }
}

TEST_F(GameDocumentTest, LoadsTheWorldFoundIgnoringCaseWithItsModels) {
    // The name has another mix of case than in the other tests, so the document has to find the
    // file without relying on one spelling.
    WriteGameWorld("world.Vlt");
    CKelDoc document;
    EXPECT_EQ(TheDocument, &document);
    ASSERT_NE(document.World(), nullptr);
    EXPECT_EQ(document.ShipModelCount(), 2);
    EXPECT_EQ(document.ShipModel(0), FindDefinition("ship.3ds"));
    EXPECT_EQ(document.ShipModel(1), FindDefinition("ready.3ds"));
    EXPECT_EQ(document.ShipModel(2), nullptr);
    EXPECT_EQ(document.ShipModel(-1), nullptr);
    EXPECT_EQ(document.HomingMissileModel(), FindDefinition("HMissile.3ds"));
    EXPECT_EQ(document.DebrisModelCount(), 1);
    EXPECT_EQ(document.DebrisModel(0), FindDefinition("bit.3ds"));
    EXPECT_EQ(FogDistance, -1.0f);
    EXPECT_EQ(document.SelectedPrimary(), kPrimaryMissile);
    EXPECT_EQ(document.AvailablePrimary(), 7);
    EXPECT_EQ(document.SelectedSecondary(), kSecondaryGun);
    EXPECT_EQ(document.AvailableSecondary(), kSecondaryGun);
    EXPECT_TRUE(document.GuardSet());

    // Each call uses up the id it returns, so even asking for one moves the next on.
    EXPECT_EQ(document.NextObjectId(), 0x4D000000u);
    EXPECT_EQ(document.NextObjectId(), 0x4D000001u);
}

TEST_F(GameDocumentTest, TheGlobalForgetsADocumentThatIsGone) {
    WriteGameWorld("WORLD.VLT");
    // Held by pointer so that the destructor can run in the middle of the test; it must clear the
    // global, or later users would follow a dead document.
    auto document = std::make_unique<CKelDoc>();
    EXPECT_EQ(TheDocument, document.get());
    document.reset();
    EXPECT_EQ(TheDocument, nullptr);
}

TEST_F(GameDocumentTest, NewGameDropsTheLinesAndTheLightsOfTheStaticLighting) {
    GameWorld world;
    // The three added lights have types 1, 3 and 2 and come last in the loaded list. New game
    // keeps type 1 alone, so it must unlink neighbours in the middle, 2 and 3, and again at the
    // end, 3 and 2.
    world.level.lights.push_back({5, -8, 5, 1.0f, 1.0f, 10, 1, 0, {}});
    world.level.lights.push_back({6, -8, 5, 1.0f, 1.0f, 10, 3, 0, {}});
    world.level.lights.push_back({7, -8, 5, 1.0f, 1.0f, 10, 2, 0, {}});
    WriteGameWorld("WORLD.VLT", world);
    CKelDoc document;
    const auto types = [&] {
        std::vector<int32_t> found;
        for (PointLight* l = document.World()->firstLight; l; l = l->next)
            found.push_back(l->type);
        return found;
    };
    ASSERT_EQ(types(), (std::vector<int32_t>{1, 2, 3, 1, 3, 2}));
    // Without a line to begin with, the null checks below would prove nothing.
    ASSERT_NE(document.World()->firstLine, nullptr);
    EXPECT_TRUE(document.OnNewDocument());
    EXPECT_EQ(types(), (std::vector<int32_t>{1, 1}));
    EXPECT_EQ(document.World()->firstLine, nullptr);
    EXPECT_EQ(document.World()->lastLine, nullptr);
    // A line is a polygon of two vertices, so the polygon list must have lost them too.
    for (WorldPolygon* p = document.World()->firstPolygon; p; p = p->next) {
        EXPECT_NE(p->vertexCount, 2);
    }
}

TEST_F(GameDocumentTest, ObjectUpdateSeesOneMillisecondFirstAndDropsPausedTime) {
    WriteGameWorld("WORLD.VLT");
    CKelDoc document;
    // There is no earlier update to measure from, so the first reports 1 and not the clock's
    // 100000.
    EXPECT_EQ(document.UpdateObjects(), 1u);
    clock_.Advance(40);
    EXPECT_EQ(document.UpdateObjects(), 40u);
    document.TogglePaused();
    clock_.Advance(10000);
    // The paused update reports 0, and the 10000 ms do not turn up later: the update after the
    // pause gives 16, not 10016.
    EXPECT_EQ(document.UpdateObjects(), 0u);
    document.TogglePaused();
    clock_.Advance(16);
    EXPECT_EQ(document.UpdateObjects(), 16u);
    // Across the 32-bit wrap of the system time.
    clock_.Set(0x100000000ull - 10);
    // Called just to move the last update's time to 10 ms before the wrap. The clock then reads 20
    // in 32 bits, and the unsigned difference 20 - (2^32 - 10) is 30.
    document.UpdateObjects();
    clock_.Advance(30);
    EXPECT_EQ(document.UpdateObjects(), 30u);
}

TEST_F(GameDocumentTest, SwitchesAndTheirCheckMarks) {
    WriteGameWorld("WORLD.VLT");
    CKelDoc document;
    const auto checked = [&](platform::CommandId id) {
        platform::CommandState state;
        state.id = id;
        EXPECT_TRUE(document.OnUpdateCommand(state));
        return state.checked;
    };
    EXPECT_FALSE(checked(kCommandDepthCueing));
    EXPECT_TRUE(document.OnCommand(kCommandDepthCueing));
    // Switching on sets the global distance to 1000; switching off puts back -1, the value a new
    // document starts with.
    EXPECT_EQ(FogDistance, 1000.0f);
    EXPECT_TRUE(checked(kCommandDepthCueing));
    EXPECT_TRUE(document.OnCommand(kCommandDepthCueing));
    EXPECT_EQ(FogDistance, -1.0f);
    EXPECT_FALSE(checked(kCommandDepthCueing));

    EXPECT_FALSE(checked(kCommandToggleFramerate));
    EXPECT_TRUE(document.OnCommand(kCommandToggleFramerate));
    EXPECT_TRUE(document.FramerateShown());
    EXPECT_TRUE(checked(kCommandToggleFramerate));

    // Both calls answer false for an id the document does not handle.
    EXPECT_FALSE(document.OnCommand(57664));
    platform::CommandState other;
    other.id = 57664;
    EXPECT_FALSE(document.OnUpdateCommand(other));
}

class CountingView : public DocumentView {
  public:
    void AdvanceFrame() override { ++frames; }
    bool EnemiesActive() const override { return true; }
    bool IsViewActive() const override { return active; }
    void ForceFullRepaint() override { ++repaints; }
    int frames = 0;
    int repaints = 0;
    bool active = false;
};

TEST_F(GameDocumentTest, RedrawsEveryViewOnceAndForgetsARemovedActiveView) {
    WriteGameWorld("WORLD.VLT");
    CKelDoc document;
    CountingView a, b;
    document.AddView(&a);
    document.AddView(&b);
    // Added twice, the view is still kept once and gets one frame for a redraw.
    document.AddView(&a);
    document.RedrawAllViews();
    EXPECT_EQ(a.frames, 1);
    EXPECT_EQ(b.frames, 1);

    EXPECT_FALSE(document.IsGameViewActive());
    // Being the document's active view is not enough; the view itself must also answer that it is
    // active.
    document.SetActiveView(&a, nullptr);
    EXPECT_FALSE(document.IsGameViewActive());
    a.active = true;
    EXPECT_TRUE(document.IsGameViewActive());
    // The view still answers that it is active, so the false below comes from the document
    // forgetting it.
    document.RemoveView(&a);
    EXPECT_FALSE(document.IsGameViewActive());
    document.RedrawAllViews();
    EXPECT_EQ(a.frames, 1);
    EXPECT_EQ(b.frames, 2);
}

}  // namespace
