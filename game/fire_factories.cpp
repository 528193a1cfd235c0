// The document's factories of the bomb and its fire.
#include <cmath>
#include <new>
#include <numbers>

#include "engine/matrix.h"
#include "game/alien_roster.h"
#include "game/direct_player.h"
#include "game/fire_objects.h"
#include "game/game_document.h"
#include "game/object_factory.h"
#include "game/random_unit.h"

namespace {

constexpr int32_t kMostFireWaves = 1000;
constexpr float kFireBlast = 100.0f;
constexpr float kFireSpeed = 100.0f;
constexpr float kBombSpeed = 300.0f;

}  // namespace

CGameObject* CKelDoc::CreateFireWave(uint32_t owner, Vec3 corner0, Vec3 corner1, Vec3 corner2,
                                     Vec3 centre, float speed) {
    // A wave is still made while 1000 are alive and refused at 1001; the caller then gets null
    // without an error text.
    if (CObjectManager::LiveFireWaves() > kMostFireWaves) return nullptr;
    return Added(new (std::nothrow)
                     FireWave(owner, NextObjectId(), corner0, corner1, corner2, centre, speed),
                 "FATAL: Error creating new object (FireWave). Possibly not enough memory for "
                 "that.");
}

void CKelDoc::CreateFireExplosion(uint32_t owner, float x, float y, float z) {
    // The light comes first: if it cannot be made, there is neither damage nor fire.
    if (!Added(new (std::nothrow) FlameLight(owner, NextObjectId(), x, y, z, 4.0f),
               "FATAL: Error creating new object (FlameLight). (possibly not enough memory)")) {
        return;
    }
    for (const auto& [id, player] : players_)
        player->ApplyBlastDamage(x, y, z, kFireBlast);
    if (TheAlienManager) TheAlienManager->ApplyBlastToAliens(x, y, z, kFireBlast);
    // The corners form a regular tetrahedron, each 10 units from the centre. t is straight above,
    // as y points down; the base lies 3.33 below the centre at a radius of 9.43, since 9.43
    // squared plus 3.33 squared is 100.
    const float s = std::sqrt(8.0f / 9.0f);
    const float angle = std::numbers::pi_v<float> / 3.0f;
    const float c = std::cos(angle), n = std::sin(angle);
    const Vec3 t{x, y - 10.0f, z};
    const Vec3 a{x + 10.0f * s, y + 10.0f / 3.0f, z};
    const Vec3 b{x - 10.0f * s * c, y + 10.0f / 3.0f, z - 10.0f * s * n};
    const Vec3 d{x - 10.0f * s * c, y + 10.0f / 3.0f, z + 10.0f * s * n};
    const Vec3 centre{x, y, z};
    // One wave per face. The results are ignored, so near the limit some faces may be missing.
    CreateFireWave(owner, t, b, a, centre, kFireSpeed);
    CreateFireWave(owner, t, d, b, centre, kFireSpeed);
    CreateFireWave(owner, t, a, d, centre, kFireSpeed);
    CreateFireWave(owner, a, b, d, centre, kFireSpeed);
}

CGameObject* CKelDoc::DropBomb(uint32_t owner, const float* launcher, bool near) {
    const Vec3 up = MatrixRow(launcher, 1);
    const Vec3 forward = MatrixRow(launcher, 2);
    const Vec3 position = MatrixRow(launcher, 3);
    // With row 1 (0, 1, 0), row 2 (0, 0, 1) and the position at the origin, a near bomb starts at
    // (0, -10, 16) and leaves at (0, -120, 300) before the scatter.
    const Vec3 start = position + forward * (near ? 16.0f : 12.0f) - up * 10.0f;
    Vec3 e;
    // Each draw scatters by up to 0.02 either way, or 6 units per second after scaling; separate
    // statements keep the draw order x, y, z.
    e.x = 0.02f - 0.04f * RandomUnit();
    e.y = 0.02f - 0.04f * RandomUnit();
    e.z = 0.02f - 0.04f * RandomUnit();
    const Vec3 velocity = (forward - up * 0.4f + e) * kBombSpeed;
    return Added(new (std::nothrow) Bomb(owner, NextObjectId(), start.x, start.y, start.z,
                                         velocity.x, velocity.y, velocity.z, 0),
                 "FATAL: Error creating new object (Bomb). Possibly not enough memory for that.");
}
