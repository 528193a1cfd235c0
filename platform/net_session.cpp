// The session service on ENet as a host star: the host hands out ids, keeps the roster and every
// player's latest data, and relays; every member also listens so that it can become the host.

#include "platform/net_session.h"

#include <enet/enet.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <random>
#include <thread>

#include "platform/net_wire.h"

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

constexpr NetGuid kLanProvider = {{0x51, 0x4D, 0x4C, 0x41, 0x4E, 0x00, 0x00, 0x01, 0x8A, 0x3C, 0x51,
                                   0x75, 0x65, 0x6C, 0x6C, 0x01}};
constexpr NetGuid kLoopbackProvider = {{0x51, 0x4D, 0x4C, 0x4F, 0x4F, 0x50, 0x00, 0x01, 0x8A, 0x3C,
                                        0x51, 0x75, 0x65, 0x6C, 0x6C, 0x02}};

// ENet keeps order within a channel, so a lost control packet that is being resent does not hold
// up player data or unreliable game messages. Reliable game messages share the control channel,
// and the host reads a message's reliability back from its channel, so senders and FromPeer must
// agree on this mapping.
enum Channel : uint8_t { kControlChannel = 0, kDataChannel = 1, kGameChannel = 2, kChannels = 3 };
// Counts ENet links, not members: peers that have not asked to join yet and refused ones still
// closing take up slots too. It also caps the joins held back in earlyJoins.
constexpr size_t kPeerLimit = 40;
constexpr size_t kInboxLimit = 4096;
constexpr uint32_t kFirstPlayerId = 0x100;
// Calls from the game thread only queue packets; the network thread sends them on its next round,
// so this wait bounds the delay they usually see.
constexpr uint32_t kServiceWaitMs = 2;

bool ValidName(const std::string& s) {
    return s.size() <= kNetMaxNameLength && s.find('\0') == std::string::npos;
}

NetGuid RandomGuid() {
    std::random_device device;
    NetGuid g;
    for (auto& b : g.bytes)
        b = static_cast<uint8_t>(device());
    return g;
}

// Looks at the first byte in memory, which in network order is the first octet on any machine. The
// whole 127 block counts as loopback.
bool IsLoopbackAddress(uint32_t networkOrder) {
    return (reinterpret_cast<const uint8_t*>(&networkOrder)[0]) == 127;
}

struct Player {
    uint32_t id = 0;
    uint32_t member = 0;
    std::string shortName;
    std::string longName;
    std::vector<uint8_t> data;
};

// The address is in network order, as ENet keeps it. On the host a null peer marks a member that
// is expected back but has not returned yet.
struct Member {
    uint32_t id = 0;
    uint32_t address = 0;
    uint16_t port = 0;
    ENetPeer* peer = nullptr;  // host side only
};

struct Inbound {
    uint32_t from = 0;
    uint32_t to = 0;
    std::vector<uint8_t> bytes;
    uint32_t dataOf = 0;  // the player of a data-block system message, else 0
};

// Made by CreatePlayer, filled in by the network thread and erased by CreatePlayer. The default
// result is what the caller gets when nobody fills it in.
struct Request {
    bool done = false;
    NetResult result = DPERR_TIMEOUT;
    uint32_t id = 0;
};

// The address is where the reply came from, with the port replaced by the one the reply names.
struct Found {
    NetSessionDesc desc;
    ENetAddress address{};
};

// A host goes from kIdle to kHosting, a member from kIdle through kJoining to kClient. When the
// host goes, a member either takes over (kHosting) or passes through kRejoining back to kClient.
// kLost is the end of a session that could not go on, and Shutdown leads from any state to kIdle.
enum class State { kIdle, kJoining, kHosting, kClient, kRejoining, kLost };

// The member id is stored in the data pointer itself, so nothing is allocated. Ids start at 1,
// which leaves 0, a null pointer, for a peer that has not joined.
uint32_t MemberOf(ENetPeer* peer) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(peer->data));
}

}  // namespace

struct NetSession::Impl {
    NetConfig config;
    bool loopback = false;

    mutable std::mutex mutex;
    std::condition_variable changed;
    std::thread thread;
    std::atomic<bool> stop{false};

    // Everything below is guarded by the mutex.
    State state = State::kIdle;
    ENetHost* host = nullptr;
    ENetSocket listener = ENET_SOCKET_NULL;
    // Set only on a member. Handle compares each event's peer with it to tell the host from other
    // members that connect here.
    ENetPeer* hostPeer = nullptr;
    uint16_t port = 0;
    NetSessionDesc session;
    uint32_t selfMember = 0;
    uint32_t hostMember = 0;
    uint32_t nextMember = 1;
    // Members track this as well, from the welcome and from each player added, so that one that
    // takes over goes on numbering above the ids it has seen.
    uint32_t nextPlayer = kFirstPlayerId;
    uint32_t nextRequest = 1;
    NetResult joinResult = DPERR_TIMEOUT;
    bool joinDone = false;
    std::vector<Member> members;     // every member but the host, in joining order
    std::vector<uint32_t> awaiting;  // members expected back after this member took over
    Clock::time_point awaitDeadline;
    std::vector<std::pair<ENetPeer*, WireMessage>> earlyJoins;
    std::vector<std::pair<ENetPeer*, Clock::time_point>> unjoined;  // connected, no join yet
    bool resyncing = false;          // rejoined: the new host's roster is arriving
    std::vector<uint32_t> resynced;  // the players the new host announced so far
    std::map<uint32_t, Player> players;
    std::map<uint32_t, Request> requests;
    std::deque<Inbound> inbox;
    NetCounters counters;

    std::vector<Found> found;  // the last enumeration's sessions, game thread only

    // The thread uses this object and must be joined before its fields go; destroying a joinable
    // std::thread would also end the process.
    ~Impl() { Shutdown(); }

    // --- set-up and tear-down (game thread) ---

    NetResult StartHost(uint16_t bindPort) {
        ENetAddress address{};
        address.host = loopback ? htonl(INADDR_LOOPBACK) : ENET_HOST_ANY;
        address.port = bindPort;
        host = enet_host_create(&address, kPeerLimit, kChannels, 0, 0);
        if (host == nullptr) return DPERR_CANTCREATESESSION;
        // Both limits bound the memory a peer can make ENet hold: the size of one packet, and the
        // data waiting to be delivered, which is 64 full-sized ones.
        host->maximumPacketSize = kWireMaxDatagram;
        host->maximumWaitingData = 64 * kWireMaxDatagram;
        host->intercept = &Impl::Intercept;
        ENetAddress bound{};
        // With a bindPort of 0 the system picks the port, so the real one is read back. Joins and
        // enumeration replies carry it to others.
        enet_socket_get_address(host->socket, &bound);
        port = bound.port;
        return DP_OK;
    }

    // The host and the state must be set up first. Callers hold the mutex, so the first round of
    // Run stops at its lock until they have finished.
    void StartThread() {
        stop = false;
        thread = std::thread([this] { Run(); });
    }

