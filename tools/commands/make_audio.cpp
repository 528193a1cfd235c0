// make-audio: writes the synthesised sound effects as NAME.wav files and the music as v.mid
// into a directory, to listen to them.
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "tools/demo_tune.h"
#include "tools/sound_effects.h"

namespace {

void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush()) throw WriteError("cannot write " + path.string());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make-audio DIRECTORY\n");
        return 2;
    }
    try {
        const std::filesystem::path dir = argv[1];
        std::filesystem::create_directories(dir);
        for (const std::string& name : SoundEffectNames()) {
            WriteFile(dir / (name + ".wav"), EffectWaveBytes(name));
        }
        WriteFile(dir / "v.mid", DemoTuneMidiBytes());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make-audio: %s\n", e.what());
        return 1;
    }
    return 0;
}
