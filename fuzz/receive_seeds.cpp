// receive-seeds: writes runs of messages a game receives from its peers into a directory, one
// run per file, as the seed corpus of the receive loop's fuzz target.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz/receive_input.h"
#include "game/game_object.h"
#include "game/object_data.h"
#include "game/player_state.h"
#include "platform/net_wire.h"

namespace {

// Builds one seed as a chain of calls: each encodes a message and appends it with its tag and
// length, so the order of calls is the order in which the game handles them.
class Run {
  public:
    template <class Bytes>
    Run& User(uint8_t sender, const Bytes& bytes) {
        // The mask keeps the system bit out of the tag; sender 9 would go out as sender 1.
        AppendReceiveMessage(bytes_, sender & 7, bytes.data(), bytes.size());
        return *this;
    }
    Run& System(uint32_t kind, uint32_t player, bool withData, const char* name = "") {
        platform::NetSystemMessage m;
        m.kind = kind;
        // A message about no player, such as the host and session-lost ones below, carries type 0
        // along with id 0.
        m.playerType = player != 0 ? platform::kNetPlayerTypePlayer : 0;
        m.player = player;
        if (withData) {
            const PlayerStateBytes state = EncodePlayerState(InitialPlayerState());
            m.data.assign(state.begin(), state.end());
        }
        m.shortName = name;
        const std::vector<uint8_t> bytes = platform::EncodeSystemMessage(m);
        AppendReceiveMessage(bytes_, kReceiveSystemTag, bytes.data(), bytes.size());
        return *this;
    }
    void Write(const std::filesystem::path& file) const {
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes_.data()), std::streamsize(bytes_.size()));
    }

  private:
    std::vector<uint8_t> bytes_;
};

EffectDataBytes Effect(uint16_t type, uint32_t id, uint8_t action, float z) {
    return EncodeEffectData({{type, 1000, id, action}, {0, -100, z}});
}

MissileDataBytes Missile(uint32_t id, uint8_t action) {
    return EncodeMissileData(
        {{ID_HMISSILE, 1000, id, action}, 0x4D000001, {0, -100, 50}, {0, 0, 300}});
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: receive-seeds DIRECTORY\n");
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::filesystem::create_directories(dir);
    // 0x100 + 1 * 0x10 = 0x110, the id that a user message with tag 1 comes from.
    const uint32_t peer = ReceiveSender(1);
    // The second creation repeats an id that has not been destroyed yet, and the session is lost
    // after that peer has gone.
    Run()
        .System(platform::kNetSysCreatePlayer, peer, true, "peer")
        .System(platform::kNetSysSetPlayerData, peer, true)
        .System(platform::kNetSysHost, 0, false)
        .System(platform::kNetSysCreatePlayer, peer, true, "again")
        .System(platform::kNetSysDestroyPlayer, peer, false)
        .System(platform::kNetSysSessionLost, 0, false)
        .Write(dir / "players");
    // Senders 1 and 2 both use id 7, and sender 2 updates an object it never created. The first
    // deletion names another type than sender 1 created; the second matches it.
    Run()
        .User(1, Effect(ID_BULLETMARK, 7, OBJECTDATA_CREATE, 100))
        .User(1, Effect(ID_BULLETMARK, 7, OBJECTDATA_UPDATE, 120))
        .User(2, Effect(ID_HMEXPLOSION, 7, OBJECTDATA_UPDATE, 140))
        .User(1, Effect(ID_HMEXPLOSION, 7, OBJECTDATA_DELETE, 0))
        .User(1, Effect(ID_BULLETMARK, 7, OBJECTDATA_DELETE, 0))
        .Write(dir / "effects");
    // The plain life of one object: sender and id stay the same in all three messages.
    Run()
        .User(3, Missile(9, OBJECTDATA_CREATE))
        .User(3, Missile(9, OBJECTDATA_UPDATE))
        .User(3, Missile(9, OBJECTDATA_DELETE))
        .Write(dir / "missiles");
    return 0;
}
