/*
 * Checks that network messages survive encoding and decoding unchanged and that damaged buffers
 * are refused. The wire tests encode a message from SampleWireMessages with EncodeWire, damage the
 * bytes where the test calls for it, and hand them to DecodeWire. The damage is written at fixed
 * offsets, so a change to the wire layout must be carried over to those cases by hand. System
 * messages get the same round trip and truncation through EncodeSystemMessage and
 * ReadNetSystemMessage.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

#include "platform/net_raw_peer.h"
#include "platform/net_wire.h"

namespace platform {
namespace {

TEST(NetWire, EveryKindRoundTripsAndEveryPrefixOrExtensionFails) {
    for (const WireMessage& m : SampleWireMessages()) {
        std::vector<uint8_t> bytes = EncodeWire(m);
        WireMessage back;
        ASSERT_TRUE(DecodeWire(bytes.data(), bytes.size(), back)) << int(m.kind);
        EXPECT_TRUE(back == m) << int(m.kind);
        // The loop starts at 0, so an empty buffer is tried along with the other prefixes shorter
        // than the message.
        for (size_t n = 0; n < bytes.size(); ++n) {
            EXPECT_FALSE(DecodeWire(bytes.data(), n, back)) << int(m.kind) << " cut at " << n;
        }
        // The decoder must use up the buffer exactly, so even a single zero byte after a valid
        // message is an error.
        bytes.push_back(0);
        EXPECT_FALSE(DecodeWire(bytes.data(), bytes.size(), back)) << int(m.kind);
    }
}

// Returns the first sample of the kind, or a default message if there is none. A kind named in a
// damage case needs a sample long enough for the offsets that case writes to.
WireMessage Sample(WireKind kind) {
    for (const WireMessage& m : SampleWireMessages()) {
        if (m.kind == kind) return m;
    }
    return {};
}

// Writes the low byte first: 99 becomes 63 00 00 00 in hex. The caller must keep at + 3 inside the
// buffer, since nothing here checks it.
void PutU32(std::vector<uint8_t>& bytes, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Copies the float as it lies in memory, so unlike PutU32 the result follows the byte order of the
// host.
void PutFloat(std::vector<uint8_t>& bytes, size_t at, float f) {
    std::memcpy(bytes.data() + at, &f, 4);
}

TEST(NetWire, FieldsOutOfRangeAreRefused) {
    struct Case {
        const char* what;
        WireKind kind;
        // Changes a valid encoding in place and may also change its length.
        std::function<void(std::vector<uint8_t>&)> spoil;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Offsets: kind byte, then the fields in order (player data follows its u32 size).
    const Case cases[] = {
        {"unknown kind", WireKind::kJoin, [](auto& b) { b[0] = 0; }},
        {"kind past the last", WireKind::kJoin, [](auto& b) { b[0] = 13; }},
        {"join without magic", WireKind::kJoin, [](auto& b) { b[1] ^= 1; }},
        {"player id 0", WireKind::kPlayerData, [](auto& b) { PutU32(b, 1, 0); }},
        {"player id all ones", WireKind::kPlayerDestroyed,
         [](auto& b) { PutU32(b, 1, 0xFFFFFFFF); }},
        {"data of 99 bytes", WireKind::kPlayerData, [](auto& b) { PutU32(b, 5, 99); }},
        {"data of 101 bytes", WireKind::kPlayerData, [](auto& b) { PutU32(b, 5, 101); }},
        {"NaN in the matrix", WireKind::kPlayerData, [&](auto& b) { PutFloat(b, 9 + 8, nan); }},
        {"infinite radius", WireKind::kPlayerData, [&](auto& b) { PutFloat(b, 9 + 96, inf); }},
        {"short name not ended", WireKind::kCreateRequest,
         [](auto& b) { b.assign(b.begin(), b.begin() + 8); }},
        {"message of 0 bytes", WireKind::kGameMessage, [](auto& b) { PutU32(b, 9, 0); }},
        {"message longer than sent", WireKind::kGameMessage, [](auto& b) { PutU32(b, 9, 29); }},
        {"message over the limit", WireKind::kGameMessage,
         [](auto& b) {
             // The stated size and the body grow together, so the limit is what refuses the
             // message and not a size that disagrees with the bytes. The body starts at 13, after
             // the size field at 9 to 12.
             PutU32(b, 9, kNetMaxMessageSize + 1);
             b.resize(13 + kNetMaxMessageSize + 1);
         }},
        {"created with owner 0", WireKind::kPlayerCreated, [](auto& b) { PutU32(b, 5, 0); }},
        {"session of 17 players", WireKind::kWelcome, [](auto& b) { PutU32(b, 17, 17); }},
        {"session of 0 players", WireKind::kEnumReply, [](auto& b) { PutU32(b, 9, 0); }},
        {"33 members", WireKind::kMembers, [](auto& b) { b[1] = 33; }},
        {"two members of one id", WireKind::kMembers, [](auto& b) { PutU32(b, 12, 2); }},
        {"member id 0", WireKind::kMembers, [](auto& b) { PutU32(b, 2, 0); }},
        {"refusal that is success", WireKind::kRefuse, [](auto& b) { PutU32(b, 1, DP_OK); }},
    };
    for (const Case& c : cases) {
        // Each case damages a fresh encoding, so a refusal comes from that case alone.
        std::vector<uint8_t> bytes = EncodeWire(Sample(c.kind));
        c.spoil(bytes);
        WireMessage out;
        EXPECT_FALSE(DecodeWire(bytes.data(), bytes.size(), out)) << c.what;
    }
}

TEST(NetWire, NamesLongerThanTheLimitAreRefused) {
    WireMessage m = Sample(WireKind::kCreateRequest);
    // A name of exactly the limit must still pass; the insertion below then takes it one byte
    // over.
    m.shortName.assign(kNetMaxNameLength, 'x');
    std::vector<uint8_t> bytes = EncodeWire(m);
    WireMessage out;
    ASSERT_TRUE(DecodeWire(bytes.data(), bytes.size(), out));
    EXPECT_EQ(out.shortName, m.shortName);
    // One byte more before the terminator.
    bytes.insert(bytes.begin() + 5, 'x');
    EXPECT_FALSE(DecodeWire(bytes.data(), bytes.size(), out));
}

TEST(NetWire, SystemMessagesReadBackAndRefuseDamage) {
    NetSystemMessage created;
    created.kind = kNetSysCreatePlayer;
    created.playerType = kNetPlayerTypePlayer;
    created.player = 0x123;
    created.data.assign(kNetPlayerDataSize, 7);
    created.shortName = "ego";
    created.longName = "long";
    NetSystemMessage destroyed;
    destroyed.kind = kNetSysDestroyPlayer;
    destroyed.playerType = kNetPlayerTypePlayer;
    destroyed.player = 0x123;
    // The list holds copies, so created itself stays free to serve as the output of the last
    // check.
    for (const NetSystemMessage& m : {created, destroyed}) {
        std::vector<uint8_t> bytes = EncodeSystemMessage(m);
        NetSystemMessage back;
        ASSERT_TRUE(ReadNetSystemMessage(bytes.data(), uint32_t(bytes.size()), back));
        EXPECT_EQ(back.kind, m.kind);
        EXPECT_EQ(back.player, m.player);
        EXPECT_EQ(back.data, m.data);
        EXPECT_EQ(back.shortName, m.shortName);
        EXPECT_EQ(back.longName, m.longName);
        for (uint32_t n = 0; n < bytes.size(); ++n) {
            EXPECT_FALSE(ReadNetSystemMessage(bytes.data(), n, back)) << n;
        }
    }
    // A null buffer must be refused even when the size claims 12 bytes.
    EXPECT_FALSE(ReadNetSystemMessage(nullptr, 12, created));
}

}  // namespace
}  // namespace platform
