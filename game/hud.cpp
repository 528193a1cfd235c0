// The HUD over the frame while the radar switch is on: the craft's shields and hull, the weapon
// panel with its ready light, and the radar.
#include "game/hud.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "engine/matrix.h"
#include "engine/palette.h"
#include "game/alien_roster.h"
#include "game/radar_ring.h"
#include "game/direct_player.h"
#include "game/document_view.h"
#include "game/game_document.h"
#include "game/game_object.h"
#include "game/hud_art.h"
#include "game/object_manager.h"
#include "platform/clock.h"
#include "render/bitmap_rect.h"

namespace {

// Right and bottom are excluded, as FillRect expects: the bar {444, 9, 468, 11} covers 24 columns
// and 2 rows.
struct Rect {
    int32_t left, top, right, bottom;
};

// Per shield sector (above, right of, below and left of the icon), outer bar first.
constexpr Rect kShieldBars[4][3] = {
    {{444, 9, 468, 11}, {440, 12, 472, 14}, {436, 15, 476, 17}},
    {{483, 25, 485, 39}, {480, 22, 482, 43}, {477, 18, 479, 48}},
    {{444, 55, 468, 57}, {440, 52, 472, 54}, {436, 49, 476, 51}},
    {{427, 25, 429, 39}, {430, 22, 432, 43}, {433, 18, 435, 48}},
};
// Given before StatusShift is added, like the bars: in a frame 320 wide the icon starts at column
// 443 - 221 = 222.
constexpr int32_t kIconX = 443, kIconY = 20;
// Index i means the same weapon in this table, the X positions and the cool-downs, and picks masks
// i and i + 4 in kHudMasks, so the tables must keep one order.
constexpr uint8_t kWeaponBits[4] = {1, 2, 4, 8};
constexpr int32_t kPrimaryX[4] = {24, 48, 72, 96};
constexpr int32_t kSecondaryX[4] = {124, 148, 172, 196};
constexpr uint32_t kPrimaryCoolDowns[4] = {400, 800, 2400, 800};  // ms
constexpr int32_t kReadyLightY = 16;
constexpr uint32_t kRadarRefresh = 80;  // ms
constexpr int32_t kRadarMargin = 8;

// The status sits in the middle of a frame 320 wide.
int32_t StatusShift(int32_t width) {
    return width >= 50 && width <= 492 ? -221 : 0;
}

// Takes the bar's own share of the shield, which may lie below 0 or above 100: under 12.5 the bar
// is black, above 100 it stays green.
int32_t ShieldBarColour(float v) {
    if (v < 12.5f) return MatchColour(0, 0, 0);
    if (v <= 33.333332f) return MatchColour(255, 0, 0);
    if (v < 66.66667f) return MatchColour(224, 224, 0);
    return MatchColour(0, 224, 0);
}

// Green needs a hull of at least 100, so the slightest damage already turns the sector yellow.
int32_t HullColour(float hull) {
    if (hull < 5.0f) return MatchColour(255, 0, 0);
    if (hull < 100.0f) return MatchColour(224, 224, 0);
    return MatchColour(0, 224, 0);
}

// A radar dot in the buffer: the centre and its four neighbours.
struct RadarDot {
    int32_t centre, neighbours;
};

}  // namespace

void DrawMask(uint8_t* pixels, int32_t width, int32_t height, const uint8_t* mask,
              int32_t maskWidth, int32_t maskHeight, int32_t x, int32_t y, int32_t colour) {
    // The mask's rows and columns inside the frame, found once, so that the rows run unbranched.
    const int64_t firstRow = std::max<int64_t>(0, -int64_t(y));
    // Worked out in 64 bits so that extreme offsets cannot overflow. With height 200, y 190 and a
    // mask 16 high, rows 0 to 9 are drawn.
    const int64_t endRow = std::min<int64_t>(maskHeight, int64_t(height) - y);
    const int64_t firstColumn = std::max<int64_t>(0, -int64_t(x));
    const int64_t endColumn = std::min<int64_t>(maskWidth, int64_t(width) - x);
    const uint8_t value = uint8_t(colour);
    // Sixteen pixels at a time: the mask's set bytes pick the colour, the others keep the pixel.
    using Bytes = uint8_t __attribute__((vector_size(16)));
    // Subtracting a zero vector from the scalar spreads the colour over all sixteen bytes.
    const Bytes colours = value - Bytes{};
    const int64_t columns = endColumn - firstColumn;
    for (int64_t row = firstRow; row < endRow; ++row) {
        const uint8_t* source = mask + row * maskWidth + firstColumn;
        uint8_t* target = pixels + (y + row) * width + x + firstColumn;
        int64_t column = 0;
        // A mask wholly to the left or right of the frame gives a column count of zero or less,
        // and then neither this loop nor the next one runs.
        for (; column + 16 <= columns; column += 16) {
            Bytes m, t;
            // Copied through memcpy because neither the mask nor the frame address need be aligned
            // to 16 bytes.
            std::memcpy(&m, source + column, sizeof m);
            std::memcpy(&t, target + column, sizeof t);
            // The comparison yields 0xFF in each byte where the mask is zero and 0 elsewhere,
            // which makes it usable directly as a bit mask for the blend.
            const Bytes keep = m == 0;
            t = (t & keep) | (colours & ~keep);
            std::memcpy(target + column, &t, sizeof t);
        }
        // The columns left over from the blocks of sixteen: an uncut ship icon, 26 wide, leaves 10
        // of them in each row.
        for (; column < columns; ++column)
            target[column] = source[column] ? value : target[column];
    }
}

