/*
 * Converts messages between structs and bytes, both the datagrams sessions exchange and the system
 * message buffers. Writer appends fields to a growing buffer, and Reader walks a borrowed one with
 * a cursor that is checked before each read. DecodeWire checks the size and the kind byte, hands
 * the rest to ReadBody, and succeeds only when every byte has been used. Nothing in the bytes
 * names a field, so EncodeWire and ReadBody must list the same fields in the same order for each
 * kind, as must EncodeSystemMessage and ReadNetSystemMessage.
 */
#include "platform/net_wire.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace platform {

namespace {

class Writer {
  public:
    void U8(uint8_t v) { bytes_.push_back(v); }
    // The low byte goes first whatever the host's byte order: 0x1234 is written as 34 12.
    void U16(uint16_t v) {
        for (int i = 0; i < 2; ++i)
            bytes_.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    void U32(uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes_.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    void Bytes(const uint8_t* data, size_t size) { bytes_.insert(bytes_.end(), data, data + size); }
    void Guid(const NetGuid& g) { Bytes(g.bytes.data(), g.bytes.size()); }
    // The encoder never writes what the decoder would refuse: overlong names are cut.
    void String(const std::string& s) {
        // The length stops at the first zero byte, not at s.size(). A zero inside the name would
        // otherwise end it early for the reader, and the remaining characters would be taken for
        // the next field.
        size_t n = std::min(std::strlen(s.c_str()), kNetMaxNameLength);
        Bytes(reinterpret_cast<const uint8_t*>(s.data()), n);
        U8(0);
    }
    // Moves the buffer out, so the writer is finished after this call.
    std::vector<uint8_t> Take() { return std::move(bytes_); }

  private:
    std::vector<uint8_t> bytes_;
};

// Keeps a pointer to the caller's bytes, which must outlive it. pos_ never passes size_, and a
// read that runs short returns false without moving pos_, so reads can be chained with && and stop
// at the first failure.
class Reader {
  public:
    Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool U8(uint8_t& v) {
        if (!Need(1)) return false;
        v = data_[pos_++];
        return true;
    }
    bool U16(uint16_t& v) {
        if (!Need(2)) return false;
        v = static_cast<uint16_t>(data_[pos_] | data_[pos_ + 1] << 8);
        pos_ += 2;
        return true;
    }
    bool U32(uint32_t& v) {
        if (!Need(4)) return false;
        v = 0;
        // The cast comes before the shift because a byte promoted to int would overflow the sign
        // bit at the top position, as 0x80 << 24 does.
        for (int i = 0; i < 4; ++i)
            v |= static_cast<uint32_t>(data_[pos_ + i]) << (8 * i);
        pos_ += 4;
        return true;
    }
    // The length is checked against the bytes left before assign, so a huge claimed length fails
    // instead of allocating memory.
    bool Bytes(std::vector<uint8_t>& out, size_t n) {
        if (!Need(n)) return false;
        out.assign(data_ + pos_, data_ + pos_ + n);
        pos_ += n;
        return true;
    }
    bool Guid(NetGuid& g) {
        if (!Need(g.bytes.size())) return false;
        std::memcpy(g.bytes.data(), data_ + pos_, g.bytes.size());
        pos_ += g.bytes.size();
        return true;
    }
    // A 0-terminated name of at most kNetMaxNameLength bytes.
    bool String(std::string& out) {
        // The extra byte is for the terminator: a name of exactly kNetMaxNameLength bytes passes,
        // and one byte more fails. At the end of the buffer the limit is 0, so nothing is found
        // and the read fails.
        size_t limit = std::min(size_ - pos_, kNetMaxNameLength + 1);
        const void* end = std::memchr(data_ + pos_, 0, limit);
        if (end == nullptr) return false;
        size_t n = static_cast<const uint8_t*>(end) - (data_ + pos_);
        out.assign(reinterpret_cast<const char*>(data_ + pos_), n);
        pos_ += n + 1;
        return true;
    }
    // The size prefix must match before any bytes are copied. When only the float check fails, out
    // has already been filled, so callers must go by the result.
    bool PlayerData(std::vector<uint8_t>& out) {
        uint32_t size = 0;
        return U32(size) && size == kNetPlayerDataSize && Bytes(out, size) &&
               ValidPlayerData(out.data(), out.size());
    }
    bool Done() const { return pos_ == size_; }

  private:
    // Compares by subtraction because pos_ + n could wrap for a large n; size_ - pos_ cannot, as
    // pos_ stays within size_.
    bool Need(size_t n) const { return size_ - pos_ >= n; }
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

void WritePlayerData(Writer& w, const std::vector<uint8_t>& data) {
    w.U32(static_cast<uint32_t>(data.size()));
    w.Bytes(data.data(), data.size());
}

// Leaves out the name, which callers write themselves: kWelcome puts it right after the session,
// while kEnumReply puts the port in between.
void WriteSession(Writer& w, const NetSessionDesc& s) {
    w.U32(s.flags);
    w.U32(s.maxPlayers);
    w.U32(s.currentPlayers);
    w.Guid(s.instance);
    w.Guid(s.application);
}

bool ReadSession(Reader& r, NetSessionDesc& s) {
    return r.U32(s.flags) && r.U32(s.maxPlayers) && r.U32(s.currentPlayers) && s.maxPlayers >= 1 &&
           s.maxPlayers <= kNetMaxPlayers && s.currentPlayers <= kNetMaxPlayers &&
           r.Guid(s.instance) && r.Guid(s.application);
}

// Keeps the order of the list and accepts an empty one. An id of 0 or a repeated id fails the
// whole message. The pairwise search stays cheap because 32 members need at most 496 comparisons.
bool ReadMembers(Reader& r, std::vector<WireMember>& members) {
    uint8_t count = 0;
    if (!r.U8(count) || count > kWireMaxMembers) return false;
    members.resize(count);
    for (size_t i = 0; i < count; ++i) {
        WireMember& m = members[i];
        if (!r.U32(m.id) || !r.U32(m.address) || !r.U16(m.port) || m.id == 0) return false;
        for (size_t j = 0; j < i; ++j) {
            if (members[j].id == m.id) return false;
        }
    }
    return true;
}

// Each && chain reads in wire order, and a range test may only follow the read that fills its
// field. On failure m keeps whatever was read so far.
bool ReadBody(Reader& r, WireMessage& m) {
    uint32_t magic = 0;
    switch (m.kind) {
        case WireKind::kJoin:
            return r.U32(magic) && magic == kWireMagic && r.Guid(m.session.instance) &&
                   r.U16(m.port) && r.U32(m.id);
        case WireKind::kWelcome:
            return r.U32(m.id) && r.U32(m.other) && r.U32(m.request) && m.id != 0 && m.other != 0 &&
                   ReadSession(r, m.session) && r.String(m.session.name);
        case WireKind::kRefuse:
            // A refusal must carry an error, so a success code here makes the message malformed.
            return r.U32(m.other) && m.other != DP_OK;
        case WireKind::kMembers:
            return ReadMembers(r, m.members);
        case WireKind::kCreateRequest:
            return r.U32(m.request) && r.String(m.shortName) && r.String(m.longName) &&
                   r.PlayerData(m.data);
        case WireKind::kPlayerCreated:
            return r.U32(m.id) && r.U32(m.other) && r.U32(m.request) && ValidPlayerId(m.id) &&
                   m.other != 0 && r.String(m.shortName) && r.String(m.longName) &&
                   r.PlayerData(m.data);
        case WireKind::kPlayerRefused:
            return r.U32(m.request) && r.U32(m.other) && m.other != DP_OK;
        case WireKind::kPlayerDestroyed:
            return r.U32(m.id) && ValidPlayerId(m.id);
        case WireKind::kPlayerData:
            return r.U32(m.id) && ValidPlayerId(m.id) && r.PlayerData(m.data);
        case WireKind::kGameMessage: {
            uint32_t size = 0;
            // An empty payload is refused. The fields before the payload take 13 bytes (kind,
            // sender, receiver and size), so the largest payload fits within the 64 bytes
            // kWireMaxDatagram allows on top of it.
            return r.U32(m.id) && r.U32(m.other) && ValidPlayerId(m.id) && r.U32(size) &&
                   size >= 1 && size <= kNetMaxMessageSize && r.Bytes(m.data, size);
        }
        case WireKind::kEnumQuery:
            return r.U32(magic) && magic == kWireMagic && r.Guid(m.session.application);
        case WireKind::kEnumReply:
            return r.U32(magic) && magic == kWireMagic && ReadSession(r, m.session) &&
                   r.U16(m.port) && m.port != 0 && r.String(m.session.name);
    }
    return false;
}

}  // namespace

// Compares every field whatever the kind. A decoded message therefore equals its source only if
// the source left the fields its kind does not send at their defaults.
bool operator==(const WireMessage& a, const WireMessage& b) {
    auto same = [](const NetSessionDesc& x, const NetSessionDesc& y) {
        return x.flags == y.flags && x.instance == y.instance && x.application == y.application &&
               x.maxPlayers == y.maxPlayers && x.currentPlayers == y.currentPlayers &&
               x.name == y.name;
    };
    return a.kind == b.kind && a.id == b.id && a.other == b.other && a.request == b.request &&
           a.port == b.port && same(a.session, b.session) && a.shortName == b.shortName &&
           a.longName == b.longName && a.data == b.data && a.members == b.members;
}

std::vector<uint8_t> EncodeWire(const WireMessage& m) {
    Writer w;
    w.U8(static_cast<uint8_t>(m.kind));
    switch (m.kind) {
        case WireKind::kJoin:
            w.U32(kWireMagic);
            w.Guid(m.session.instance);
            w.U16(m.port);
            w.U32(m.id);
            break;
        case WireKind::kWelcome:
            w.U32(m.id);
            w.U32(m.other);
            w.U32(m.request);
            WriteSession(w, m.session);
            w.String(m.session.name);
            break;
        case WireKind::kRefuse:
            w.U32(m.other);
            break;
        case WireKind::kMembers:
            // The count and the loop share one cap, so they agree: 40 members give a count of 32
            // and 32 entries.
            w.U8(static_cast<uint8_t>(std::min(m.members.size(), kWireMaxMembers)));
            for (size_t i = 0; i < m.members.size() && i < kWireMaxMembers; ++i) {
                w.U32(m.members[i].id);
                w.U32(m.members[i].address);
                w.U16(m.members[i].port);
            }
            break;
        case WireKind::kCreateRequest:
            w.U32(m.request);
            w.String(m.shortName);
            w.String(m.longName);
            WritePlayerData(w, m.data);
            break;
        case WireKind::kPlayerCreated:
            w.U32(m.id);
            w.U32(m.other);
            w.U32(m.request);
            w.String(m.shortName);
            w.String(m.longName);
            WritePlayerData(w, m.data);
            break;
        case WireKind::kPlayerRefused:
            w.U32(m.request);
            w.U32(m.other);
            break;
        case WireKind::kPlayerDestroyed:
            w.U32(m.id);
            break;
        case WireKind::kPlayerData:
            w.U32(m.id);
            WritePlayerData(w, m.data);
            break;
        case WireKind::kGameMessage:
            w.U32(m.id);
            w.U32(m.other);
            w.U32(static_cast<uint32_t>(m.data.size()));
            w.Bytes(m.data.data(), m.data.size());
            break;
        case WireKind::kEnumQuery:
            w.U32(kWireMagic);
            w.Guid(m.session.application);
            break;
        case WireKind::kEnumReply:
            w.U32(kWireMagic);
            WriteSession(w, m.session);
            w.U16(m.port);
            w.String(m.session.name);
            break;
    }
    return w.Take();
}

// A bad size or kind returns before out is touched; a later failure leaves it partly filled.
bool DecodeWire(const uint8_t* bytes, size_t size, WireMessage& out) {
    if (bytes == nullptr || size == 0 || size > kWireMaxDatagram) return false;
    Reader r(bytes, size);
    uint8_t kind = 0;
    // Cannot fail, since size is at least 1 here.
    r.U8(kind);
    // The range is tested before the cast to WireKind. A kind added after kEnumReply is refused
    // until this upper bound moves with it.
    if (kind < static_cast<uint8_t>(WireKind::kJoin) ||
        kind > static_cast<uint8_t>(WireKind::kEnumReply)) {
        return false;
    }
    // Clears values left from an earlier message, as ReadBody sets only the fields of one kind.
    out = WireMessage{};
    out.kind = static_cast<WireKind>(kind);
    return ReadBody(r, out) && r.Done();
}

// The first 8 bytes may hold anything. From there to byte 100 lie 23 floats, and one NaN or
// infinity among them fails the block. memcpy is used because data need not be aligned for float.
bool ValidPlayerData(const uint8_t* data, size_t size) {
    if (data == nullptr || size != kNetPlayerDataSize) return false;
    for (size_t offset = 8; offset < kNetPlayerDataSize; offset += 4) {
        float f;
        std::memcpy(&f, data + offset, 4);
        if (!std::isfinite(f)) return false;
    }
    return true;
}

// Three words are always written. Player data comes next for the create and set-data kinds, then
// the two names for create alone.
std::vector<uint8_t> EncodeSystemMessage(const NetSystemMessage& m) {
    Writer w;
    w.U32(m.kind);
    w.U32(m.playerType);
    w.U32(m.player);
    if (m.kind == kNetSysCreatePlayer || m.kind == kNetSysSetPlayerData) {
        WritePlayerData(w, m.data);
    }
    if (m.kind == kNetSysCreatePlayer) {
        w.String(m.shortName);
        w.String(m.longName);
    }
    return w.Take();
}

// Looser than the wire decoder: the data may have any length from 0 to kNetMaxMessageSize, its
// floats are not checked, and an unknown kind passes if it is exactly the three words long.
bool ReadNetSystemMessage(const void* buffer, uint32_t size, NetSystemMessage& out) {
    if (buffer == nullptr) return false;
    Reader r(static_cast<const uint8_t*>(buffer), size);
    out = NetSystemMessage{};
    if (!r.U32(out.kind) || !r.U32(out.playerType) || !r.U32(out.player)) return false;
    bool ok = true;
    if (out.kind == kNetSysCreatePlayer || out.kind == kNetSysSetPlayerData) {
        uint32_t n = 0;
        ok = r.U32(n) && n <= kNetMaxMessageSize && r.Bytes(out.data, n);
    }
    if (ok && out.kind == kNetSysCreatePlayer) {
        ok = r.String(out.shortName) && r.String(out.longName);
    }
    return ok && r.Done();
}

}  // namespace platform
