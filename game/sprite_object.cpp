/*
 * Builds a camera-facing textured square in the world, plays a frame sequence on it and takes it
 * out again. The constructor loads the frames and makes any light before it calls Show, which
 * creates the mapping and the split polygon and, once both exist, applies the blast and reports
 * the sprite to the peers. Update then changes the texture in the polygon's mapping as time passes
 * and returns 0 when the sequence has run out. The kinds at the end differ only in the SpriteKind
 * constant they hand to the shared constructor.
 */
#include "game/sprite_object.h"

#include <cmath>

#include "engine/light.h"
#include "engine/polygon.h"
#include "engine/texture.h"
#include "engine/texture_mapping.h"
#include "game/game_document.h"
#include "game/object_data.h"
#include "multiplayer/session_manager.h"
#include "platform/clock.h"
#include "render/camera.h"

namespace {

constexpr float kNearEye = 40.0f;  // a sprite closer to the eye than this and its size moves away
constexpr float kSmallestBlastSize = 5.0f;
constexpr int32_t kFrameOffset = 0x200000;  // 32 texels in 16.16
constexpr float kTexelScale = 8.0f;
constexpr int32_t kSpriteFlags =
    kPolygonNeverLit | kPolygonNotSolid | kPolygonNoDynamicLights | kPolygonNoHighlights;

constexpr SpriteLight kMissileExplosionLight{3.0f, 60.0f, 240.0f, kLightCreated};
constexpr SpriteLight kGunFireLight{1.0f, 10.0f, 30.0f, kLightCreated};

constexpr SpriteKind kBulletMark{ID_BULLETMARK, "!sht_", 1.4f, 30.0f, nullptr, true};
constexpr SpriteKind kMissileExplosion{ID_HMEXPLOSION,          "!exp_", 30.0f, 10.0f,
                                       &kMissileExplosionLight, true};
constexpr SpriteKind kSmallExplosion{ID_SMALLEXPLOSION, "!exp_", 10.0f, 10.0f, nullptr, true};
constexpr SpriteKind kGunFireMark{ID_GUNFIREMARK, "!exp_", 1.4f, 30.0f, &kGunFireLight, false};
constexpr SpriteKind kBloodMark{ID_BLOODMARK, "!bld_", 12.0f, 10.0f, nullptr, false};

// The unit vector of v; a vector too short to have a direction is scaled up instead.
Vec3 Unit(Vec3 v) {
    // The limit is a length of 0.001. Below it the factor of 1000 avoids a division by zero and
    // gives a result still shorter than 1; a zero vector stays zero.
    const float squared = Dot(v, v);
    return v * (squared < 0.000001f ? 1000.0f : 1.0f / std::sqrt(squared));
}

// The eye of the view the game draws; before any view exists, that of a view not yet moved.
Vec3 EyePosition(const CKelDoc* document) {
    const RenderView* view = document ? document->ActiveRenderView() : nullptr;
    return view ? ViewEye(*view) : ViewEye(RenderView{});
}

}  // namespace

CSpriteObject::CSpriteObject(const SpriteKind& kind, uint32_t owner, uint32_t objectId, float x,
                             float y, float z)
    : CGameObject(owner, objectId, kind.typeId),
      position_{x, y, z},
      size_(kind.size),
      framesPerSecond_(kind.framesPerSecond),
      blast_(kind.blast) {
    CKelDoc* document = TheDocument;
    // Without a document the sprite has no frames, light or polygon, and its first Update returns
    // 0 because frame 0 is not below a count of 0.
    if (!document) return;
    document->LoadFrameSequence(kind.framePrefix, frames_, frameCount_);
    // The light is made at the point passed in; Show may shift the square afterwards, but it does
    // not move the light.
    if (const SpriteLight* l = kind.light) {
        light_ =
            CreateLight(document->World(), x, y, z, l->intensity, l->factor, l->radius, l->type);
    }
    Show();
}

CSpriteObject::~CSpriteObject() {
    Hide();
    // A sprite that could not be shown still has the light it was made with.
    DeleteLight(light_);
}

