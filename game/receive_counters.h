// The receive loop's count of what it refused or mended, and of what it only traced.
#pragma once

#include <cstdint>

struct ReceiveCounters {
    uint64_t shortRecords = 0;       // shorter than their form, or than the message type
    uint64_t badNumbers = 0;         // a position or velocity that is not finite
    uint64_t wrongKind = 0;          // an update or delete naming an object of another kind
    uint64_t ownId = 0;              // a creation or destruction naming the local player
    uint64_t repeatedCreates = 0;    // a creation for a player already held: the earlier ended
    uint64_t badSystemMessages = 0;  // short, overlong or unterminated
    uint64_t unknownMessages = 0;    // user messages of no known type
    uint64_t hostChanges = 0;
    uint64_t traced = 0;
};
