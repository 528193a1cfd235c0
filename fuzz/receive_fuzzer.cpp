// Hands its input, as a run of messages, to the receive loop's handlers of a running single-player
// game: system messages make, change and end players, user messages make, move and end copies of
// the peers' objects. After each input the copies advance once and the peers' craft are placed;
// then the copies and the peers are taken away again.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/receive_input.h"
#include "game/direct_player.h"
#include "game/game_document.h"
#include "game/object_manager.h"
#include "tests/game_world_fixture.h"

namespace {

CKelDoc* StartGame() {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("quellmark-receive-fuzz-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    GameWorld world;
    world.extraTextures = FrameTextures();
    WriteGameWorld(dir / "WORLD.VLT", world);
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    auto* document = new CKelDoc;
    std::filesystem::current_path(previous);
    std::filesystem::remove_all(dir);
    if (!document->OnNewDocument()) std::abort();
    return document;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static CKelDoc* document = StartGame();
    ForEachReceiveMessage(data, size, [](uint8_t tag, const uint8_t* bytes, uint32_t length) {
        if (tag & kReceiveSystemTag) {
            document->OnSystemMessage(bytes, length);
        } else {
            document->OnUserMessage(ReceiveSender(tag), 0, bytes, length);
        }
    });
    TheObjectManager->UpdateAll(40);
    std::vector<CDirectPlayer*> peers;
    for (const auto& [id, player] : document->Players()) {
        if (player != document->LocalPlayer()) peers.push_back(player);
    }
    for (CDirectPlayer* peer : peers)
        peer->UpdatePlayer();
    while (!TheObjectManager->Objects().empty())
        TheObjectManager->Remove(TheObjectManager->Objects().back());
    for (CDirectPlayer* peer : peers)
        delete peer;
    return 0;
}
