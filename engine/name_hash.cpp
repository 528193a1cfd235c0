/*
 * Folds a name byte by byte into a CRC register through a 256-entry table that is a compile-time
 * constant, so hashing needs no set-up call.
 */
#include "name_hash.h"

namespace {

struct CrcTable {
    uint32_t entry[256];

    constexpr CrcTable() : entry() {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int bit = 0; bit < 8; ++bit)
                c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
            entry[i] = c;
        }
    }
};

constexpr CrcTable kCrc;

}  // namespace

NameHash HashName(const char* name) {
    uint32_t h = 0xFFFFFFFFu;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; ++p) {
        uint32_t ch = *p;
        // Only ASCII letters fold; other bytes are hashed unchanged.
        if (ch >= 'a' && ch <= 'z') ch -= 'a' - 'A';
        h = (h >> 8) ^ kCrc.entry[(ch ^ h) & 0xFF];
    }
    if (h == 0) h = 1;
    return h & 0x07FFFFFFu;
}
