/*
 * Gives both clocks their milliseconds through one shared Read, so an installed source moves the
 * two together.
 */
#include "platform/clock.h"

#include <ctime>

namespace platform {
namespace {

TimeSource* installed = nullptr;

uint64_t MonotonicMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return uint64_t(now.tv_sec) * 1000u + uint64_t(now.tv_nsec) / 1000000u;
}

uint32_t Read() {
    const uint64_t ms = installed ? installed->Milliseconds() : MonotonicMilliseconds();
    // Keeps the low 32 bits: 4294967301 ms reads 5, and 4294967296 ms reads 1, not 0.
    const uint32_t wrapped = uint32_t(ms);
    return wrapped == 0 ? 1 : wrapped;
}

}  // namespace

void SetTimeSource(TimeSource* source) {
    installed = source;
}

uint32_t SystemTime() {
    return Read();
}

uint32_t TickCount() {
    return Read();
}

}  // namespace platform
