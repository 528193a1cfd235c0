// Test-only (the `--test-run FRAMES` switch): a fixed seed and 40 ms per frame from a clock that
// moves only with the frames, the craft placed in the demo world's arena in the turrets' sight,
// and after the frames the program prints "state <hash>" of the enemies and the craft and the
// craft's "shields <left> of <full>", then quits, so that two runs can be compared.
#pragma once

#include <cstdint>

#include "engine/vector.h"
#include "platform/app.h"
#include "platform/clock.h"

class CKelDoc;

class TestRun {
  public:
    static constexpr uint32_t kSeed = 19;
    static constexpr uint32_t kFrameMs = 40;

    explicit TestRun(int frames);
    ~TestRun();
    TestRun(const TestRun&) = delete;
    TestRun& operator=(const TestRun&) = delete;

    // The seed and the clock, before the document exists.
    void Start();
    // Level and at rest in the warehouse, 60 units ahead of the watchman, near enough for him
    // to attack it.
    static constexpr Vec3 kCraftPlace{1000, 20, 60};
    static void PlaceCraft(CKelDoc& document);
    void BeforeFrame() { clock_.Advance(kFrameMs); }
    void AfterFrame(platform::Application& application, CKelDoc& document);

  private:
    platform::ManualClock clock_{100000};
    int frames_;
    int done_ = 0;
};