int32_t CSpriteObject::Show() {
    if (active_) return 1;
    CKelDoc* document = TheDocument;
    WorldModel* world = document ? document->World() : nullptr;
    const Vec3 eye = EyePosition(document);
    Vec3 p = position_;
    const Vec3 d = p - eye;
    const float distance = std::sqrt(Dot(d, d));
    // The push along the line from the eye is always 40 long: a sprite of size 30 at distance 10
    // gets d * 4 added and ends 50 away. The lower bound keeps the division away from zero.
    if (distance > 0.000001f && distance < kNearEye && distance < size_) {
        p = p + d * (kNearEye / distance);
    }
    const Vec3 toEye = Unit(eye - p);
    p = p + toEye * (size_ * 0.5f);
    // The shifted point is stored, so GetPosition, the hits in Update and the creation record all
    // use the place where the square really stands.
    position_ = p;
    const Vec3 r = Unit(Cross(toEye, up_));
    // The cross product of two perpendicular unit vectors already has length 1, so u needs no Unit
    // call. It points away from up_.
    const Vec3 u = Cross(toEye, r);
    const float s = size_;
    // The corners go round the square in order, each s from the centre along both r and u.
    const Vec3 corners[4] = {p - (u + r) * s, p + (r - u) * s, p + (u + r) * s, p + (u - r) * s};
    float xs[4], ys[4], zs[4];
    const float light[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    for (int i = 0; i < 4; ++i) {
        xs[i] = corners[i].x;
        ys[i] = corners[i].y;
        zs[i] = corners[i].z;
    }
    frameClock_ = 0;
    currentFrame_ = 0;
    const Vec3 uAxis = r * (s * kTexelScale), vAxis = u * (s * kTexelScale);
    TextureMapping* mapping =
        CreateMapping(world, p.x, p.y, p.z, uAxis.x, uAxis.y, uAxis.z, vAxis.x, vAxis.y, vAxis.z,
                      kFrameOffset, kFrameOffset, AddTextureRef(frames_[0]));
    // Without a mapping the polygon would be an untextured grey square.
    if (!mapping) return 0;
    // Split into the BSP like the world's own polygons: whole by its centroid, the square could
    // land in a leaf whose bounds lie elsewhere and never be drawn.
    polygon_ = CreateSplitPolygon(world, 4, xs, ys, zs, light, mapping);
    if (!polygon_) return 0;
    polygon_->flags |= kSpriteFlags;
    polygon_->colour = -1;
    // Small marks pass half their size and larger sprites twice theirs: 1.4 gives 0.7, 10 gives 20
    // and 30 gives 60.
    if (blast_) {
        document->ApplyBlast(p.x, p.y, p.z, s <= kSmallestBlastSize ? s * 0.5f : s * 2.0f);
    }
    // This must come before ReportCreation, which returns at once for an inactive sprite.
    active_ = 1;
    if (IsOwnedLocally()) ReportCreation();
    return 1;
}

// Clearing both pointers keeps the destructor from deleting the light a second time. Show does not
// make a new light, so a sprite shown again after this has none.
int32_t CSpriteObject::Hide() {
    if (!active_) return 1;
    DeletePolygon(polygon_);
    polygon_ = nullptr;
    DeleteLight(light_);
    light_ = nullptr;
    active_ = 0;
    return 1;
}

int32_t CSpriteObject::Update(uint32_t elapsed) {
    // The clock keeps the fraction of a frame between calls: at 10 frames a second a 50 ms step
    // adds 0.5, so the picture changes on every second update. A long step can skip frames.
    frameClock_ += float(elapsed) * framesPerSecond_ * 0.001f;
    currentFrame_ = int32_t(frameClock_);
    // This test guards the read of frames_ below. Returning 0 leaves the polygon in the world
    // until Hide or the destructor removes it.
    if (currentFrame_ >= frameCount_ || !polygon_) return 0;
    TextureMapping* mapping = polygon_->mapping;
    // The mapping holds one texture reference at a time, so the old one is given back and a new
    // one taken even when the frame has not changed.
    ReleaseTexture(mapping->texture);
    mapping->texture = AddTextureRef(frames_[size_t(currentFrame_)]);
    // Hits go on for as long as a frame is shown, with the plain size rather than the scaled one
    // Show uses.
    if (blast_ && TheDocument) {
        TheDocument->ApplyHit(position_.x, position_.y, position_.z, size_, int32_t(elapsed));
    }
    return 1;
}

void CSpriteObject::GetPosition(float* x, float* y, float* z) const {
    *x = position_.x;
    *y = position_.y;
    *z = position_.z;
}

void CSpriteObject::ReportCreation() {
    if (!active_ || !TheDocument || !TheDocument->IsNetworkGame()) return;
    EffectDataMessage message;
    message.header = {typeId_, platform::SystemTime(), objectId_, OBJECTDATA_CREATE};
    message.position = position_;
    const EffectDataBytes bytes = EncodeEffectData(message);
    TheSessionManager.CheckResult(
        "Error reporting explosion creation",
        TheSessionManager.m_pDirectPlay->Send(owner_, platform::kNetAllPlayers,
                                              platform::kNetSendHighPriority, bytes.data(),
                                              kEffectDataSize));
}

BulletMark::BulletMark(uint32_t owner, uint32_t objectId, float x, float y, float z)
    : CSpriteObject(kBulletMark, owner, objectId, x, y, z) {}

HMissileExplosion::HMissileExplosion(uint32_t owner, uint32_t objectId, float x, float y, float z)
    : CSpriteObject(kMissileExplosion, owner, objectId, x, y, z) {}

SmallExplosion::SmallExplosion(uint32_t owner, uint32_t objectId, float x, float y, float z)
    : CSpriteObject(kSmallExplosion, owner, objectId, x, y, z) {}

GunFireMark::GunFireMark(uint32_t owner, uint32_t objectId, float x, float y, float z)
    : CSpriteObject(kGunFireMark, owner, objectId, x, y, z) {}

BloodMark::BloodMark(uint32_t owner, uint32_t objectId, float x, float y, float z)
    : CSpriteObject(kBloodMark, owner, objectId, x, y, z) {}