    // The caller must not hold the mutex. The thread is joined before the lock is taken, because
    // Run needs the same mutex to finish its round. Calling this again, or on a session that never
    // opened, does no harm; the counters and the found sessions are kept.
    void Shutdown() {
        stop = true;
        if (thread.joinable()) thread.join();
        std::lock_guard lock(mutex);
        if (host != nullptr) {
            for (size_t i = 0; i < host->peerCount; ++i) {
                ENetPeer* peer = &host->peers[i];
                // Tells the other side at once, so that it does not have to wait for its
                // keep-alive to run out.
                if (peer->state != ENET_PEER_STATE_DISCONNECTED) enet_peer_disconnect_now(peer, 0);
            }
            enet_host_destroy(host);
            host = nullptr;
        }
        CloseListener();
        state = State::kIdle;
        hostPeer = nullptr;
        port = 0;
        members.clear();
        awaiting.clear();
        earlyJoins.clear();
        unjoined.clear();
        resyncing = false;
        resynced.clear();
        players.clear();
        requests.clear();
        inbox.clear();
        // Wakes a CreatePlayer that is still waiting; it finds its request gone and reports no
        // connection.
        changed.notify_all();
    }

    // Called when a session is created and when a member takes over. The reuse option has to be
    // set before the bind to take effect, and the socket must not block because it is read with
    // the mutex held.
    void OpenListener() {
        if (listener != ENET_SOCKET_NULL) return;
        listener = enet_socket_create(ENET_SOCKET_TYPE_DATAGRAM);
        if (listener == ENET_SOCKET_NULL) return;
        enet_socket_set_option(listener, ENET_SOCKOPT_REUSEADDR, 1);
        enet_socket_set_option(listener, ENET_SOCKOPT_NONBLOCK, 1);
        ENetAddress address{};
        address.host = ENET_HOST_ANY;
        address.port = config.enumerationPort;
        // Without the fixed port the session is still found through the host list.
        if (enet_socket_bind(listener, &address) != 0) CloseListener();
    }

    void CloseListener() {
        if (listener != ENET_SOCKET_NULL) enet_socket_destroy(listener);
        listener = ENET_SOCKET_NULL;
    }

    // --- the network thread ---

    static thread_local Impl* servicing;

    void Run() {
        const auto keepAlive = std::chrono::milliseconds(config.timings.keepAliveMs);
        auto serviced = Clock::now();
        while (!stop) {
            enet_uint32 condition = ENET_SOCKET_WAIT_RECEIVE;
            // Waits without the mutex, so the game thread can get in between rounds. The host
            // pointer is stable here, as Shutdown joins this thread before destroying the host.
            enet_socket_wait(host->socket, &condition, kServiceWaitMs);
            std::lock_guard lock(mutex);
            // ENet's intercept callback has no user pointer, so this carries the object to it.
            // Being thread-local, it keeps several sessions in one process apart.
            servicing = this;
            // Not serviced for most of a keep-alive (the process was stopped): the host may have
            // dropped this member meanwhile, as its last acknowledgement can be a tenth of the
            // keep-alive older than the silence. Ending here rather than later keeps a member
            // that was next in line from hosting a session of its own.
            const auto now = Clock::now();
            const bool member = state == State::kClient || state == State::kRejoining;
            // With a keep-alive of 1000 ms the limit is 800 ms. The test comes before the events
            // are read, because a waiting disconnection would otherwise start the search for a new
            // host.
            if (member && now - serviced >= keepAlive * 4 / 5) LoseSession();
            serviced = now;
            ENetEvent event;
            // The zero time-out drains what is there without blocking while the mutex is held.
            while (host != nullptr && enet_host_service(host, &event, 0) > 0)
                Handle(event);
            PollListener();
            // Runs after the events, so that acknowledgements already in the socket count before a
            // peer is judged silent.
            CheckSilent(keepAlive);
            CheckAwaiting();
            CheckUnjoined();
            // Sends what the handlers and checks above have queued in this round.
            enet_host_flush(host);
            // ENet's totals are 32 bits wide, so they are moved into the counters and set back to
            // zero before they can wrap.
            counters.bytesSent += host->totalSentData;
            counters.bytesReceived += host->totalReceivedData;
            host->totalSentData = 0;
            host->totalReceivedData = 0;
            servicing = nullptr;
        }
    }

    // ENet's own time-out waits for its doubling resends and ends a dead link up to twice the
    // keep-alive late. A live peer acknowledges the pings sent every tenth of the keep-alive,
    // so one that has answered nothing for a whole keep-alive is gone.
    void CheckSilent(std::chrono::milliseconds keepAlive) {
        for (size_t i = 0; host != nullptr && i < host->peerCount; ++i) {
            ENetPeer* peer = &host->peers[i];
            // The signed difference survives the wrap of the 32-bit clock: a service time of 5 and
            // a last receive time of 0xFFFFFFFB give 10 ms.
            const auto silent = static_cast<int32_t>(host->serviceTime - peer->lastReceiveTime);
            if (peer->state != ENET_PEER_STATE_CONNECTED || silent < keepAlive.count()) continue;
            // A reset raises no event, so the loss is handled by hand. The peer still counts as
            // connected meanwhile, so a new link opened by TryCandidate gets another slot and the
            // reset below hits only the old one.
            Disconnected(peer);
            enet_peer_reset(peer);
        }
    }

    // Enumeration queries share the session's socket with ENet; ENet's own datagrams never
    // begin with the query's kind byte (their first byte holds flags and a small peer id).
    static int Intercept(ENetHost* h, ENetEvent*) {
        Impl* self = servicing;
        // Returning 0 leaves the datagram to ENet; returning 1 marks it as used up, so ENet does
        // not parse it.
        if (self == nullptr || h->receivedDataLength == 0 ||
            h->receivedData[0] != static_cast<uint8_t>(WireKind::kEnumQuery)) {
            return 0;
        }
        self->AnswerQuery(h->socket, h->receivedAddress, h->receivedData, h->receivedDataLength);
        return 1;
    }

    // Takes at most 16 queries a round, so that a burst cannot hold the mutex for long; the rest
    // wait in the socket. Answers leave through the session's own socket, not through the
    // listener.
    void PollListener() {
        if (listener == ENET_SOCKET_NULL) return;
        for (int i = 0; i < 16; ++i) {
            uint8_t bytes[512];
            ENetBuffer buffer{bytes, sizeof bytes};
            ENetAddress from{};
            int n = enet_socket_receive(listener, &from, &buffer, 1);
            if (n <= 0) return;
            AnswerQuery(host->socket, from, bytes, static_cast<size_t>(n));
        }
    }

