/*
 * Turns effect and missile messages into fixed-size byte records and back. Encoding and decoding
 * walk a pointer through the fields in the same order, header first, so a change to one side must
 * be made to the other. A missile record holds 16 header bytes, 8 of target and 24 of vectors.
 */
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

void GetHeader(const uint8_t*& in, ObjectDataHeader& header) {
    // The cast keeps the low 16 bits, where PutHeader merged the type id with the message tag.
    header.typeId = uint16_t(Get32(in));
    header.senderTime = Get32(in);
    header.objectId = Get32(in);
    header.action = *in;
    in += 4;
}

bool GetVector(const uint8_t*& in, Vec3& v) {
    float values[3];
    if (!GetFloats(in, values, 3)) return false;
    v = {values[0], values[1], values[2]};
    return true;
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

RecordCheck DecodeEffectData(const uint8_t* bytes, uint32_t size, EffectDataMessage& out) {
    if (size < kEffectDataSize) return RecordCheck::kShort;
    const uint8_t* in = bytes;
    GetHeader(in, out.header);
    return GetVector(in, out.position) ? RecordCheck::kOk : RecordCheck::kNotFinite;
}

// On kNotFinite the header and target are already written, so out is usable only after kOk. Bytes
// past the record are ignored.
RecordCheck DecodeMissileData(const uint8_t* bytes, uint32_t size, MissileDataMessage& out) {
    if (size < kMissileDataSize) return RecordCheck::kShort;
    const uint8_t* in = bytes;
    GetHeader(in, out.header);
    // Read in its own statement because C++ does not fix the order in which the operands of | are
    // evaluated.
    const uint32_t low = Get32(in);
    out.target = low | uint64_t(Get32(in)) << 32;
    if (!GetVector(in, out.position) || !GetVector(in, out.velocity)) {
        return RecordCheck::kNotFinite;
    }
    return RecordCheck::kOk;
}
