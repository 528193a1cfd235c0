/*
 * Sets up and takes down the small game that the player tests run in. SetUp installs the test's
 * clock, writes the world file and opens a document wired to the test's keyboard and view. Tests
 * then press keys with Hold and step the craft with UpdateAfter.
 */
#include "game_player_fixture.h"

#include <cstdlib>

#include "engine/engine_data.h"
#include "engine/memory_pool.h"
#include "engine/vector.h"

namespace {

// Set during static initialisation, ahead of the tests; setenv returns 0 on success, which SetUp
// asserts.
const bool headless = setenv("SDL_VIDEODRIVER", "dummy", 1) == 0;

// A square facing the room's centre.
PolygonSpec Wall(Vec3 a, Vec3 b, Vec3 c, Vec3 d) {
    PolygonSpec p;
    const Vec3 normal = Cross(c - b, a - b);
    std::vector<Vec3> corners{a, b, c, d};
    // With h = 400 the wall at x = 400 gets a normal along +x, away from the centre, so its
    // corners are reversed; the wall at x = -400 keeps its order.
    if (Dot(normal, Vec3{0, 0, 0} - a) < 0) corners = {d, c, b, a};
    for (const Vec3& q : corners)
        p.vertices.push_back({q.x, q.y, q.z, 0.5f});
    p.colour = 100;
    return p;
}

}  // namespace

WorldSpec ClosedRoom(float h) {
    WorldSpec w;
    for (const float s : {-h, h}) {
        w.polygons.push_back(Wall({s, -h, -h}, {s, h, -h}, {s, h, h}, {s, -h, h}));
        w.polygons.push_back(Wall({-h, s, -h}, {h, s, -h}, {h, s, h}, {-h, s, h}));
        w.polygons.push_back(Wall({-h, -h, s}, {h, -h, s}, {h, h, s}, {-h, h, s}));
    }
    return w;
}

void GamePlayerTest::SetUp() {
    ASSERT_TRUE(headless);
    platform::SetTimeSource(&clock_);
    WriteWorld();
    document_ = std::make_unique<CKelDoc>();
    document_->SetKeyboard(&keyboard_);
    document_->AddView(&view_);
    document_->SetActiveView(&view_, &renderView_);
    ASSERT_TRUE(document_->OnNewDocument());
}

void GamePlayerTest::WriteWorld() {
    WriteGameWorld("WORLD.VLT", MakeWorld());
}

GameWorld GamePlayerTest::MakeWorld() const {
    GameWorld world;
    world.level = ClosedRoom(kRoomHalf);
    return world;
}

void GamePlayerTest::TearDown() {
    // The document is destroyed first, while the clock, engine data and pool still exist.
    document_.reset();
    platform::SetTimeSource(nullptr);
    FreeEngineData();
    PoolShutdown();
}

void GamePlayerTest::Hold(std::initializer_list<platform::Key> keys) {
    // Assigning in place keeps valid the keyboard address the document was given.
    keyboard_ = platform::Keyboard();
    for (const platform::Key key : keys)
        keyboard_.KeyDown(key, false);
}

void GamePlayerTest::UpdateAfter(uint32_t ms) {
    clock_.Advance(ms);
    document_->UpdateLocalPlayer();
}