    void AnswerQuery(ENetSocket socket, const ENetAddress& from, const uint8_t* bytes,
                     size_t size) {
        WireMessage query;
        if (!DecodeWire(bytes, size, query) || query.kind != WireKind::kEnumQuery) {
            ++counters.dropped;
            return;
        }
        // A valid query for another application, or one that reaches a member that is not the
        // host, gets silence and is not counted as dropped.
        if (state != State::kHosting || !(query.session.application == session.application)) {
            return;
        }
        // The listener is bound to all interfaces even for the loopback provider, so queries from
        // other machines are filtered out here.
        if (loopback && !IsLoopbackAddress(from.host)) return;
        WireMessage reply;
        reply.kind = WireKind::kEnumReply;
        reply.session = session;
        // The stored description does not follow the roster, so the count is filled in for each
        // reply.
        reply.session.currentPlayers = static_cast<uint32_t>(players.size());
        reply.port = port;
        std::vector<uint8_t> out = EncodeWire(reply);
        ENetBuffer buffer{out.data(), out.size()};
        enet_socket_send(socket, &from, &buffer, 1);
    }

    void Handle(const ENetEvent& event) {
        switch (event.type) {
            case ENET_EVENT_TYPE_CONNECT:
                SetTimeouts(event.peer);
                // The connecting side has heard nothing acknowledged yet: its silence counts
                // from here.
                event.peer->lastReceiveTime = host->serviceTime;
                if (event.peer == hostPeer) {
                    SendJoin();
                } else {
                    unjoined.emplace_back(event.peer, Clock::now());
                }
                break;
            case ENET_EVENT_TYPE_RECEIVE: {
                WireMessage message;
                bool ok = DecodeWire(event.packet->data, event.packet->dataLength, message);
                enet_packet_destroy(event.packet);
                if (!ok) {
                    ++counters.dropped;
                } else if (event.peer == hostPeer) {
                    FromHost(message);
                } else {
                    // The packet is already freed, so its channel says whether it was sent
                    // reliably. Route passes it on in the same way.
                    FromPeer(event.peer, message, event.channelID == kControlChannel);
                }
                break;
            }
            case ENET_EVENT_TYPE_DISCONNECT:
                Disconnected(event.peer);
                break;
            case ENET_EVENT_TYPE_NONE:
                break;
        }
    }

    // Equal minimum and maximum leave ENet a single limit. A keep-alive of 5000 ms gives a ping
    // every 500 ms; one of 50 ms is raised to 100, and its ping interval from 10 to 20.
    void SetTimeouts(ENetPeer* peer) {
        uint32_t keepAlive = std::max<uint32_t>(config.timings.keepAliveMs, 100);
        enet_peer_timeout(peer, 32, keepAlive, keepAlive);
        enet_peer_ping_interval(peer, std::max<uint32_t>(keepAlive / 10, 20));
    }

    // A null peer is skipped without an error, which lets Broadcast run over members that are
    // still expected back. The packet is only queued, and it is freed here when ENet refuses it.
    void Send(ENetPeer* peer, Channel channel, const WireMessage& message, bool reliable) {
        if (peer == nullptr) return;
        std::vector<uint8_t> bytes = EncodeWire(message);
        ENetPacket* packet = enet_packet_create(bytes.data(), bytes.size(),
                                                reliable ? ENET_PACKET_FLAG_RELIABLE : 0);
        if (packet != nullptr && enet_peer_send(peer, channel, packet) != 0) {
            enet_packet_destroy(packet);
        }
    }

    // Host: to every member but one.
    void Broadcast(Channel channel, const WireMessage& message, bool reliable,
                   uint32_t exceptMember = 0) {
        for (const Member& m : members) {
            // No member has id 0, so the default leaves nobody out.
            if (m.id != exceptMember) Send(m.peer, channel, message, reliable);
        }
    }

    // The result points into the vector and is valid only until members changes.
    Member* FindMember(uint32_t id) {
        auto it = std::find_if(members.begin(), members.end(),
                               [id](const Member& m) { return m.id == id; });
        return it == members.end() ? nullptr : &*it;
    }

    // --- the receive queue ---

    uint32_t LocalPlayerOtherThan(uint32_t player) const {
        // The map is ordered, so this finds the lowest local id. Passing 0 excludes no one, and a
        // result of 0 means there is no such player.
        for (const auto& [id, p] : players) {
            if (p.member == selfMember && id != player) return id;
        }
        return 0;
    }

    // A full queue refuses game messages only: the system messages always go in, and a data
    // block then takes the place of its player's older one still queued.
    void Deliver(uint32_t from, uint32_t to, std::vector<uint8_t> bytes, uint32_t dataOf = 0) {
        if (inbox.size() >= kInboxLimit) {
            if (from != kNetSystemSender) {
                ++counters.dropped;
                return;
            }
            if (dataOf != 0) {
                // The newer block takes over the older one's position, so it may be read before
                // messages that were queued between the two.
                auto older = std::find_if(inbox.begin(), inbox.end(), [dataOf](const Inbound& i) {
                    return i.dataOf == dataOf;
                });
                if (older != inbox.end()) {
                    older->bytes = std::move(bytes);
                    older->to = to;
                    return;
                }
            }
        }
        inbox.push_back({from, to, std::move(bytes), dataOf});
    }

    // The player is null for messages about the session itself. The receiver is the lowest local
    // player, or 0 while this member has none.
    void DeliverSystem(NetSystemKind kind, const Player* player) {
        NetSystemMessage m;
        m.kind = kind;
        if (player != nullptr) {
            m.playerType = kNetPlayerTypePlayer;
            m.player = player->id;
            m.data = player->data;
            m.shortName = player->shortName;
            m.longName = player->longName;
        }
        Deliver(kNetSystemSender, LocalPlayerOtherThan(0), EncodeSystemMessage(m),
                kind == kNetSysSetPlayerData ? m.player : 0);
    }

    // A game message for this member's players other than its sender.
    void DeliverGame(uint32_t from, uint32_t to, const std::vector<uint8_t>& data) {
        // A message to all becomes one delivery for this member, not one for each player. With
        // local players 0x100 and 0x101, a message from 0x100 to all goes to 0x101; if 0x100 is
        // alone, the receiver is 0 and nothing is queued.
        uint32_t receiver = to == kNetAllPlayers ? LocalPlayerOtherThan(from) : to;
        auto it = players.find(receiver);
        // Also drops a message to its own sender and one for another member's player, so callers
        // need not check where the receiver lives.
        if (receiver == from || it == players.end() || it->second.member != selfMember) return;
        Deliver(from, receiver, data);
    }

    // --- the roster ---

    void AddPlayer(const Player& p) {
        players[p.id] = p;
        // Adding player 0x105 makes the next id at least 0x106, whoever handed it out.
        nextPlayer = std::max(nextPlayer, p.id + 1);
        // Local players get no system message, since the caller of CreatePlayer learns of them
        // from its result.
        if (p.member != selfMember) DeliverSystem(kNetSysCreatePlayer, &p);
    }

