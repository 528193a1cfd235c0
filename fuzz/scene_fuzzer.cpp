// Scene text through the parser and the scene builder, and small scenes on through the writer
// into memory: every input is built or refused with a scene or write error, never anything
// worse, and every archive written opens with its sections.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/texture.h"
#include "engine/world_archive.h"
#include "fuzz/fuzz_input.h"
#include "tools/archive_writer.h"
#include "tools/scene_build.h"
#include "tools/scene_file.h"

namespace {

// Scenes with more texels than this are only built, not written, to keep each run short.
constexpr int64_t kWrittenTexels = 1 << 16;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Kept from run to run, so that its storage is allocated once.
    static std::vector<uint8_t> archive;
    const PoolBalance balance;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        SceneSpec scene = BuildScene(ParseSceneText(text, "fuzz.scene"), "/nonexistent");
        int64_t texels = 0;
        for (const TextureSpec& t : scene.textures.textures)
            texels += int64_t{t.width} * t.height + (t.bmpPath.empty() ? 0 : kWrittenTexels);
        if (texels <= kWrittenTexels) {
            scene.sounds = false;
            WriteSceneArchive(scene, archive);
            // What was written opens as an archive with the sections the game needs.
            if (!OpenArchiveBytes(archive.data(), archive.size()) ||
                GetSectionOffset("TEXTURES") < 0 || GetSectionOffset("OBJECTS") < 0 ||
                GetSectionOffset(scene.worldName.c_str()) < 0) {
                __builtin_trap();
            }
            CloseArchive();
        }
    } catch (const SceneError&) {
    } catch (const WriteError&) {
    }
    // The textures the writer built stay in the engine's list until they are freed.
    FreeAllTextures();
    return 0;
}
