/*
 * Loads the texture table through the engine's cache, lists the textures with the state of their
 * pixels, and returns the number of load notices, or 1 when the table itself is refused.
 */
#include "check_textures.h"

#include <string>

#include "engine/load_error.h"
#include "engine/palette.h"
#include "engine/texture.h"
#include "engine/texture_cache.h"
#include "engine/world_archive.h"

int ReportTextures(const char* path, std::FILE* out, std::FILE* errors) {
    if (!InitTextureCache(0)) {
        std::fprintf(errors, "worldcheck: %s: cannot load: %s\n", path, LoadErrorText().c_str());
        return 1;
    }
    int32_t count = 0;
    for (const Texture* t = TextureList.first; t; t = t->next)
        ++count;
    std::fprintf(out, "textures: palette of %d colours, %d textures\n", ThePalette.count, count);
    std::fprintf(out, "  %-20s %11s %5s %s\n", "name", "size", "remap", "pixels");
    for (const Texture* t = TextureList.first; t; t = t->next) {
        const char* pixels = "present";
        // A negative offset means the pixels cannot be used. Looking the section up by name then
        // tells the two causes apart: no such section is "missing", and one that exists is
        // "short".
        if (t->sectionOffset < 0) pixels = GetSectionOffset(t->name) < 0 ? "missing" : "short";
        std::fprintf(out, "  %-20s %5d x %-4d %5d %s\n", PrintableName(t->name).c_str(), t->width,
                     t->height, t->remapLevel, pixels);
    }
    // The game tells the same of each texture it draws black.
    for (const std::string& notice : LoadNotices())
        std::fprintf(errors, "worldcheck: %s: %s\n", path, notice.c_str());
    return static_cast<int>(LoadNotices().size());
}