    // An unknown id is ignored, so a removal that arrives twice is harmless. That happens
    // regularly: the host's broadcast also reaches the member that asked for it and has already
    // removed the player.
    void RemovePlayer(uint32_t id) {
        auto it = players.find(id);
        if (it == players.end()) return;
        // Taken out before the erase because the system message still needs the names and the
        // data.
        Player p = std::move(it->second);
        players.erase(it);
        if (p.member != selfMember) DeliverSystem(kNetSysDestroyPlayer, &p);
        if (state == State::kHosting) {
            WireMessage m;
            m.kind = WireKind::kPlayerDestroyed;
            m.id = id;
            Broadcast(kControlChannel, m, true);
        }
    }

    void RemovePlayersOf(uint32_t member) {
        // The ids are collected first, as RemovePlayer erases from the map being walked.
        std::vector<uint32_t> ids;
        for (const auto& [id, p] : players) {
            if (p.member == member) ids.push_back(id);
        }
        for (uint32_t id : ids)
            RemovePlayer(id);
    }

    // Request 0 marks a roster entry, since request numbers start at 1. The number goes to every
    // member, but only the one named in other looks it up.
    static WireMessage Created(const Player& p, uint32_t request) {
        WireMessage m;
        m.kind = WireKind::kPlayerCreated;
        m.id = p.id;
        m.other = p.member;
        m.request = request;
        m.shortName = p.shortName;
        m.longName = p.longName;
        m.data = p.data;
        return m;
    }

    // Host: a new player of a member; 0 when the session is full.
    uint32_t HostCreatePlayer(uint32_t member, uint32_t request, const std::string& shortName,
                              const std::string& longName, std::vector<uint8_t> data) {
        if (players.size() >= session.maxPlayers || !ValidPlayerId(nextPlayer)) {
            ++counters.refusedPlayers;
            return 0;
        }
        Player p{nextPlayer, member, shortName, longName, std::move(data)};
        AddPlayer(p);
        // The broadcast includes the member that asked and serves as its answer. AddPlayer has
        // already moved nextPlayer past this id.
        Broadcast(kControlChannel, Created(p, request), true);
        return p.id;
    }

    // The list carries addresses and joining order, which is all the survivors need to find the
    // next host. The host itself is not in it.
    void SendMembers() {
        WireMessage m;
        m.kind = WireKind::kMembers;
        for (const Member& member : members) {
            m.members.push_back({member.id, member.address, member.port});
        }
        Broadcast(kControlChannel, m, true);
    }

    // The member leaves the list first, so the removals and the new list are not sent to a link
    // that is gone.
    void LoseMember(uint32_t id) {
        members.erase(std::remove_if(members.begin(), members.end(),
                                     [id](const Member& m) { return m.id == id; }),
                      members.end());
        RemovePlayersOf(id);
        SendMembers();
    }

    // --- host side ---

    void Refuse(ENetPeer* peer, NetResult result) {
        WireMessage m;
        m.kind = WireKind::kRefuse;
        m.other = result;
        Send(peer, kControlChannel, m, true);
        // Closes the link only after the queued refusal has gone out, so the peer gets to read the
        // reason.
        enet_peer_disconnect_later(peer, 0);
    }

    // From here on FromPeer accepts the peer's messages as this member's. The welcome goes before
    // the roster because the receiver needs its own member id to tell its players from the others.
    void Welcome(ENetPeer* peer, uint32_t member) {
        peer->data = reinterpret_cast<void*>(static_cast<uintptr_t>(member));
        WireMessage m;
        m.kind = WireKind::kWelcome;
        m.id = member;
        m.other = selfMember;
        m.request = nextPlayer;
        m.session = session;
        m.session.currentPlayers = static_cast<uint32_t>(players.size());
        Send(peer, kControlChannel, m, true);
    }

    void SendRoster(ENetPeer* peer) {
        for (const auto& [pid, p] : players)
            Send(peer, kControlChannel, Created(p, 0), true);
    }

    void Join(ENetPeer* peer, const WireMessage& join) {
        // The peer has asked, so its time limit ends here whatever the answer turns out to be.
        std::erase_if(unjoined, [peer](const auto& u) { return u.first == peer; });
        if (state != State::kHosting) {
            // A member that found the host gone before this one did: answered once this one
            // takes over, which a lost session never does. One the host has dropped meanwhile
            // learns that its session is lost.
            if (join.id != 0 && state == State::kClient && FindMember(join.id) == nullptr) {
                Refuse(peer, DPERR_SESSIONLOST);
            } else if (join.id != 0 && state != State::kLost && earlyJoins.size() < kPeerLimit) {
                earlyJoins.emplace_back(peer, join);
            } else {
                Refuse(peer, DPERR_NOSESSIONS);
            }
            return;
        }
        // A join with a default instance accepts whatever session is hosted here; JoinAt sends
        // such a one.
        if (!(join.session.instance == NetGuid{}) && !(join.session.instance == session.instance)) {
            Refuse(peer, DPERR_NOSESSIONS);
            return;
        }
        if (join.id != 0) {
            auto it = std::find(awaiting.begin(), awaiting.end(), join.id);
            Member* member = FindMember(join.id);
            if (member == nullptr) {
                Refuse(peer, DPERR_SESSIONLOST);
                return;
            }
            // The member is known but not awaited, so it is already linked. Its id cannot be taken
            // a second time.
            if (it == awaiting.end()) {
                Refuse(peer, DPERR_ACCESSDENIED);
                return;
            }
            awaiting.erase(it);
            // The new address and port go out with the list below, so that a later change of host
            // finds this member.
            member->peer = peer;
            member->address = peer->address.host;
            member->port = join.port;
            Welcome(peer, join.id);
            // The whole roster: players may have come and gone while the member was away.
            SendRoster(peer);
            SendMembers();
            return;
        }
        // The host counts towards the member limit but is not in members, hence the + 1. A session
        // full of players admits no new member either.
        if (players.size() >= session.maxPlayers || members.size() + 1 >= kWireMaxMembers) {
            ++counters.refusedPlayers;
            Refuse(peer, DPERR_ACCESSDENIED);
            return;
        }
        uint32_t id = nextMember++;
        // Added before the list is sent, so that the newcomer finds itself in it; TryCandidate
        // depends on that.
        members.push_back({id, peer->address.host, join.port, peer});
        Welcome(peer, id);
        SendRoster(peer);
        SendMembers();
    }

