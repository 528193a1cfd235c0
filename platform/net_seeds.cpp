// Writes one encoded session message of every kind, and the system messages a session delivers,
// into the directory given as the last argument.

#include <cstdio>
#include <fstream>
#include <string>

#include "platform/net_raw_peer.h"

// Exits with 2 when no directory is given, 1 when a file could not be written and 0 otherwise.
int main(int argc, char** argv) {
    using namespace platform;
    if (argc < 2) {
        std::fprintf(stderr, "usage: net-seeds DIRECTORY\n");
        return 2;
    }
    std::string dir = argv[argc - 1];
    auto write = [&](const std::string& name, const std::vector<uint8_t>& bytes) {
        std::ofstream out(dir + "/" + name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        // One test covers both steps, because writing to a stream that failed to open leaves it
        // failed.
        return static_cast<bool>(out);
    };
    int n = 0;
    bool ok = true;
    for (const WireMessage& m : SampleWireMessages()) {
        // The write stands before the && so that one failure does not skip the files after it. The
        // names count up from wire-0.
        ok = write("wire-" + std::to_string(n++), EncodeWire(m)) && ok;
    }
    NetSystemMessage created;
    created.kind = kNetSysCreatePlayer;
    created.playerType = kNetPlayerTypePlayer;
    created.player = 0x101;
    created.data.assign(kNetPlayerDataSize, 0);
    created.shortName = "ego";
    created.longName = "the pilot";
    // Copied once the fields are filled in, so the two messages differ in nothing but their kind.
    NetSystemMessage data = created;
    data.kind = kNetSysSetPlayerData;
    NetSystemMessage host;
    host.kind = kNetSysHost;
    ok = write("system-create", EncodeSystemMessage(created)) && ok;
    ok = write("system-data", EncodeSystemMessage(data)) && ok;
    ok = write("system-host", EncodeSystemMessage(host)) && ok;
    if (!ok) std::fprintf(stderr, "net-seeds: cannot write into %s\n", dir.c_str());
    return ok ? 0 : 1;
}
