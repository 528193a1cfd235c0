#pragma once

#include <cstdint>

namespace platform {

// Where the clocks read their milliseconds. Tests install their own; nullptr restores the
// system's monotonic clock (milliseconds since boot).
class TimeSource {
  public:
    virtual ~TimeSource() = default;
    virtual uint64_t Milliseconds() = 0;
};

void SetTimeSource(TimeSource* source);

// Milliseconds since boot in 32 bits, wrapping every 49.7 days; differences are taken unsigned.
// Never 0: the game keeps 0 as "never", so the one millisecond of each wrap that would read 0
// reads 1 instead.
uint32_t SystemTime();

// The coarse system tick count, on the same clock.
uint32_t TickCount();

// A clock that moves only when told to.
class ManualClock : public TimeSource {
  public:
    explicit ManualClock(uint64_t start = 0) : now_(start) {}
    uint64_t Milliseconds() override { return now_; }
    void Set(uint64_t now) { now_ = now; }
    void Advance(uint64_t ms) { now_ += ms; }

  private:
    uint64_t now_;
};

}  // namespace platform