    void FromPeer(ENetPeer* peer, const WireMessage& m, bool reliable) {
        uint32_t member = MemberOf(peer);
        // Until a peer has joined, a join is all that is accepted from it. A second join from a
        // member falls through and is counted as dropped.
        if (m.kind == WireKind::kJoin && member == 0) {
            Join(peer, m);
            return;
        }
        if (state != State::kHosting || member == 0 || FindMember(member) == nullptr) {
            ++counters.dropped;
            return;
        }
        // A member may act only for its own players; anything else ends in the dropped count.
        auto owned = [&](uint32_t id) {
            auto it = players.find(id);
            return it != players.end() && it->second.member == member;
        };
        switch (m.kind) {
            case WireKind::kCreateRequest:
                if (HostCreatePlayer(member, m.request, m.shortName, m.longName, m.data) == 0) {
                    WireMessage refused;
                    refused.kind = WireKind::kPlayerRefused;
                    refused.request = m.request;
                    refused.other = DPERR_CANTCREATEPLAYER;
                    // Only the member that asked hears of the refusal.
                    Send(peer, kControlChannel, refused, true);
                }
                return;
            case WireKind::kPlayerDestroyed:
                if (!owned(m.id)) break;
                RemovePlayer(m.id);
                return;
            case WireKind::kPlayerData:
                if (!owned(m.id)) break;
                players[m.id].data = m.data;
                // Sent unreliably, as a later block replaces this one. The sender is left out
                // because it already holds the data.
                Broadcast(kDataChannel, m, false, member);
                DeliverSystem(kNetSysSetPlayerData, &players[m.id]);
                return;
            case WireKind::kGameMessage:
                if (!owned(m.id) || !Routable(m.other)) break;
                Route(m, member, reliable);
                return;
            default:
                break;
        }
        ++counters.dropped;
    }

    bool Routable(uint32_t to) const { return to == kNetAllPlayers || players.count(to) != 0; }

    // Host: a game message on to every member that holds a receiver, and to this one.
    void Route(const WireMessage& m, uint32_t origin, bool reliable) {
        Channel channel = reliable ? kControlChannel : kGameChannel;
        if (m.other == kNetAllPlayers) {
            Broadcast(channel, m, reliable, origin);
        } else {
            // The caller has checked Routable. For an unknown id the index would add an empty
            // player to the roster.
            uint32_t owner = players[m.other].member;
            if (owner != origin && owner != selfMember) {
                if (Member* member = FindMember(owner)) Send(member->peer, channel, m, reliable);
            }
        }
        DeliverGame(m.id, m.other, m.data);
    }

    void Disconnected(ENetPeer* peer) {
        // ENet uses a peer's slot again for later connections, so no list may keep a pointer to
        // one that has gone.
        earlyJoins.erase(std::remove_if(earlyJoins.begin(), earlyJoins.end(),
                                        [peer](const auto& j) { return j.first == peer; }),
                         earlyJoins.end());
        std::erase_if(unjoined, [peer](const auto& u) { return u.first == peer; });
        if (peer == hostPeer) {
            // Cleared before HostGone, which may put the link to the next candidate here.
            hostPeer = nullptr;
            HostGone();
            return;
        }
        uint32_t member = MemberOf(peer);
        // The slot's next connection has to start out as not joined.
        peer->data = nullptr;
        if (state == State::kHosting && member != 0 && FindMember(member) != nullptr) {
            LoseMember(member);
        }
    }

    void CheckAwaiting() {
        if (state != State::kHosting || awaiting.empty() || Clock::now() < awaitDeadline) return;
        // Members still missing at the deadline are given up, and their players end for everyone.
        std::vector<uint32_t> gone = std::move(awaiting);
        awaiting.clear();
        for (uint32_t id : gone)
            LoseMember(id);
    }

    // A peer that connected but never asked to join gives its slot back.
    void CheckUnjoined() {
        const auto limit = std::chrono::milliseconds(config.timings.openMs);
        const auto now = Clock::now();
        std::erase_if(unjoined, [&](const auto& u) {
            if (now - u.second < limit) return false;
            ++counters.dropped;
            // This disconnect raises no event, so returning true is what takes the entry off the
            // list.
            enet_peer_disconnect_now(u.first, 0);
            return true;
        });
    }

    // --- member side ---

    void SendJoin() {
        WireMessage m;
        m.kind = WireKind::kJoin;
        m.session.instance = session.instance;
        m.port = port;
        // Id 0 asks for a new membership; a rejoining member names itself to get its old place
        // back. The port tells the host where the others can reach this member.
        m.id = state == State::kRejoining ? selfMember : 0;
        Send(hostPeer, kControlChannel, m, true);
    }

    void FromHost(const WireMessage& m) {
        switch (m.kind) {
            case WireKind::kWelcome:
                if (state == State::kJoining) {
                    selfMember = m.id;
                    hostMember = m.other;
                    // Keeps the higher of the two numbers, so that a session carried on from here
                    // does not hand out an id again.
                    nextPlayer = std::max(nextPlayer, m.request);
                    session = m.session;
                    state = State::kClient;
                    joinResult = DP_OK;
                    joinDone = true;
                    changed.notify_all();
                } else if (state == State::kRejoining && m.id == selfMember) {
                    hostMember = m.other;
                    state = State::kClient;
                    resyncing = true;
                    resynced.clear();
                    // The members that rejoin report the change of host to the game just as the
                    // new host does in TakeOver.
                    DeliverSystem(kNetSysHost, nullptr);
                } else {
                    break;
                }
                return;
            case WireKind::kRefuse:
                if (state == State::kJoining) {
                    joinResult = m.other;
                    joinDone = true;
                    changed.notify_all();
                } else if (state == State::kRejoining && m.other == DPERR_SESSIONLOST) {
                    // The new host no longer counts this member, so trying the next candidate
                    // would not help. Any other refusal only rules out this candidate.
                    LoseSession();
                } else if (state == State::kRejoining) {
                    NextCandidateGone();
                }
                return;
            case WireKind::kMembers:
                // The list replaces the old one whole, and the order it comes in decides who is
                // next to host.
                members.clear();
                for (const WireMember& w : m.members)
                    members.push_back({w.id, w.address, w.port});
                RefuseDroppedEarlyJoins();
                // The roster follows the welcome and comes before the list.
                if (resyncing) EndResync();
                return;
            case WireKind::kPlayerCreated: {
                // Noted before the check for known players, so that EndResync sees those that
                // survived as well as the new ones.
                if (resyncing) resynced.push_back(m.id);
                if (players.count(m.id) != 0) {
                    if (resyncing) return;
                    break;
                }
                if (m.other == selfMember) {
                    auto it = requests.find(m.request);
                    if (it == requests.end() || it->second.done) {
                        // Answered after the creation timed out: nobody here plays it.
                        WireMessage end;
                        end.kind = WireKind::kPlayerDestroyed;
                        end.id = m.id;
                        Send(hostPeer, kControlChannel, end, true);
                        return;
                    }
                    // The waiting CreatePlayer cannot go on before the mutex is released, so it
                    // returns with the player already in the roster.
                    it->second = {true, DP_OK, m.id};
                    changed.notify_all();
                }
                AddPlayer({m.id, m.other, m.shortName, m.longName, m.data});
                return;
            }
            case WireKind::kPlayerRefused: {
                auto it = requests.find(m.request);
                if (it == requests.end()) break;
                it->second = {true, m.other, 0};
                changed.notify_all();
                return;
            }
            case WireKind::kPlayerDestroyed:
                // This member's own players end only by its own word.
                if (Owns(m.id)) break;
                RemovePlayer(m.id);
                return;
            case WireKind::kPlayerData: {
                auto it = players.find(m.id);
                // This member sets its own players' data itself, so a block that comes back for
                // one of them is not applied.
                if (it == players.end() || it->second.member == selfMember) break;
                it->second.data = m.data;
                DeliverSystem(kNetSysSetPlayerData, &it->second);
                return;
            }
            case WireKind::kGameMessage: {
                auto it = players.find(m.id);
                if (it == players.end() || it->second.member == selfMember) break;
                DeliverGame(m.id, m.other, m.data);
                return;
            }
            default:
                break;
        }
        ++counters.dropped;
    }

