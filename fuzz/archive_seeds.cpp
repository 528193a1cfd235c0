// archive-seeds DIRECTORY: writes the seed corpus of the archive fuzzer, small archives made by the
// writer: packed graph sections among raw ones, names of every length and an empty directory.
#include <cstdio>
#include <filesystem>
#include <string>

#include "tools/sample_graph.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: archive-seeds DIRECTORY\n");
        return 2;
    }
    try {
        const std::string dir = argv[1];
        std::filesystem::create_directories(dir);
        {
            ArchiveWriter archive(dir + "/graph.vlt");
            WriteTextSection(archive, "README.TXT", "packed and raw sections\n");
            WriteGraphSection(archive, "GRAPH", 6);
            WriteGraphSection(archive, "LEVEL.VWL", 2);
            WriteTextSection(archive, "ABCDEFGHIJKLMNOPQRST", "a name of twenty characters");
            WriteTextSection(archive, "!exp_01", std::string(100, '\x5a'));
            archive.Finish();
        }
        {
            ArchiveWriter archive(dir + "/one.vlt");
            WriteGraphSection(archive, "G", 1);
            archive.Finish();
        }
        ArchiveWriter(dir + "/empty.vlt").Finish();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "archive-seeds: %s\n", e.what());
        return 1;
    }
    return 0;
}
