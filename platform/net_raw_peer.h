#pragma once

// A bare ENet peer that speaks to a session on the loopback address with whatever bytes it is
// given, for the tests: malformed messages, and a peer that vanishes without a word.

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/net_wire.h"

namespace platform {

class NetRawPeer {
  public:
    // Connected to 127.0.0.1:port, or null when that takes longer than timeoutMs.
    static std::unique_ptr<NetRawPeer> Connect(uint16_t port, uint32_t timeoutMs);
    ~NetRawPeer();
    NetRawPeer(const NetRawPeer&) = delete;
    NetRawPeer& operator=(const NetRawPeer&) = delete;

    void Send(const std::vector<uint8_t>& bytes, uint8_t channel, bool reliable);
    void Send(const WireMessage& message) { Send(EncodeWire(message), 0, true); }
    // Services the link for ms milliseconds and returns what arrived.
    std::vector<std::vector<uint8_t>> Pump(uint32_t ms);
    // Services until a message of the kind arrives (decoded into out) or ms pass.
    bool Await(WireKind kind, uint32_t ms, WireMessage& out);
    // Forgets the link without telling the session.
    void Vanish();
    // False once the session has hung up (seen while pumping) or the link was forgotten.
    bool Connected() const;

    struct Link;

  private:
    explicit NetRawPeer(std::unique_ptr<Link> link);
    std::unique_ptr<Link> link_;
};

// One valid message of every kind, as a session would send it.
std::vector<WireMessage> SampleWireMessages();

}  // namespace platform