    // A member waiting here for this one to take over that the host has dropped meanwhile.
    void RefuseDroppedEarlyJoins() {
        std::erase_if(earlyJoins, [this](const auto& early) {
            if (FindMember(early.second.id) != nullptr) return false;
            Refuse(early.first, DPERR_SESSIONLOST);
            return true;
        });
    }

    // The players that went while this member was away end here too.
    void EndResync() {
        resyncing = false;
        std::vector<uint32_t> gone;
        // If 0x101 and 0x102 are known players of others and the new host announced only 0x102,
        // then 0x101 is removed. Own players are left alone.
        for (const auto& [id, p] : players) {
            if (p.member != selfMember &&
                std::find(resynced.begin(), resynced.end(), id) == resynced.end()) {
                gone.push_back(id);
            }
        }
        resynced.clear();
        for (uint32_t id : gone)
            RemovePlayer(id);
    }

    void HostGone() {
        if (state == State::kJoining) {
            // A refusal is followed by the host's disconnection: its reason stands.
            if (!joinDone) joinResult = DPERR_NOCONNECTION;
            joinDone = true;
            changed.notify_all();
            return;
        }
        if (state == State::kRejoining) {
            NextCandidateGone();
            return;
        }
        if (state != State::kClient) return;
        // The host is not in members, so its players are removed here, before a successor is
        // looked for.
        RemovePlayersOf(hostMember);
        if ((session.flags & kNetSessionMigrateHost) == 0) {
            Lose();
            return;
        }
        TryCandidate();
    }

    void Lose() {
        state = State::kLost;
        DeliverSystem(kNetSysSessionLost, nullptr);
    }

    // A member the host has dropped (it was silent for a keep-alive: stopped, or starved of the
    // processor) has no place among the others: its session is over, with every other player.
    void LoseSession() {
        // Leaves at once and raises no event, so HostGone does not run and no new host is looked
        // for.
        if (hostPeer != nullptr) enet_peer_disconnect_now(hostPeer, 0);
        hostPeer = nullptr;
        members.clear();
        for (auto& [peer, join] : earlyJoins)
            Refuse(peer, DPERR_NOSESSIONS);
        earlyJoins.clear();
        std::vector<uint32_t> others;
        for (const auto& [id, p] : players) {
            if (p.member != selfMember) others.push_back(id);
        }
        // The state is not kHosting here, so nothing is broadcast. The game reads the end of each
        // player before the message that the session is lost.
        for (uint32_t id : others)
            RemovePlayer(id);
        Lose();
    }

    // The earliest-joined survivor becomes the host; the others join it again.
    void TryCandidate() {
        if (members.empty()) {
            Lose();
            return;
        }
        // Every survivor holds the list in the host's order, so they agree without a vote. With
        // host 1 gone and members 2, 3 and 4 left, 2 takes over and the others connect to it; if 2
        // cannot be reached, 3 is next.
        const Member& next = members.front();
        if (next.id == selfMember) {
            TakeOver();
            return;
        }
        ENetAddress address{next.address, next.port};
        hostPeer = enet_host_connect(host, &address, kChannels, 0);
        if (hostPeer == nullptr) {
            NextCandidateGone();
            return;
        }
        SetTimeouts(hostPeer);
        hostMember = next.id;
        state = State::kRejoining;
    }

    // Drops the first candidate along with its players and tries again. Each turn shortens members
    // by one, so the calls between this and TryCandidate come to an end, at the latest when the
    // list is empty and the session is lost.
    void NextCandidateGone() {
        if (hostPeer != nullptr) enet_peer_reset(hostPeer);
        hostPeer = nullptr;
        uint32_t gone = members.empty() ? 0 : members.front().id;
        if (!members.empty()) members.erase(members.begin());
        // Set back first, so that TryCandidate starts from the same state as after the first loss.
        state = State::kClient;
        RemovePlayersOf(gone);
        TryCandidate();
    }

    void TakeOver() {
        state = State::kHosting;
        hostMember = selfMember;
        // TryCandidate has checked that the first entry is this member; as the host it leaves the
        // list.
        members.erase(members.begin());
        awaiting.clear();
        for (Member& m : members) {
            m.peer = nullptr;
            awaiting.push_back(m.id);
            // If this is member 2 and members 3 and 5 are left, the next newcomer becomes 6.
            nextMember = std::max(nextMember, m.id + 1);
        }
        nextMember = std::max(nextMember, selfMember + 1);
        // The others notice the loss up to a keep-alive apart; give them two to come back.
        awaitDeadline = Clock::now() + std::chrono::milliseconds(2 * config.timings.keepAliveMs);
        OpenListener();
        DeliverSystem(kNetSysHost, nullptr);
        // Replayed last: Join needs the hosting state and the filled awaiting list, or it would
        // hold these members back again or deny them.
        auto early = std::move(earlyJoins);
        earlyJoins.clear();
        for (auto& [peer, join] : early)
            Join(peer, join);
    }

    // --- calls from the game thread, with the mutex held ---

    template <typename Done>
    bool Wait(std::unique_lock<std::mutex>& lock, Done done) {
        auto limit = std::chrono::milliseconds(config.timings.openMs);
        // The wait releases the mutex, without which the network thread could not bring the
        // answer. Waking early is harmless, as the condition is tested again.
        return changed.wait_for(lock, limit, done);
    }

    // Blocks until the host answers or openMs passes. Any failure after the host is created ends
    // in Shutdown, which leaves the session idle and ready for another try.
    NetResult JoinAddress(const ENetAddress& address, const NetGuid& instance) {
        NetResult r = StartHost(0);
        if (r != DP_OK) return r;
        std::unique_lock lock(mutex);
        session = NetSessionDesc{};
        session.instance = instance;
        hostPeer = enet_host_connect(host, &address, kChannels, 0);
        if (hostPeer == nullptr) {
            // Shutdown locks the same mutex, which cannot be locked twice by one thread.
            lock.unlock();
            Shutdown();
            return DPERR_NOCONNECTION;
        }
        SetTimeouts(hostPeer);
        state = State::kJoining;
        joinDone = false;
        joinResult = DPERR_TIMEOUT;
        StartThread();
        Wait(lock, [this] { return joinDone; });
        NetResult result = joinDone ? joinResult : DPERR_TIMEOUT;
        lock.unlock();
        if (result != DP_OK) Shutdown();
        return result;
    }

