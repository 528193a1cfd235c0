// Test-only (the `--test-run FRAMES` switch): a fixed seed and 40 ms per frame from a clock that
// moves only with the frames, the craft placed at the start, and after the frames the program
// prints "state <hash>" of the enemies and the craft and quits, so that two runs can be compared.
#pragma once

#include <cstdint>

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
    // In the hangar, level, at rest: about 1520 units from the turrets and 1010 from the
    // watchman of the demo world.
    static void PlaceCraft(CKelDoc& document);
    void BeforeFrame() { clock_.Advance(kFrameMs); }
    void AfterFrame(platform::Application& application, CKelDoc& document);

  private:
    platform::ManualClock clock_{100000};
    int frames_;
    int done_ = 0;
};
