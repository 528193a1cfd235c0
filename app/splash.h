// The title picture shown while the world loads: closed after 12 s or by the first key or
// mouse press, which goes nowhere else.
#pragma once

#include <cstdint>

#include "platform/app.h"

void EnableSplash(bool allowed);
// Shows it once per run, when allowed.
void ShowSplash();
bool IsSplashShown();
void BringSplashToFront();
// True when the event closed the splash and is to be dropped; also closes it once its time
// is up.
bool SplashPreTranslate(const platform::Event& event);
// The game-type dialog's activation: its first two raise a shown splash.
void OnGameTypeActivated();
// Closes it when its time is up.
void UpdateSplash();
// Closes it now (the program's end).
void CloseSplash();

constexpr uint32_t kSplashTime = 12000;  // ms
// The application's notification when the splash's time is up, in whatever loop is running.
constexpr int kSplashTimeUp = 0x5350;