    NetResult CreateSession(const NetSessionDesc& desc, uint16_t bindPort) {
        if (!ValidName(desc.name)) return DPERR_INVALIDPARAMS;
        NetResult r = StartHost(bindPort);
        if (r != DP_OK) return r;
        std::lock_guard lock(mutex);
        session = desc;
        session.instance = RandomGuid();
        // A limit of 0 or one above the maximum becomes the maximum.
        if (session.maxPlayers == 0 || session.maxPlayers > kNetMaxPlayers) {
            session.maxPlayers = kNetMaxPlayers;
        }
        // The creator is member 1 and those who join are numbered from 2.
        selfMember = hostMember = 1;
        nextMember = 2;
        state = State::kHosting;
        OpenListener();
        StartThread();
        return DP_OK;
    }

    bool InSession() const { return state == State::kHosting || state == State::kClient; }

    bool Owns(uint32_t id) const {
        auto it = players.find(id);
        return it != players.end() && it->second.member == selfMember;
    }
};

thread_local NetSession::Impl* NetSession::Impl::servicing = nullptr;

namespace {

void InitialiseEnet() {
    // A static local is initialised once, even with several threads calling, so ENet is started
    // and its clean-up registered a single time.
    static const bool initialised = [] {
        if (enet_initialize() != 0) return false;
        std::atexit(enet_deinitialize);
        return true;
    }();
    (void)initialised;
}

// "address[:port]"; a name is looked up.
bool ParseAddress(const std::string& text, uint16_t defaultPort, ENetAddress& address) {
    std::string name = text;
    uint16_t port = defaultPort;
    size_t colon = text.rfind(':');
    if (colon != std::string::npos) {
        name = text.substr(0, colon);
        std::string digits = text.substr(colon + 1);
        // Five digits at most keep stoul within range. 99999 passes this test and is turned down
        // by the 65535 limit below; a missing port after the colon fails here.
        if (digits.empty() || digits.size() > 5 ||
            digits.find_first_not_of("0123456789") != std::string::npos) {
            return false;
        }
        unsigned long value = std::stoul(digits);
        if (value == 0 || value > 65535) return false;
        port = static_cast<uint16_t>(value);
    }
    // Looking up a name can block for as long as the resolver takes.
    if (name.empty() || enet_address_set_host(&address, name.c_str()) != 0) return false;
    address.port = port;
    return true;
}

}  // namespace

NetResult EnumerateNetProviders(std::vector<NetProvider>& out) {
    out.clear();
    out.push_back({"LAN UDP/IP connection", kLanProvider, 1, 0});
    out.push_back({"Loopback (this computer)", kLoopbackProvider, 1, 0});
    return DP_OK;
}

NetSession::NetSession(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
NetSession::~NetSession() = default;

NetResult NetSession::Create(const NetGuid& provider, const NetConfig& config,
                             std::unique_ptr<NetSession>& out) {
    if (!(provider == kLanProvider) && !(provider == kLoopbackProvider)) {
        return DPERR_UNAVAILABLE;
    }
    InitialiseEnet();
    auto impl = std::make_unique<Impl>();
    impl->config = config;
    impl->loopback = provider == kLoopbackProvider;
    // Without a configured address the query goes to the broadcast address that fits the provider,
    // which for loopback stays on this machine.
    if (impl->config.broadcastAddress.empty()) {
        impl->config.broadcastAddress = impl->loopback ? "127.255.255.255" : "255.255.255.255";
    }
    out.reset(new NetSession(std::move(impl)));
    return DP_OK;
}

NetResult NetSession::GetCaps(NetCaps& caps) const {
    caps.timeoutMs = impl_->config.timings.enumerateMs;
    caps.maxPlayers = kNetMaxPlayers;
    caps.maxMessageSize = kNetMaxMessageSize;
    return DP_OK;
}

// Uses a socket of its own, so it works without an open session. It listens for the whole time
// even when replies come early, and keeps the results for Open.
NetResult NetSession::EnumSessions(const NetGuid& application, uint32_t timeoutMs,
                                   std::vector<NetSessionDesc>& out) {
    out.clear();
    impl_->found.clear();
    ENetSocket socket = enet_socket_create(ENET_SOCKET_TYPE_DATAGRAM);
    if (socket == ENET_SOCKET_NULL) return DPERR_NOCONNECTION;
    enet_socket_set_option(socket, ENET_SOCKOPT_BROADCAST, 1);
    enet_socket_set_option(socket, ENET_SOCKOPT_NONBLOCK, 1);
    ENetAddress any{};
    // Port 0 lets the system choose; the replies come back to whatever it picked.
    enet_socket_bind(socket, &any);

    WireMessage query;
    query.kind = WireKind::kEnumQuery;
    query.session.application = application;
    std::vector<uint8_t> bytes = EncodeWire(query);
    ENetBuffer buffer{bytes.data(), bytes.size()};
    std::vector<std::string> targets = impl_->config.hosts;
    targets.insert(targets.begin(), impl_->config.broadcastAddress);
    for (const std::string& target : targets) {
        ENetAddress address{};
        // A target that cannot be parsed or looked up is skipped, and the others are still asked.
        if (ParseAddress(target, impl_->config.enumerationPort, address)) {
            enet_socket_send(socket, &address, &buffer, 1);
        }
    }

    auto deadline =
        Clock::now() +
        std::chrono::milliseconds(timeoutMs != 0 ? timeoutMs : impl_->config.timings.enumerateMs);
    std::vector<Found> found;
    for (auto now = Clock::now(); now < deadline; now = Clock::now()) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
        enet_uint32 condition = ENET_SOCKET_WAIT_RECEIVE;
        // The cast cuts fractions, so 0.4 ms left would give 0 and spin; the + 1 makes it a wait
        // of 1 ms.
        enet_socket_wait(socket, &condition, static_cast<enet_uint32>(left.count()) + 1);
        uint8_t reply[512];
        ENetBuffer in{reply, sizeof reply};
        ENetAddress from{};
        int n = enet_socket_receive(socket, &from, &in, 1);
        if (n <= 0) continue;
        WireMessage m;
        if (!DecodeWire(reply, static_cast<size_t>(n), m) || m.kind != WireKind::kEnumReply) {
            // The network thread writes the same counters, so this needs the lock even though
            // found does not.
            std::lock_guard lock(impl_->mutex);
            ++impl_->counters.dropped;
            continue;
        }
        // One session can answer both the broadcast and a query to a listed host; the first reply
        // is kept.
        bool seen = std::any_of(found.begin(), found.end(), [&](const Found& f) {
            return f.desc.instance == m.session.instance;
        });
        if (seen || !(m.session.application == application) ||
            m.session.currentPlayers >= m.session.maxPlayers) {
            continue;
        }
        // The reply's source is an address that can be reached from here, which the host could not
        // name itself; it does know its port.
        from.port = m.port;
        found.push_back({m.session, from});
    }
    enet_socket_destroy(socket);
    for (const Found& f : found)
        out.push_back(f.desc);
    impl_->found = std::move(found);
    return DP_OK;
}

