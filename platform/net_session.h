#pragma once

// The network session service: providers, sessions, players with a 100-byte data block, messages
// to every other player and a receive queue with system messages. The network runs on its own
// thread; every call here is made from the game's one thread.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// Results: 0 is success, anything else a failure. The names are the ones the error texts use.
using NetResult = uint32_t;
inline constexpr NetResult DP_OK = 0;
inline constexpr NetResult DPERR_UNSUPPORTED = 0x80004001;
inline constexpr NetResult DPERR_NOINTERFACE = 0x80004002;
inline constexpr NetResult DPERR_GENERIC = 0x80004005;
inline constexpr NetResult CLASS_E_NOAGGREGATION = 0x80040110;
inline constexpr NetResult DPERR_OUTOFMEMORY = 0x8007000E;
inline constexpr NetResult DPERR_INVALIDPARAMS = 0x80070057;
inline constexpr NetResult DPERR_ALREADYINITIALIZED = 0x88770005;
inline constexpr NetResult DPERR_ACCESSDENIED = 0x8877000A;
inline constexpr NetResult DPERR_ACTIVEPLAYERS = 0x88770014;
inline constexpr NetResult DPERR_BUFFERTOOSMALL = 0x8877001E;
inline constexpr NetResult DPERR_CANTADDPLAYER = 0x88770028;
inline constexpr NetResult DPERR_CANTCREATEGROUP = 0x88770032;
inline constexpr NetResult DPERR_CANTCREATEPLAYER = 0x8877003C;
inline constexpr NetResult DPERR_CANTCREATESESSION = 0x88770046;
inline constexpr NetResult DPERR_CAPSNOTAVAILABLEYET = 0x88770050;
inline constexpr NetResult DPERR_EXCEPTION = 0x8877005A;
inline constexpr NetResult DPERR_INVALIDFLAGS = 0x88770078;
inline constexpr NetResult DPERR_INVALIDOBJECT = 0x88770082;
inline constexpr NetResult DPERR_INVALIDPLAYER = 0x88770096;
inline constexpr NetResult DPERR_NOCAPS = 0x887700A0;
inline constexpr NetResult DPERR_NOCONNECTION = 0x887700AA;
inline constexpr NetResult DPERR_NOMESSAGES = 0x887700BE;
inline constexpr NetResult DPERR_NONAMESERVERFOUND = 0x887700C8;
inline constexpr NetResult DPERR_NOPLAYERS = 0x887700D2;
inline constexpr NetResult DPERR_NOSESSIONS = 0x887700DC;
inline constexpr NetResult DPERR_SENDTOOBIG = 0x887700E6;
inline constexpr NetResult DPERR_TIMEOUT = 0x887700F0;
inline constexpr NetResult DPERR_UNAVAILABLE = 0x887700FA;
inline constexpr NetResult DPERR_BUSY = 0x8877010E;
inline constexpr NetResult DPERR_USERCANCEL = 0x88770118;
inline constexpr NetResult DPERR_PLAYERLOST = 0x8877012C;
inline constexpr NetResult DPERR_SESSIONLOST = 0x88770136;
inline constexpr NetResult DPERR_BUFFERTOOLARGE = 0x887703E8;
inline constexpr NetResult DPERR_CANTCREATEPROCESS = 0x887703F2;
inline constexpr NetResult DPERR_APPNOTSTARTED = 0x887703FC;
inline constexpr NetResult DPERR_INVALIDINTERFACE = 0x88770406;
inline constexpr NetResult DPERR_UNKNOWNAPPLICATION = 0x8877041A;
inline constexpr NetResult DPERR_NOTLOBBIED = 0x8877042E;

struct NetGuid {
    std::array<uint8_t, 16> bytes{};
    friend bool operator==(const NetGuid&, const NetGuid&) = default;
};

// Player ids are never these two: sender 0 marks a system message.
inline constexpr uint32_t kNetSystemSender = 0;
inline constexpr uint32_t kNetAllPlayers = 0;
inline constexpr uint32_t kNetInvalidPlayer = 0xFFFFFFFF;

inline constexpr uint32_t kNetPlayerDataSize = 100;
inline constexpr uint32_t kNetMaxPlayers = 16;
inline constexpr uint32_t kNetMaxMessageSize = 4096;
inline constexpr size_t kNetMaxNameLength = 255;

// Send flags: a guaranteed message is delivered reliably and in order, any other may be lost.
inline constexpr uint32_t kNetSendGuaranteed = 0x0001;
inline constexpr uint32_t kNetSendHighPriority = 0x0100;

// Session flags.
inline constexpr uint32_t kNetSessionMigrateHost = 0x0004;
inline constexpr uint32_t kNetSessionKeepAlive = 0x0040;

// System messages (sender 0). Every one begins with three little-endian u32: kind, player type,
// player id. A created player follows with u32 data size, the data, the short name and the long
// name, each ended by a 0 byte; player data set follows with u32 data size and the data. The
// host-changed and session-lost messages carry type and id 0.
enum NetSystemKind : uint32_t {
    kNetSysCreatePlayer = 0x0003,
    kNetSysDestroyPlayer = 0x0005,
    kNetSysSessionLost = 0x0031,
    kNetSysHost = 0x0101,
    kNetSysSetPlayerData = 0x0102,
};
inline constexpr uint32_t kNetPlayerTypePlayer = 1;

struct NetSystemMessage {
    uint32_t kind = 0;
    uint32_t playerType = 0;
    uint32_t player = 0;
    std::vector<uint8_t> data;
    std::string shortName;
    std::string longName;
};

// Reads a received system message; false for one that is short, overlong or not terminated.
bool ReadNetSystemMessage(const void* buffer, uint32_t size, NetSystemMessage& out);

