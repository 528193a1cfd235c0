// The records through which a game object owned by this program's player announces itself to
// the peers of a network game: little-endian, a 16-byte header and the payload of its form.
#pragma once

#include <array>
#include <cstdint>

#include "engine/vector.h"

// Joined with the object type id, the record's message type.
inline constexpr uint32_t DPMSG_OBJECTDATA = 0x32110000;

enum ObjectDataAction : uint8_t {
    OBJECTDATA_CREATE = 1,
    OBJECTDATA_UPDATE = 2,
    OBJECTDATA_DELETE = 3,
};

inline constexpr uint32_t kObjectDataHeaderSize = 16;
inline constexpr uint32_t kEffectDataSize = 28;
inline constexpr uint32_t kMissileDataSize = 48;

struct ObjectDataHeader {
    uint16_t typeId = 0;      // the ObjectTypeId
    uint32_t senderTime = 0;  // the sender's clock in ms when it built the record
    uint32_t objectId = 0;
    uint8_t action = 0;  // ObjectDataAction
};

// Sprites: the header and the position.
struct EffectDataMessage {
    ObjectDataHeader header;
    Vec3 position{};
};

// Missiles: the header, the target (0 for none), the position and the velocity in units/s.
struct MissileDataMessage {
    ObjectDataHeader header;
    uint64_t target = 0;
    Vec3 position{};
    Vec3 velocity{};
};

using EffectDataBytes = std::array<uint8_t, kEffectDataSize>;
using MissileDataBytes = std::array<uint8_t, kMissileDataSize>;

// The header's three bytes after the action are always zero.
EffectDataBytes EncodeEffectData(const EffectDataMessage& message);
MissileDataBytes EncodeMissileData(const MissileDataMessage& message);

// Reading a peer's record: the size must hold the form (more is ignored) and every position
// and velocity must be finite.
enum class RecordCheck { kOk, kShort, kNotFinite };
RecordCheck DecodeEffectData(const uint8_t* bytes, uint32_t size, EffectDataMessage& out);
RecordCheck DecodeMissileData(const uint8_t* bytes, uint32_t size, MissileDataMessage& out);