NetResult NetSession::Open(const NetSessionDesc& desc, NetOpenMode mode) {
    {
        // The lock ends with this block because CreateSession and JoinAddress take it themselves.
        std::lock_guard lock(impl_->mutex);
        if (impl_->state != State::kIdle) return DPERR_ALREADYINITIALIZED;
    }
    if (mode == NetOpenMode::kCreate) return impl_->CreateSession(desc, impl_->config.sessionPort);
    // Only sessions from the last enumeration can be joined, and only the instance of desc is
    // compared.
    for (const Found& f : impl_->found) {
        if (f.desc.instance == desc.instance) return impl_->JoinAddress(f.address, f.desc.instance);
    }
    return DPERR_NOSESSIONS;
}

NetResult NetSession::Close() {
    impl_->Shutdown();
    return DP_OK;
}

// A host creates the player on the spot. A member asks the host and blocks until the answer comes
// or openMs passes, with the mutex released while it waits.
NetResult NetSession::CreatePlayer(uint32_t& id, const std::string& shortName,
                                   const std::string& longName, const void* data, uint32_t size) {
    id = 0;
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (!ValidName(shortName) || !ValidName(longName) || !ValidPlayerData(bytes, size)) {
        return DPERR_INVALIDPARAMS;
    }
    std::vector<uint8_t> block(bytes, bytes + size);
    Impl& s = *impl_;
    std::unique_lock lock(s.mutex);
    if (s.state == State::kHosting) {
        id = s.HostCreatePlayer(s.selfMember, 0, shortName, longName, std::move(block));
        return id != 0 ? DP_OK : DPERR_CANTCREATEPLAYER;
    }
    if (s.state != State::kClient) return DPERR_NOCONNECTION;
    uint32_t request = s.nextRequest++;
    s.requests[request] = Request{};
    WireMessage m;
    m.kind = WireKind::kCreateRequest;
    m.request = request;
    m.shortName = shortName;
    m.longName = longName;
    m.data = std::move(block);
    s.Send(s.hostPeer, kControlChannel, m, true);
    // The count is tested first because the index would bring back a request that Shutdown has
    // cleared.
    s.Wait(lock, [&] { return s.requests.count(request) == 0 || s.requests[request].done; });
    auto it = s.requests.find(request);
    if (it == s.requests.end()) return DPERR_NOCONNECTION;
    Request done = it->second;
    // Erased after a time-out too. A player the host creates later then matches no request, and
    // FromHost has it destroyed again.
    s.requests.erase(it);
    id = done.id;
    return done.result;
}

NetResult NetSession::DestroyPlayer(uint32_t id) {
    Impl& s = *impl_;
    std::lock_guard lock(s.mutex);
    if (!s.Owns(id)) return DPERR_INVALIDPLAYER;
    // Only a member has to tell the host; when hosting, RemovePlayer broadcasts the removal.
    if (s.state == State::kClient) {
        WireMessage m;
        m.kind = WireKind::kPlayerDestroyed;
        m.id = id;
        s.Send(s.hostPeer, kControlChannel, m, true);
    }
    s.RemovePlayer(id);
    return DP_OK;
}

NetResult NetSession::SetPlayerData(uint32_t id, const void* data, uint32_t size) {
    Impl& s = *impl_;
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (!ValidPlayerData(bytes, size)) return DPERR_INVALIDPARAMS;
    std::lock_guard lock(s.mutex);
    if (!s.Owns(id)) return DPERR_INVALIDPLAYER;
    WireMessage m;
    m.kind = WireKind::kPlayerData;
    m.id = id;
    m.data.assign(bytes, bytes + size);
    s.players[id].data = m.data;
    if (s.state == State::kHosting) {
        s.Broadcast(kDataChannel, m, false);
    } else {
        // Sent unreliably, so a block can get lost; the next one makes up for it.
        s.Send(s.hostPeer, kDataChannel, m, false);
    }
    return DP_OK;
}

NetResult NetSession::Send(uint32_t from, uint32_t to, uint32_t flags, const void* data,
                           uint32_t size) {
    Impl& s = *impl_;
    if (data == nullptr || size == 0) return DPERR_INVALIDPARAMS;
    if (size > kNetMaxMessageSize) return DPERR_SENDTOOBIG;
    std::lock_guard lock(s.mutex);
    if (!s.Owns(from)) return DPERR_INVALIDPLAYER;
    if (!s.Routable(to)) return DPERR_INVALIDPLAYER;
    WireMessage m;
    m.kind = WireKind::kGameMessage;
    m.id = from;
    m.other = to;
    m.data.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
    bool reliable = (flags & kNetSendGuaranteed) != 0;
    if (s.state == State::kHosting) {
        s.Route(m, s.selfMember, reliable);
    } else {
        s.Send(s.hostPeer, reliable ? kControlChannel : kGameChannel, m, reliable);
        // The host does not send a message back to the member it came from, so this member's other
        // players are served here.
        s.DeliverGame(from, to, m.data);
    }
    return DP_OK;
}

NetResult NetSession::Receive(uint32_t& from, uint32_t& to, void* buffer, uint32_t& size) {
    std::lock_guard lock(impl_->mutex);
    if (impl_->inbox.empty()) return DPERR_NOMESSAGES;
    Inbound& head = impl_->inbox.front();
    auto needed = static_cast<uint32_t>(head.bytes.size());
    // The message stays queued and size tells what it needs: a 28-byte message read into 16 bytes
    // gives 28. A null buffer can be used to ask for the size first.
    if (buffer == nullptr || size < needed) {
        size = needed;
        return DPERR_BUFFERTOOSMALL;
    }
    std::memcpy(buffer, head.bytes.data(), needed);
    size = needed;
    from = head.from;
    to = head.to;
    // Removed last, since head refers into the queue.
    impl_->inbox.pop_front();
    return DP_OK;
}

uint32_t NetSession::Queued() const {
    std::lock_guard lock(impl_->mutex);
    return static_cast<uint32_t>(impl_->inbox.size());
}

NetResult NetSession::GetPlayerName(uint32_t id, std::string& shortName,
                                    std::string& longName) const {
    std::lock_guard lock(impl_->mutex);
    auto it = impl_->players.find(id);
    if (it == impl_->players.end()) return DPERR_INVALIDPLAYER;
    shortName = it->second.shortName;
    longName = it->second.longName;
    return DP_OK;
}

// Gives 0 while no session is open, as Shutdown clears it.
uint16_t NetSession::Port() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->port;
}

bool NetSession::Hosting() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->state == State::kHosting;
}

NetCounters NetSession::Counters() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->counters;
}

NetResult NetSession::HostAt(const NetSessionDesc& desc, uint16_t port) {
    return impl_->CreateSession(desc, port);
}

NetResult NetSession::JoinAt(const std::string& text) {
    ENetAddress address{};
    if (!ParseAddress(text, kNetDefaultSessionPort, address)) return DPERR_INVALIDPARAMS;
    // No instance is known here, so the default one is sent and the host admits the join to
    // whatever session it has.
    return impl_->JoinAddress(address, NetGuid{});
}

}  // namespace platform
