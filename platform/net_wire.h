#pragma once

// The messages sessions exchange, as little-endian fixed-width fields behind a kind byte, and
// their strict decoder: every length, count, terminator and id is checked, and trailing bytes
// fail the decode.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/net_session.h"

namespace platform {

inline constexpr uint32_t kWireMagic = 0x314B4D51;  // "QMK1"
inline constexpr size_t kWireMaxMembers = 32;
inline constexpr size_t kWireMaxDatagram = kNetMaxMessageSize + 64;

enum class WireKind : uint8_t {
    kJoin = 1,         // peer asks to join: magic, instance, listen port, earlier member id
    kWelcome,          // host accepts: member id, host member id, next player id, session
    kRefuse,           // host refuses a join: result
    kMembers,          // host lists the other members in joining order
    kCreateRequest,    // peer asks for a player: request, names, data
    kPlayerCreated,    // host announces a player: id, owner, request, names, data
    kPlayerRefused,    // host refuses a player: request, result
    kPlayerDestroyed,  // a player ends: id
    kPlayerData,       // a player's data: id, data
    kGameMessage,      // from, to, payload
    kEnumQuery,        // magic, application
    kEnumReply,        // magic, session, session port
};

struct WireMember {
    uint32_t id = 0;
    uint32_t address = 0;  // IPv4 in network order, as the host saw it
    uint16_t port = 0;
    friend bool operator==(const WireMember&, const WireMember&) = default;
};

// One decoded message; each kind uses the fields its comment above names.
struct WireMessage {
    WireKind kind = WireKind::kJoin;
    uint32_t id = 0;       // player, member or request id
    uint32_t other = 0;    // owner, host member, result or receiver
    uint32_t request = 0;  // request id, next player id
    uint16_t port = 0;
    NetSessionDesc session;
    std::string shortName;
    std::string longName;
    std::vector<uint8_t> data;
    std::vector<WireMember> members;
    friend bool operator==(const WireMessage&, const WireMessage&);
};

std::vector<uint8_t> EncodeWire(const WireMessage& message);
bool DecodeWire(const uint8_t* bytes, size_t size, WireMessage& out);

// True for a valid player id.
inline bool ValidPlayerId(uint32_t id) {
    return id != 0 && id != kNetInvalidPlayer;
}

// Exactly 100 bytes whose float fields (matrix, velocities, radius) are all finite.
bool ValidPlayerData(const uint8_t* data, size_t size);

std::vector<uint8_t> EncodeSystemMessage(const NetSystemMessage& message);

}  // namespace platform
