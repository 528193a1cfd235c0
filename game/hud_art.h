// The HUD's pictures: the craft seen from above and the weapon and status marks.
#pragma once

#include <array>
#include <cstdint>

inline constexpr int kShipIconSide = 26;
inline constexpr int kMaskSide = 16;

// Each byte 0 (clear) or the hull sector of the pixel: 1 the nose and front, 2 the right wing,
// 3 the rear, 4 the left wing.
extern const std::array<uint8_t, kShipIconSide * kShipIconSide> kShipIcon;

// The weapon icons of primary bits 1, 2, 4, 8 and secondary bits 1, 2, 4, 8, then the
// reloading mark and the ready mark; a non-zero byte is drawn.
inline constexpr int kReloadingMark = 8;
inline constexpr int kReadyMark = 9;
extern const std::array<std::array<uint8_t, kMaskSide * kMaskSide>, 10> kHudMasks;