void FillRect(uint8_t* pixels, int32_t width, int32_t height, int32_t left, int32_t top,
              int32_t right, int32_t bottom, int32_t colour) {
    left = std::max(left, 0);
    top = std::max(top, 0);
    right = std::min(right, width);
    bottom = std::min(bottom, height);
    for (int32_t y = top; y < bottom; ++y) {
        // A rectangle outside the frame can end with right below left; without this test the
        // negative length would become a huge size_t.
        if (left < right)
            std::memset(pixels + size_t(y) * size_t(width) + left, colour, size_t(right - left));
    }
}

// The radar switch hides the whole HUD, not just the radar. The parts are drawn in this order, so
// a later one covers an earlier one where they overlap in a small frame.
void CKelDoc::DrawHUD(uint8_t* pixels, int32_t width, int32_t height) {
    if (!radarShown_ || !pixels) return;
    DrawShipStatus(pixels, width, height);
    DrawWeaponPanel(pixels, width, height);
    DrawRadar(pixels, width, height);
}

void CKelDoc::DrawShipStatus(uint8_t* pixels, int32_t width, int32_t height) {
    if (!localPlayer_) return;
    const int32_t s = StatusShift(width);
    const std::array<float, 4>& shields = localPlayer_->Shields();
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 3; ++j) {
            // Spreads one shield value over three bars, 100 points to each, so the outer bar
            // empties first. A shield of 50 gives -50, 50 and 150: the outer bar black, the middle
            // one yellow, the inner one green.
            const float v = 3.0f * shields[size_t(i)] + float(j - 2) * 100.0f;
            const Rect& bar = kShieldBars[i][j];
            FillRect(pixels, width, height, bar.left + s, bar.top, bar.right + s, bar.bottom,
                     ShieldBarColour(v));
        }
    }
    const std::array<float, 4>& hull = localPlayer_->Hull();
    // One mask per hull sector, so that each sector takes its own colour.
    for (uint8_t sector = 1; sector <= 4; ++sector) {
        // Rebuilt for each sector because DrawMask takes only one colour per call and treats every
        // non-zero byte alike.
        std::array<uint8_t, kShipIcon.size()> mask{};
        for (size_t i = 0; i < mask.size(); ++i)
            mask[i] = kShipIcon[i] == sector;
        DrawMask(pixels, width, height, mask.data(), kShipIconSide, kShipIconSide, kIconX + s,
                 kIconY, HullColour(hull[sector - 1u]));
    }
}

// The bit is looked up in the primary or the secondary sets according to the flag, since both
// groups use the same bits 1, 2, 4 and 8.
void CKelDoc::DrawWeaponIcon(uint8_t* pixels, int32_t width, int32_t height, int32_t x, int32_t y,
                             const uint8_t* mask, uint8_t bit, bool primary) {
    const uint8_t available = primary ? availablePrimary_ : availableSecondary_;
    const uint8_t selected = primary ? selectedPrimary_ : selectedSecondary_;
    int32_t colour = MatchColour(64, 64, 64);
    // Availability is tested first, so a weapon that is selected but not available stays grey.
    if (available & bit) {
        colour = selected & bit ? MatchColour(32, 255, 32) : MatchColour(180, 16, 16);
    }
    DrawMask(pixels, width, height, mask, kMaskSide, kMaskSide, x, y, colour);
}

