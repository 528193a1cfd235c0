// sample-archive: writes the sample archives into a directory.
#include <cstdio>
#include <filesystem>

#include "tools/sample_graph.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: sample-archive DIRECTORY\n");
        return 2;
    }
    try {
        // Makes missing parents too and accepts a directory that already exists; a failure throws
        // and ends in the handler below with status 1.
        std::filesystem::create_directories(argv[1]);
        WriteSampleArchives(argv[1]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "sample-archive: %s\n", e.what());
        return 1;
    }
    return 0;
}
