// Prints the hash of each golden pose's frame of a world, one a line in pose order, so that a test
// can compare them with the frames of its own process; with a folder, also writes each frame there
// as a PPM picture to look at. --mode NAME renders in one of the other render modes: "sorted",
// "sorted-low", and "callback" and "callback-queued", whose hashes are those of the polygons
// handed to the callback (their pictures stay empty).
#include <cinttypes>
#include <cstdio>
#include <string>

#include "engine/palette.h"
#include "render_golden_frames.h"

namespace {

void WritePicture(const std::string& path, const GoldenFrame& frame) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    std::fprintf(f, "P6\n320 240\n255\n");
    for (const uint8_t p : frame.pixels) {
        const unsigned char rgb[3] = {static_cast<unsigned char>(ThePalette.red[p]),
                                      static_cast<unsigned char>(ThePalette.green[p]),
                                      static_cast<unsigned char>(ThePalette.blue[p])};
        std::fwrite(rgb, 1, 3, f);
    }
    std::fclose(f);
}

}  // namespace

int main(int argc, char** argv) {
    const GoldenMode* mode = FindGoldenMode("normal");
    if (argc >= 4 && std::string(argv[2]) == "--mode") {
        mode = FindGoldenMode(argv[3]);
        for (int i = 2; i + 2 <= argc; ++i)
            argv[i] = argv[i + 2];
        argc -= 2;
    }
    if (argc < 2 || !mode) {
        std::fprintf(stderr, "usage: render_frame_hash WORLD.VLT [--mode NAME] [PICTURE_DIR]\n");
        return 2;
    }
    WorldModel* world = LoadLitDemoWorld(argv[1]);
    if (!world) {
        std::fprintf(stderr, "render_frame_hash: cannot load %s\n", argv[1]);
        return 1;
    }
    int32_t index = 0;
    for (const GoldenPose& pose : GoldenPoses()) {
        const GoldenFrame frame = RenderGoldenFrame(world, pose, mode->flags, mode->zBuffer);
        std::printf("%016" PRIx64 "\n", frame.hash);
        if (argc > 2) {
            WritePicture(std::string(argv[2]) + "/" + std::to_string(index) + ".ppm", frame);
            std::fprintf(stderr, "%d %s: %d model polygons, %d handed out\n", index, pose.name,
                         frame.modelPolygons, frame.handedOut);
        }
        ++index;
    }
    FreeLitDemoWorld(world);
    return 0;
}
