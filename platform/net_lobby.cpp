// Starting as if by a lobby: the settings come from the command line or the environment, and
// connecting hosts or joins without any dialog.

#include <algorithm>
#include <cstdlib>
#include <map>

#include "platform/net_session.h"

namespace platform {

namespace {

// Gives 0 for null, empty text or anything but plain digits up to 65535: "6001" gives 6001, while
// "6001x", "-1" and "70000" give 0. Callers treat 0 as no port chosen.
uint16_t PortNumber(const char* text) {
    if (text == nullptr || *text == '\0') return 0;
    uint32_t value = 0;
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9') return 0;
        value = value * 10 + uint32_t(*c - '0');
        // Testing after each digit keeps the sum from overflowing: it never exceeds 65535 * 10 +
        // 9.
        if (value > 65535) return 0;
    }
    return static_cast<uint16_t>(value);
}

}  // namespace

NetConfig NetConfigFromArguments(const std::vector<std::string>& args) {
    // The environment supplies the starting values and the arguments override them; of a repeated
    // option the last one counts.
    const char* hosts = std::getenv("QUELLMARK_NET_HOSTS");
    const char* port = std::getenv("QUELLMARK_NET_PORT");
    // Stops one short of the end, so an option always has a word after it; one that comes last is
    // ignored.
    for (size_t i = 0; i + 1 < args.size(); ++i) {
        if (args[i] == "--hosts") hosts = args[i + 1].c_str();
        if (args[i] == "--port") port = args[i + 1].c_str();
    }
    NetConfig config;
    config.sessionPort = PortNumber(port);
    std::string list = hosts != nullptr ? hosts : "";
    for (size_t start = 0; start < list.size();) {
        // Without a further comma the piece runs to the end of the list. Empty pieces are skipped:
        // "a,,b" gives two hosts.
        size_t end = std::min(list.find(',', start), list.size());
        if (end > start) config.hosts.push_back(list.substr(start, end - start));
        start = end + 1;
    }
    return config;
}

NetLobby::NetLobby(std::optional<NetConnectionSettings> launch, NetConfig config)
    : settings_(std::move(launch)), config_(std::move(config)) {}

NetResult NetLobby::GetConnectionSettings(NetConnectionSettings& out) const {
    if (!settings_) return DPERR_NOTLOBBIED;
    out = *settings_;
    return DP_OK;
}

// Only replaces settings that the launch supplied; it cannot turn an ordinary start into a lobby
// one.
NetResult NetLobby::SetConnectionSettings(const NetConnectionSettings& settings) {
    if (!settings_) return DPERR_NOTLOBBIED;
    settings_ = settings;
    return DP_OK;
}

// `out` is assigned only when hosting or joining succeeded. On failure the new session is
// destroyed here and the caller's pointer keeps what it held.
NetResult NetLobby::Connect(std::unique_ptr<NetSession>& out) {
    if (!settings_) return DPERR_NOTLOBBIED;
    const NetConnectionSettings& s = *settings_;
    NetGuid provider = s.provider;
    if (provider == NetGuid{}) {
        std::vector<NetProvider> providers;
        EnumerateNetProviders(providers);
        provider = providers.front().guid;
    }
    std::unique_ptr<NetSession> session;
    NetResult r = NetSession::Create(provider, config_, session);
    if (r != DP_OK) return r;
    if (s.host) {
        NetSessionDesc desc;
        desc.flags = s.flags;
        desc.maxPlayers = s.maxPlayers;
        desc.application = s.application;
        desc.name = s.sessionName;
        // A port of 0 in the configuration selects the default.
        uint16_t port = config_.sessionPort != 0 ? config_.sessionPort : kNetDefaultSessionPort;
        r = session->HostAt(desc, port);
    } else {
        r = session->JoinAt(s.address);
    }
    if (r == DP_OK) out = std::move(session);
    return r;
}

// Gives nothing unless a session to host or an address to join is named. When both are given,
// hosting wins and the address stays empty.
std::optional<NetConnectionSettings> NetLobbySettings(const std::vector<std::string>& args,
                                                      const NetGuid& application) {
    std::map<std::string, std::string> given;
    for (size_t i = 0; i + 1 < args.size(); ++i) {
        if (args[i] == "--host" || args[i] == "--join" || args[i] == "--player" ||
            args[i] == "--info") {
            // The key is the option without its dashes. The next word is taken as the value
            // whatever it looks like, then skipped: "--host --join" hosts a session named
            // "--join".
            given[args[i].substr(2)] = args[i + 1];
            ++i;
        }
    }
    if (given.count("host") == 0 && given.count("join") == 0) {
        // The two sources are not mixed: with neither host nor join among the arguments, a
        // "--player" or "--info" given there is dropped and all four values come from the
        // environment.
        given.clear();
        const std::pair<const char*, const char*> variables[] = {{"host", "QUELLMARK_HOST"},
                                                                 {"join", "QUELLMARK_JOIN"},
                                                                 {"player", "QUELLMARK_PLAYER"},
                                                                 {"info", "QUELLMARK_INFO"}};
        for (const auto& [key, variable] : variables) {
            if (const char* value = std::getenv(variable)) given[key] = value;
        }
    }
    NetConnectionSettings s;
    s.host = given.count("host") != 0;
    if (!s.host && given.count("join") == 0) return std::nullopt;
    s.sessionName = s.host ? given["host"] : std::string();
    s.address = s.host ? std::string() : given["join"];
    // Indexing the map yields an empty string for a missing key, so both names are optional.
    s.shortName = given["player"];
    s.longName = given["info"];
    s.flags = kNetSessionMigrateHost | kNetSessionKeepAlive;
    s.maxPlayers = kNetMaxPlayers;
    s.application = application;
    return s;
}

}  // namespace platform
