// Replays inputs through a fuzz target without libFuzzer: each file named on the command line goes
// once through LLVMFuzzerTestOneInput, so that the inputs that once found a fault run in every
// build. Naming no input is an error, not a pass.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s INPUT...\n", argv[0]);
        return 2;
    }
    for (int i = 1; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "replay: cannot read %s\n", argv[i]);
            return 1;
        }
        const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
        // Named first, so that an input that aborts the process is known.
        std::fprintf(stderr, "replay: %s (%zu bytes)\n", argv[i], bytes.size());
        const uint8_t none = 0;
        LLVMFuzzerTestOneInput(bytes.empty() ? &none : bytes.data(), bytes.size());
    }
    std::fprintf(stderr, "replay: %d inputs, no failure\n", argc - 1);
    return 0;
}
