// NameHash: the 27-bit case-insensitive key by which the world data name properties, textures
// and object definitions.
#pragma once

#include <cstdint>

using NameHash = uint32_t;

// CRC-32 (reflected polynomial 0xEDB88320, start all ones, no final inversion) over the name with
// 'a'..'z' upper-cased; a register of 0 becomes 1, then the low 27 bits are kept.
NameHash HashName(const char* name);
