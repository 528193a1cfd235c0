/*
 * Drives one ENet connection by hand and without a thread, so packets and events move only while a
 * caller is inside one of the methods. Connect builds the host and peer and waits out the
 * handshake, Send queues and flushes, Pump gathers what arrives until its time is up, and Await
 * runs short pumps and decodes the results until the wanted kind turns up. They share one Link,
 * where a null peer means the connection is gone. SampleWireMessages stands apart and builds a
 * fixed list of filled-in messages.
 */
#include "platform/net_raw_peer.h"

#include <enet/enet.h>

#include <chrono>
#include <cstring>

namespace platform {

// The peer lives inside the host's own array, so it must not be touched once the host is
// destroyed.
struct NetRawPeer::Link {
    ENetHost* host = nullptr;
    ENetPeer* peer = nullptr;
};

namespace {

using Clock = std::chrono::steady_clock;

// A passed deadline gives 0 instead of a negative count that would wrap to a huge wait. The cast
// cuts fractions: 0.7 ms left also gives 0.
uint32_t Left(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? static_cast<uint32_t>(left.count()) : 0;
}

}  // namespace

NetRawPeer::NetRawPeer(std::unique_ptr<Link> link) : link_(std::move(link)) {}

NetRawPeer::~NetRawPeer() {
    if (link_->peer != nullptr) {
        // Sends the notice at once and waits for no answer. It needs the host's socket, so it
        // comes before the host is destroyed.
        enet_peer_disconnect_now(link_->peer, 0);
    }
    if (link_->host != nullptr) enet_host_destroy(link_->host);
}

std::unique_ptr<NetRawPeer> NetRawPeer::Connect(uint16_t port, uint32_t timeoutMs) {
    if (enet_initialize() != 0) return nullptr;
    auto link = std::make_unique<Link>();
    link->host = enet_host_create(nullptr, 1, 3, 0, 0);
    if (link->host == nullptr) return nullptr;
    // From here the destructor of raw cleans up the host on every early return.
    std::unique_ptr<NetRawPeer> raw(new NetRawPeer(std::move(link)));
    ENetAddress address{};
    enet_address_set_host_ip(&address, "127.0.0.1");
    address.port = port;
    raw->link_->peer = enet_host_connect(raw->link_->host, &address, 3, 0);
    if (raw->link_->peer == nullptr) return nullptr;
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    ENetEvent event;
    while (Left(deadline) > 0) {
        if (enet_host_service(raw->link_->host, &event, Left(deadline)) > 0) {
            if (event.type == ENET_EVENT_TYPE_CONNECT) return raw;
            if (event.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(event.packet);
            if (event.type == ENET_EVENT_TYPE_DISCONNECT) break;
        }
    }
    // Makes the destructor skip the disconnect and only destroy the host. A timeoutMs of 0 comes
    // straight here.
    raw->link_->peer = nullptr;
    return nullptr;
}

void NetRawPeer::Send(const std::vector<uint8_t>& bytes, uint8_t channel, bool reliable) {
    if (link_->peer == nullptr) return;
    ENetPacket* packet = enet_packet_create(bytes.empty() ? nullptr : bytes.data(), bytes.size(),
                                            reliable ? ENET_PACKET_FLAG_RELIABLE : 0);
    // ENet takes the packet over only when the send succeeds, so a refused one is freed here.
    if (packet != nullptr && enet_peer_send(link_->peer, channel, packet) != 0) {
        enet_packet_destroy(packet);
    }
    // Without the flush the packet would wait for the next Pump.
    enet_host_flush(link_->host);
}

std::vector<std::vector<uint8_t>> NetRawPeer::Pump(uint32_t ms) {
    std::vector<std::vector<uint8_t>> received;
    auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    ENetEvent event;
    // The body runs at least once, so an ms of 0 still collects what is waiting. The deadline is
    // looked at only when no event came for 1 ms.
    do {
        while (enet_host_service(link_->host, &event, 1) > 0) {
            if (event.type == ENET_EVENT_TYPE_RECEIVE) {
                received.emplace_back(event.packet->data,
                                      event.packet->data + event.packet->dataLength);
                enet_packet_destroy(event.packet);
            } else if (event.type == ENET_EVENT_TYPE_DISCONNECT) {
                link_->peer = nullptr;
            }
        }
    } while (Left(deadline) > 0);
    return received;
}

bool NetRawPeer::Await(WireKind kind, uint32_t ms, WireMessage& out) {
    auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    do {
        // A match ends the search and discards the rest of its batch. Other kinds are decoded into
        // out on the way, so out means something only when true is returned.
        for (const auto& bytes : Pump(5)) {
            if (DecodeWire(bytes.data(), bytes.size(), out) && out.kind == kind) return true;
        }
    } while (Left(deadline) > 0);
    return false;
}

void NetRawPeer::Vanish() {
    // The reset sends nothing, so the other side has to notice the silence by itself.
    if (link_->peer != nullptr) enet_peer_reset(link_->peer);
    link_->peer = nullptr;
}

bool NetRawPeer::Connected() const {
    return link_->peer != nullptr;
}

std::vector<WireMessage> SampleWireMessages() {
    std::vector<uint8_t> state(kNetPlayerDataSize, 0);
    const float radius = 15.0f;
    std::memcpy(state.data() + 96, &radius, 4);
    NetSessionDesc session;
    session.flags = kNetSessionMigrateHost | kNetSessionKeepAlive;
    session.maxPlayers = kNetMaxPlayers;
    session.currentPlayers = 2;
    session.instance.bytes[0] = 0x11;
    session.application.bytes[15] = 0x22;
    session.name = "Arena";

    std::vector<WireMessage> all;
    // Each reference must be filled in before the next add, as growing the vector can move the
    // elements.
    auto add = [&](WireKind kind) -> WireMessage& {
        all.emplace_back();
        all.back().kind = kind;
        return all.back();
    };
    WireMessage& join = add(WireKind::kJoin);
    join.session.instance = session.instance;
    join.port = 40001;
    join.id = 3;
    WireMessage& welcome = add(WireKind::kWelcome);
    welcome.id = 2;
    welcome.other = 1;
    welcome.request = 0x102;
    welcome.session = session;
    add(WireKind::kRefuse).other = DPERR_ACCESSDENIED;
    // The address is loopback in network order: the bytes 7F 00 00 01 read as a little-endian
    // integer.
    add(WireKind::kMembers).members = {{2, 0x0100007F, 40001}, {3, 0x0100007F, 40002}};
    WireMessage& request = add(WireKind::kCreateRequest);
    request.request = 7;
    request.shortName = "ego";
    request.longName = "the pilot";
    request.data = state;
    WireMessage& created = add(WireKind::kPlayerCreated);
    created.id = 0x101;
    created.other = 2;
    created.request = 7;
    created.shortName = "ego";
    created.longName = "";
    created.data = state;
    WireMessage& refused = add(WireKind::kPlayerRefused);
    refused.request = 8;
    refused.other = DPERR_CANTCREATEPLAYER;
    add(WireKind::kPlayerDestroyed).id = 0x101;
    WireMessage& data = add(WireKind::kPlayerData);
    data.id = 0x101;
    data.data = state;
    WireMessage& game = add(WireKind::kGameMessage);
    game.id = 0x101;
    game.other = kNetAllPlayers;
    game.data.assign(28, 0xA5);
    add(WireKind::kEnumQuery).session.application = session.application;
    WireMessage& reply = add(WireKind::kEnumReply);
    reply.session = session;
    reply.port = 40000;
    return all;
}

}  // namespace platform