void CKelDoc::DrawWeaponPanel(uint8_t* pixels, int32_t width, int32_t height) {
    // The icons are 16 high, which leaves 8 rows free beneath them.
    const int32_t top = height - 24;
    for (int i = 0; i < 4; ++i) {
        DrawWeaponIcon(pixels, width, height, kPrimaryX[i], top, kHudMasks[size_t(i)].data(),
                       kWeaponBits[i], true);
        DrawWeaponIcon(pixels, width, height, kSecondaryX[i], top, kHudMasks[size_t(i) + 4].data(),
                       kWeaponBits[i], false);
    }
    const int32_t x = width - 32;
    if (activeView_) {
        // The cockpit's own pixels go down before the mark, since DrawMask changes only the pixels
        // its mask sets; drawn afterwards they would cover the light.
        if (Texture* cockpit = activeView_->CockpitPicture()) {
            BlitBitmapRect(pixels, width, height, x, kReadyLightY, x + kMaskSide,
                           kReadyLightY + kMaskSide, x, kReadyLightY, cockpit);
        }
    }
    const uint32_t now = platform::SystemTime();
    bool cooling = false;
    for (int i = 0; i < 4; ++i) {
        const uint8_t bit = kWeaponBits[i];
        // One selected weapon still cooling is enough to turn the light red. 500 ms after firing,
        // bit 1 (400 ms) is ready while bit 2 (800 ms) is not. The unsigned difference stays right
        // when the clock wraps round.
        if ((selectedPrimary_ & bit) && now - LastFireTime(bit) < kPrimaryCoolDowns[i]) {
            cooling = true;
        }
    }
    if (cooling) {
        DrawMask(pixels, width, height, kHudMasks[kReloadingMark].data(), kMaskSide, kMaskSide, x,
                 kReadyLightY, MatchColour(255, 32, 32));
    } else {
        DrawMask(pixels, width, height, kHudMasks[kReadyMark].data(), kMaskSide, kMaskSide, x,
                 kReadyLightY, MatchColour(32, 255, 32));
    }
}

// The picture is kept in radar_ and copied into every frame, but recomputed only once more than
// kRadarRefresh has passed. Trails therefore fade by refreshes and not by frames, and a high frame
// rate does not shorten them.
void CKelDoc::DrawRadar(uint8_t* pixels, int32_t width, int32_t height) {
    if (!radarShown_) return;
    const int32_t w = kRadarSide, h = kRadarSide, hw = w / 2, hh = h / 2;
    const uint32_t now = platform::SystemTime();
    if (now - radarClock_ > kRadarRefresh) {
        radarClock_ = now;
        RefreshRadar(w, h, hw, hh);
    }
    const int32_t left = width - w - kRadarMargin, top = height - h - kRadarMargin;
    for (int32_t row = 0; row < h; ++row) {
        const int32_t y = top + row;
        if (y < 0 || y >= height) continue;
        // The part of each row inside the frame: with left at -10, copying starts at column 10 of
        // the radar row.
        const int32_t from = std::max(0, -left), to = std::min(w, width - left);
        if (from >= to) continue;
        std::memcpy(pixels + size_t(y) * size_t(width) + size_t(left + from),
                    radar_.data() + size_t(row) * size_t(w) + size_t(from), size_t(to - from));
    }
}

