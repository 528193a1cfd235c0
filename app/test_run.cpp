/*
 * Makes a run repeatable and sums up its end state in a hash. Start comes before the document is
 * built, PlaceCraft after it is open, and AfterFrame ends the run at the requested frame.
 */
#include "app/test_run.h"

#include <cinttypes>
#include <cstdio>

#include "enemies/alien_manager.h"
#include "enemies/state_hash.h"
#include "engine/matrix.h"
#include "engine/random.h"
#include "game/direct_player.h"
#include "game/game_document.h"

TestRun::TestRun(int frames) : frames_(frames) {}

TestRun::~TestRun() {
    // The platform holds a pointer to clock_, which is about to be destroyed.
    platform::SetTimeSource(nullptr);
}

void TestRun::Start() {
    SeedRandom(kSeed);
    platform::SetTimeSource(&clock_);
}

void TestRun::PlaceCraft(CKelDoc& document) {
    CDirectPlayer* craft = document.LocalPlayer();
    if (!craft) return;
    PlayerState start = InitialPlayerState();
    // Row 3 of the matrix holds the position; the rest stays as in the initial state.
    SetMatrixRow(start.matrix, 3, kCraftPlace);
    craft->State() = start;
}

void TestRun::AfterFrame(platform::Application& application, CKelDoc& document) {
    if (++done_ != frames_) return;
    StateHash hash;
    // The order of the values matters to the hash: enemies first, then the craft.
    if (const CAlienManager* aliens = AlienManager()) HashAliens(hash, *aliens);
    if (const CDirectPlayer* craft = document.LocalPlayer()) {
        hash.AddValue(craft->State().matrix);
        hash.AddValue(craft->State().velocity);
    }
    std::printf("state %016" PRIx64 "\n", hash.Value());
    if (CDirectPlayer* craft = document.LocalPlayer()) {
        float shields = 0;
        for (const float s : craft->Shields())
            shields += s;
        std::printf("shields %.2f of %.2f\n", double(shields),
                    double(CDirectPlayer::kInitialShield * float(craft->Shields().size())));
    }
    std::fflush(stdout);
    application.Quit();
}
