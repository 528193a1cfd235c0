// texture-seeds textures|bmp DIRECTORY: writes the seed corpus of the texture fuzzer (whole
// archives with "TEXTURES" and pixel sections, made by the texture writer) or of the bitmap fuzzer
// (8-bit bitmap files).
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "tools/archive_writer.h"
#include "tools/texture_writer.h"

namespace {

std::vector<Rgb> Ramp(int32_t count) {
    std::vector<Rgb> colours;
    for (int32_t i = 0; i < count; ++i)
        colours.push_back({i * 255 / count, i % 64 * 4, 255 - i});
    return colours;
}

void WriteArchive(const std::string& path, const TextureSetSpec& set) {
    BuildTextures(set);
    ArchiveWriter archive(path);
    WriteTextureSections(archive);
    archive.Finish();
}

// Each archive stays below the fuzzers' input limit of 16384 bytes, and its palette small: every
// mip texel the fuzzer builds searches the whole palette for its colour.
void WriteTextureSeeds(const std::string& dir) {
    TextureSetSpec set;
    set.palette = Ramp(60);
    set.palette.push_back({255, 0, 255});
    set.textures = {
        {"checker", "", CheckerTexels({200, 40, 40}, {30, 30, 30}, 8), 32, 32},
        {"!exp_01", "", DiscTexels({250, 200, 60}, 32, 32), 32, 32},
        {"lfire.bmp", "", DiscTexels({255, 255, 200}, 40, 32), 40, 32, true},
    };
    WriteArchive(dir + "/set.vlt", set);
    set.textures = {{"bricks", "", BrickTexels({180, 60, 40}, {90, 90, 90}, 16, 8), 64, 32}};
    set.palette = Ramp(32);
    WriteArchive(dir + "/one.vlt", set);
    set.textures.clear();
    WriteArchive(dir + "/empty.vlt", set);
}

void WriteBmp(const std::string& path, int32_t w, int32_t h, int32_t colours) {
    BmpPicture picture;
    picture.width = w;
    picture.height = h;
    picture.colours = Ramp(colours);
    for (int32_t i = 0; i < w * h; ++i) {
        picture.pixels.push_back(static_cast<uint8_t>((i * 7 + i / w) % colours));
    }
    std::ofstream(path, std::ios::binary) << BmpFileBytes(picture);
}

void WriteBmpSeeds(const std::string& dir) {
    // The fuzzer takes the palette only from bitmaps of up to 16 colours.
    WriteBmp(dir + "/small.bmp", 5, 3, 4);
    WriteBmp(dir + "/square.bmp", 32, 32, 16);
    WriteBmp(dir + "/wide.bmp", 100, 20, 16);
    WriteBmp(dir + "/tall.bmp", 33, 70, 255);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 || (std::strcmp(argv[1], "textures") != 0 && std::strcmp(argv[1], "bmp") != 0)) {
        std::fprintf(stderr, "usage: texture-seeds textures|bmp DIRECTORY\n");
        return 2;
    }
    try {
        if (std::strcmp(argv[1], "textures") == 0) {
            WriteTextureSeeds(argv[2]);
        } else {
            WriteBmpSeeds(argv[2]);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "texture-seeds: %s\n", e.what());
        return 1;
    }
    return 0;
}