// Builds the next picture on top of the last one: the old picture is faded first, then the guide
// lines, dots and ring are drawn at full strength. Fading later would dim what was just drawn.
void CKelDoc::RefreshRadar(int32_t w, int32_t h, int32_t hw, int32_t hh) {
    // Each trail colour one shade darker; everything else to the background.
    std::array<uint8_t, 256> fade;
    fade.fill(uint8_t(MatchColour(0, 40, 0)));
    // Links each shade to the next one in the list. If two shades match the same palette entry,
    // the link written last stands.
    const auto chain = [&](std::initializer_list<std::array<int32_t, 3>> shades) {
        const std::array<int32_t, 3>* previous = nullptr;
        for (const auto& shade : shades) {
            if (previous) {
                fade[size_t(MatchColour((*previous)[0], (*previous)[1], (*previous)[2]))] =
                    uint8_t(MatchColour(shade[0], shade[1], shade[2]));
            }
            previous = &shade;
        }
    };
    // A centre dot of this chain takes five refreshes to reach the background: 255, 210, 170, 130,
    // 80, 40. That is at least 400 ms of trail.
    chain({{0, 255, 0}, {0, 210, 0}, {0, 170, 0}, {0, 130, 0}, {0, 80, 0}, {0, 40, 0}});
    chain({{255, 255, 0}, {210, 210, 0}, {160, 160, 0}, {110, 110, 0}, {60, 60, 0}, {0, 40, 0}});
    chain({{200, 200, 200},
           {170, 170, 170},
           {140, 140, 140},
           {110, 110, 110},
           {80, 80, 80},
           {0, 40, 0}});
    chain({{255, 50, 0}, {200, 40, 0}, {150, 30, 0}, {100, 20, 0}, {0, 40, 0}});
    for (uint8_t& byte : radar_)
        byte = fade[byte];

    // Drops pixels outside the radar, so the guide lines and the arms of a dot near the edge need
    // no checks of their own.
    const auto plot = [&](int32_t row, int32_t column, int32_t colour) {
        if (row >= 0 && row < h && column >= 0 && column < w) {
            radar_[size_t(row) * size_t(w) + size_t(column)] = uint8_t(colour);
        }
    };
    // This green belongs to the first chain and has just been faded, so the guide lines must be
    // drawn again at every refresh.
    const int32_t guide = MatchColour(0, 130, 0);
    // Dotted lines of every second pixel, running to the centre from both upper corners, from the
    // left and right edges and from the bottom. Row hw serves as the middle row because the radar
    // is square.
    for (int32_t k = 1; k <= (hw + 1) / 2; ++k) {
        plot(2 * k, 2 * k, guide);
        plot(2 * k, w - 2 * k, guide);
        plot(hw, 2 * k, guide);
        plot(hw, w - 1 - 2 * k, guide);
        plot(h - 1 - 2 * k, w - hw, guide);
    }
    // Without a craft there is no centre to measure from; the old dots still fade away behind the
    // guide lines.
    if (!localPlayer_) return;
    const Vec3 p = MatrixRow(localPlayer_->State().matrix, 3);
    const Vec3 f = MatrixRow(localPlayer_->State().matrix, 2);
    // Turns the world so that the craft's heading points up the radar. Facing +x gives theta = -90
    // degrees, and an object 10 units further along +x gets fx = 0 and fy = 10 times the scale,
    // straight above the centre.
    const float theta = -std::atan2(f.x, f.z);
    const float c = std::cos(theta) * radarScale_, sn = std::sin(theta) * radarScale_;
    const auto dot = [&](Vec3 at, RadarDot colours) {
        const float dx = at.x - p.x, dz = at.z - p.z;
        const float fx = c * dx + sn * dz, fy = c * dz - sn * dx;
        // Compared before they are truncated: a far point must not overflow the conversion.
        if (!(fx > float(1 - hw) && fx < float(hw - 1) && fy > float(1 - hh) &&
              fy < float(hh - 1))) {
            // The test is written as a negation so that a NaN coordinate, for which every
            // comparison is false, is rejected too.
            return;
        }
        // Rows count downwards while fy grows ahead of the craft, hence the subtraction.
        const int32_t row = hh - int32_t(fy), column = hw + int32_t(fx);
        plot(row, column, colours.centre);
        plot(row, column - 1, colours.neighbours);
        plot(row, column + 1, colours.neighbours);
        plot(row - 1, column, colours.neighbours);
        plot(row + 1, column, colours.neighbours);
    };
    if (TheAlienManager) {
        // Centre and neighbours are successive shades of one fade chain, so the arms of a dot run
        // one step ahead of its centre. A colour outside the chains would vanish at the next
        // refresh.
        const RadarDot level{MatchColour(0, 255, 0), MatchColour(0, 210, 0)};
        const RadarDot higher{MatchColour(255, 255, 0), MatchColour(210, 210, 0)};
        const RadarDot lower{MatchColour(200, 200, 200), MatchColour(170, 170, 170)};
        AlienBody* cursor = TheAlienManager->FirstLiveAlien();
        while (const AlienBody* alien = TheAlienManager->NextLiveAlien(cursor)) {
            // The world's y points down: a positive difference is an alien above the craft.
            const float q = radarScale_ * (p.y - alien->position.y);
            // The height difference is in radar pixels, so the level band widens as the radar
            // zooms out: at a scale of 0.01 it reaches almost 200 world units up and down.
            dot(alien->position, q >= 2.0f ? higher : q <= -2.0f ? lower : level);
        }
    }
    if (TheObjectManager) {
        const RadarDot missile{MatchColour(255, 50, 0), MatchColour(200, 40, 0)};
        for (CGameObject* object : TheObjectManager->Objects()) {
            if (object->TypeId() != ID_HMISSILE) continue;
            Vec3 at;
            object->GetPosition(&at.x, &at.y, &at.z);
            dot(at, missile);
        }
    }
    if (!damageables_.empty()) {
        // Around the newest damageable object still standing.
        const DamageableEntry& first = damageables_.front();
        // The centre is turned and scaled like a dot but passed on even when it lies outside the
        // radar.
        const float dx = first.centreX - p.x, dz = first.centreZ - p.z;
        DrawRadarRing(radar_.data(), w, h, c * dx + sn * dz, c * dz - sn * dx, ringRadius_,
                      MatchColour(128, 128, 255));
    }
}

// The two factors are near inverses, so a step in and a step out return to about the same scale
// unless a limit was hit. The change shows at the next refresh, while trails already drawn keep
// their old places.
void CKelDoc::ZoomRadar(bool in) {
    radarScale_ =
        in ? std::min(radarScale_ * 1.1111112f, 0.3f) : std::max(radarScale_ * 0.9f, 0.0002f);
}
