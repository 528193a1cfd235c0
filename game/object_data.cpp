#include "game/object_data.h"

#include "game/wire_bytes.h"

namespace {

// The padding is zeroed with the rest of the record by the callers' value-initialised arrays.
void PutHeader(uint8_t*& out, const ObjectDataHeader& header) {
    Put32(out, DPMSG_OBJECTDATA | header.typeId);
    Put32(out, header.senderTime);
    Put32(out, header.objectId);
    *out = header.action;
    out += 4;
}

void PutVector(uint8_t*& out, Vec3 v) {
    const float values[3] = {v.x, v.y, v.z};
    PutFloats(out, values, 3);
}

}  // namespace

EffectDataBytes EncodeEffectData(const EffectDataMessage& message) {
    EffectDataBytes bytes{};
    uint8_t* out = bytes.data();
    PutHeader(out, message.header);
    PutVector(out, message.position);
    return bytes;
}

MissileDataBytes EncodeMissileData(const MissileDataMessage& message) {
    MissileDataBytes bytes{};
    uint8_t* out = bytes.data();
    PutHeader(out, message.header);
    Put32(out, uint32_t(message.target));
    Put32(out, uint32_t(message.target >> 32));
    PutVector(out, message.position);
    PutVector(out, message.velocity);
    return bytes;
}
