// game-world-writer DIRECTORY: writes a small WORLD.VLT there for the window check.
#include <cstdio>
#include <exception>
#include <filesystem>

#include "game_world_fixture.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: game_world_writer DIRECTORY\n");
        return 2;
    }
    try {
        std::filesystem::create_directories(argv[1]);
        WriteGameWorld(std::filesystem::path(argv[1]) / "WORLD.VLT");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "game_world_writer: %s\n", e.what());
        return 1;
    }
    return 0;
}