struct NetProvider {
    std::string name;
    NetGuid guid;
    uint32_t major = 0;
    uint32_t minor = 0;
};

// "LAN UDP/IP connection" and "Loopback (this computer)", in that order.
NetResult EnumerateNetProviders(std::vector<NetProvider>& out);

struct NetSessionDesc {
    uint32_t flags = 0;
    NetGuid instance;
    NetGuid application;
    uint32_t maxPlayers = 0;
    uint32_t currentPlayers = 0;
    std::string name;
};

enum class NetOpenMode { kJoin, kCreate };

struct NetCaps {
    uint32_t timeoutMs = 0;
    uint32_t maxPlayers = 0;
    uint32_t maxMessageSize = 0;
};

struct NetTimings {
    uint32_t keepAliveMs = 5000;  // a silent peer is gone after this long
    uint32_t enumerateMs = 1000;  // how long a session enumeration listens for answers
    uint32_t openMs = 5000;       // how long a join or a player creation waits for the host
};

// How a session reaches the network. Tests use loopback ports of their own.
struct NetConfig {
    NetTimings timings;
    uint16_t enumerationPort = 47810;  // hosts answer broadcast queries here
    uint16_t sessionPort = 0;          // 0: any free port
    std::string broadcastAddress;      // empty: the provider's own
    std::vector<std::string> hosts;    // "address[:port]" asked directly as well
};
inline constexpr uint16_t kNetDefaultSessionPort = 47811;

// The defaults with the host list of "--hosts LIST", else of QUELLMARK_NET_HOSTS (addresses
// separated by commas), and the session port of "--port N", else of QUELLMARK_NET_PORT (a
// number from 1 to 65535; anything else keeps the default).
NetConfig NetConfigFromArguments(const std::vector<std::string>& args);

struct NetCounters {
    uint64_t dropped = 0;  // datagrams and messages refused by the checks
    uint64_t refusedPlayers = 0;
    uint64_t bytesSent = 0;  // the session's datagrams, without their UDP and IP headers
    uint64_t bytesReceived = 0;
};

class NetLobby;

// One session interface of a provider: enumerate, open, play, close.
class NetSession {
  public:
    static NetResult Create(const NetGuid& provider, const NetConfig& config,
                            std::unique_ptr<NetSession>& out);
    ~NetSession();
    NetSession(const NetSession&) = delete;
    NetSession& operator=(const NetSession&) = delete;

    NetResult GetCaps(NetCaps& caps) const;
    // Every session of the application that has room; timeout 0 is the provider's default.
    NetResult EnumSessions(const NetGuid& application, uint32_t timeoutMs,
                           std::vector<NetSessionDesc>& out);
    // Join: the instance of an enumerated session. Create: flags, maximum players (at most 16),
    // application and name.
    NetResult Open(const NetSessionDesc& desc, NetOpenMode mode);
    NetResult Close();

    NetResult CreatePlayer(uint32_t& id, const std::string& shortName, const std::string& longName,
                           const void* data, uint32_t size);
    NetResult DestroyPlayer(uint32_t id);
    NetResult SetPlayerData(uint32_t id, const void* data, uint32_t size);
    // To kNetAllPlayers: every other player of the session, never back to the sender.
    NetResult Send(uint32_t from, uint32_t to, uint32_t flags, const void* data, uint32_t size);
    // The oldest message; DPERR_BUFFERTOOSMALL writes the size needed and keeps the message.
    // When the queue is full, game messages are dropped; system messages never are, and a
    // player's data block then replaces its older one still queued.
    NetResult Receive(uint32_t& from, uint32_t& to, void* buffer, uint32_t& size);
    // The number of messages waiting.
    uint32_t Queued() const;
    NetResult GetPlayerName(uint32_t id, std::string& shortName, std::string& longName) const;

    uint16_t Port() const;  // the session's UDP port once open, else 0
    bool Hosting() const;   // this program is the session's host now
    NetCounters Counters() const;

    struct Impl;

  private:
    explicit NetSession(std::unique_ptr<Impl> impl);
    // The lobby's ways in: host on a known port, join an "address[:port]".
    NetResult HostAt(const NetSessionDesc& desc, uint16_t port);
    NetResult JoinAt(const std::string& address);
    std::unique_ptr<Impl> impl_;
    friend class NetLobby;
};

// The settings a program is started with by a lobby: host a named session or join an address.
struct NetConnectionSettings {
    bool host = false;
    std::string sessionName;
    std::string address;  // "address[:port]" to join
    std::string shortName;
    std::string longName;
    uint32_t flags = 0;
    uint32_t maxPlayers = 0;
    NetGuid application;
    NetGuid provider;
};

// From the arguments "--host NAME" or "--join ADDRESS", "--player NAME", "--info TEXT", else from
// QUELLMARK_HOST, QUELLMARK_JOIN, QUELLMARK_PLAYER and QUELLMARK_INFO; nothing when neither
// hosts nor joins.
std::optional<NetConnectionSettings> NetLobbySettings(const std::vector<std::string>& args,
                                                      const NetGuid& application);

class NetLobby {
  public:
    NetLobby(std::optional<NetConnectionSettings> launch, NetConfig config);
    // DPERR_NOTLOBBIED when the program was not started with settings.
    NetResult GetConnectionSettings(NetConnectionSettings& out) const;
    NetResult SetConnectionSettings(const NetConnectionSettings& settings);
    // Hosts or joins as the settings say; on success the session is open.
    NetResult Connect(std::unique_ptr<NetSession>& out);

  private:
    std::optional<NetConnectionSettings> settings_;
    NetConfig config_;
};

}  // namespace platform
