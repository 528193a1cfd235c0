// Asks the game's session hosted at 127.0.0.1:PORT how many players it has, until it has COUNT
// or ten seconds pass; prints "NAME PLAYERS" of what it last heard and exits with 0 when the
// count was reached, else 1.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "multiplayer/session_manager.h"
#include "platform/net_session.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: session_probe PORT COUNT\n");
        return 2;
    }
    const uint32_t wanted = uint32_t(std::atoi(argv[2]));
    std::vector<platform::NetProvider> providers;
    platform::EnumerateNetProviders(providers);
    platform::NetConfig config;
    config.timings.enumerateMs = 200;
    config.enumerationPort = uint16_t(50001 + (getpid() % 3000) * 2);
    config.hosts = {std::string("127.0.0.1:") + argv[1]};
    std::unique_ptr<platform::NetSession> session;
    if (platform::NetSession::Create(providers.at(1).guid, config, session) != platform::DP_OK) {
        return 1;
    }
    const platform::NetGuid application = CSessionManager().m_applicationGuid;
    std::string heard = "nothing";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        std::vector<platform::NetSessionDesc> sessions;
        session->EnumSessions(application, 0, sessions);
        for (const platform::NetSessionDesc& d : sessions) {
            heard = d.name + " " + std::to_string(d.currentPlayers);
            if (d.currentPlayers == wanted) {
                std::printf("%s\n", heard.c_str());
                return 0;
            }
        }
    }
    std::printf("%s\n", heard.c_str());
    return 1;
}
