// The view's overlays: the cockpit picture around the world and the muzzle flashes of the gun.
#include <cstdio>

#include "app/game_view.h"
#include "engine/bmp.h"
#include "engine/texture.h"
#include "game/fatal_error.h"
#include "game/game_document.h"
#include "platform/message_box.h"
#include "render/bitmap_rect.h"

namespace {

constexpr int kCockpitSlot = 0;
// The pose that needs no hand picture: the loading loop skips it, so slot 5 of m_overlays stays
// null.
constexpr int kNeutralPose = 5;
constexpr int kLeftFlashSlot = 10;
constexpr int kRightFlashSlot = 11;
// Inclusive, as height - 1 is for the flash pictures.
constexpr int32_t kLastCockpitRow = 312;
// The centre of the panel the hand pictures would cover.
constexpr int32_t kHandLeft = 160, kHandTop = 320, kHandRight = 480, kHandBottom = 480;
constexpr int32_t kLeftFlashX = 120, kRightFlashX = 230, kFlashY = 100;

// Does not return, so callers may use the picture without a null check of their own.
[[noreturn]] void LoadFailure(const char* text) {
    platform::Beep();
    FatalError(text, platform::MessageIcon::Stop);
}

// The picture at its own size: a bitmap file sized to a power of two would lose the layout.
Texture* RequirePicture(const char* name, const char* failure) {
    Texture* picture = LoadBmpTexture(name, false);
    if (!picture) LoadFailure(failure);
    return picture;
}

}  // namespace

void CKelView::LoadCockpitBitmaps() {
    m_overlays[kCockpitSlot] = RequirePicture("cockpit.bmp", "Error loading COCKPIT.BMP");
    BuildSpanList(cockpitSpans_, 0, kLastCockpitRow, m_overlays[kCockpitSlot]);
    // The hands are never drawn, yet the game needs them.
    for (int i = 1; i <= 9; ++i) {
        if (i == kNeutralPose) continue;
        char name[16];
        // The index has one digit, so "hands9.bmp" and its terminator take 11 of the 16 bytes.
        std::snprintf(name, sizeof name, "hands%i.bmp", i);
        m_overlays[size_t(i)] = RequirePicture(name, "Error loading HANDS??.BMP");
    }
    Texture* left = RequirePicture("lfire.bmp", "Error loading LFIRE.BMP");
    m_overlays[kLeftFlashSlot] = left;
    // The spans run over the picture's full height, whereas the cockpit's stop at kLastCockpitRow.
    BuildSpanList(leftFlashSpans_, 0, left->height - 1, left);
    Texture* right = RequirePicture("rfire.bmp", "Error loading RFIRE.BMP");
    m_overlays[kRightFlashSlot] = right;
    BuildSpanList(rightFlashSpans_, 0, right->height - 1, right);
    cockpitPose_ = {0, 0};
}

Texture* CKelView::CockpitPicture() const {
    return m_bCockpit ? m_overlays[kCockpitSlot] : nullptr;
}

// The stored pose says what the frame holds. 0 forces a whole blit and becomes 5; a change from 5
// to 3 only records 3, and the change from 3 back to 5 copies the centre panel from the cockpit
// picture again.
void CKelView::DrawCockpit(uint8_t* pixels, int32_t width, int32_t height) {
    int32_t& pose = cockpitPose_[0];
    if (!m_bCockpit) {
        // With the cockpit off the world may overwrite its area, so switching it on again must
        // start with a whole blit.
        pose = 0;
        return;
    }
    Texture* cockpit = m_overlays[kCockpitSlot];
    if (pose == 0) {
        BlitBitmapRect(pixels, width, height, 0, 0, width, height, 0, 0, cockpit);
        pose = kNeutralPose;
    }
    const int32_t hand = document_.HandPose();
    if (hand == pose) return;
    if (hand == kNeutralPose) {
        BlitBitmapRect(pixels, width, height, kHandLeft, kHandTop, kHandRight, kHandBottom,
                       kHandLeft, kHandTop, cockpit);
    }
    pose = hand;
}

// Must follow RenderWorld, which draws over the upper rows that DrawCockpit filled earlier in the
// frame.
void CKelView::LayCockpit() {
    if (!m_bCockpit) return;
    LaySpanList(cockpitSpans_, surface_.pixels.data(), surface_.width, surface_.height, 0, 0);
}

void CKelView::LayMuzzleFlashes() {
    // fired_ belongs to this same frame, because FireGun sets it before the world is rendered.
    if (!m_bCockpit || fired_ != 1) return;
    uint8_t* pixels = surface_.pixels.data();
    LaySpanList(leftFlashSpans_, pixels, surface_.width, surface_.height, kLeftFlashX, kFlashY);
    LaySpanList(rightFlashSpans_, pixels, surface_.width, surface_.height, kRightFlashX, kFlashY);
}
