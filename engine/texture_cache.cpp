/*
 * Loads texture pixels from the archive when they are needed and frees older ones to stay within a
 * byte budget. InitTextureCache must run first: it reads the texture list, records where each
 * pixel section starts and opens a separate file handle. After that MakeTextureResident evicts,
 * reads and counts blocks in TextureCache.total, and PrefetchTextures calls it while walking the
 * BSP tree outward from a point.
 */
#include "engine/texture_cache.h"

#include <cstring>
#include <string>

#include "engine/bsp.h"
#include "engine/fragment.h"
#include "engine/load_error.h"
#include "engine/memory_pool.h"
#include "engine/palette.h"
#include "engine/polygon.h"
#include "engine/texture_mapping.h"
#include "engine/world_archive.h"
#include "engine/world_model.h"

TextureCacheState TextureCache = {0, 0, nullptr};

namespace {

// Added to the last-use stamp of a referenced texture: last used at 100 it ranks as 400, so an
// unreferenced one last used at 350 goes first.
constexpr int64_t kReferencedBonus = 300;

// Bytes from a section's start to the next section's start or the end of the section data.
int64_t SectionExtent(int64_t offset) {
    // An upper bound on the section's size: with the next section at 1400 and the data ending at
    // 9000, offset 1000 gives 400. Entries at the same offset do not count as the next one.
    int64_t end = ArchiveDataEnd();
    for (int32_t i = 0; i < ArchiveEntryCount(); ++i) {
        const int64_t start = ArchiveEntryAt(i)->offset;
        if (start > offset && start < end) end = start;
    }
    return end - offset;
}

// The offset of the texture's pixel section; -1, with a notice of why, when it cannot be read.
int32_t PixelSectionOffset(const Texture* t) {
    const int64_t offset = GetSectionOffset(t->name);
    const std::string texture = "texture \"" + PrintableName(t->name) + "\": ";
    if (offset < 0) {
        AddLoadNotice(texture + "no pixel section; it is drawn black");
        return -1;
    }
    if (offset > ArchiveDataEnd() || offset > INT32_MAX) {
        AddLoadNotice(texture + "its pixel section starts at " + std::to_string(offset) +
                      ", past the end of the section data; it is drawn black");
        return -1;
    }
    const int64_t extent = SectionExtent(offset);
    if (extent < t->pixelBytes) {
        AddLoadNotice(texture + "its pixel section holds " + std::to_string(extent) + " of the " +
                      std::to_string(t->pixelBytes) + " bytes it needs; it is drawn black");
        return -1;
    }
    return static_cast<int32_t>(offset);
}

// The resident streamed texture with the smallest key, the earlier one on equal keys.
Texture* EvictionCandidate() {
    Texture* best = nullptr;
    int64_t bestKey = 0;
    for (Texture* t = TextureList.first; t; t = t->next) {
        if (!t->pixels || !t->streamed) continue;
        const int64_t key = int64_t{t->lastUse} + (t->references != 0 ? kReferencedBonus : 0);
        if (!best || key < bestKey) {
            best = t;
            bestKey = key;
        }
    }
    return best;
}

// The texture's pixel section, or black where there is none or it reads short.
void FillPixels(const Texture* t, TexturePixelBlock* block) {
    size_t got = 0;
    if (TextureCache.file && t->sectionOffset >= 0 &&
        std::fseek(TextureCache.file, t->sectionOffset, SEEK_SET) == 0) {
        got = std::fread(block, 1, static_cast<size_t>(t->pixelBytes), TextureCache.file);
    }
    // got stays 0 without a file, a section or a successful seek, so the whole block turns black;
    // after a short read only the tail does.
    std::memset(block + got, MatchColour(0, 0, 0), static_cast<size_t>(t->pixelBytes) - got);
}

// True when the budget is full. The reader bounds the tree's depth, and so the recursion.
bool PrefetchNode(const BspNode* node, float x, float y, float z) {
    if (!node) return false;
    const Plane& p = node->plane;
    const bool front = p.a * x + p.b * y + p.c * z - p.d > 0.0f;
    // The side holding the point comes first, then this node's fragments, then the far side, which
    // gives the near-to-far order. A point exactly on the plane counts as behind it.
    if (PrefetchNode(front ? node->front : node->back, x, y, z)) return true;
    for (const PolygonFragment* f = node->firstFragment; f; f = f->nodeNext) {
        const TextureMapping* mapping = f->polygon ? f->polygon->mapping : nullptr;
        Texture* texture = mapping ? mapping->texture : nullptr;
        if (!texture || texture->pixels) continue;
        // Tested beforehand so that the load below does not evict. The walk stops at the first
        // texture that does not fit, even if a smaller one further on would.
        if (int64_t{TextureCache.total} + texture->pixelBytes > TextureCache.budget) return true;
        MakeTextureResident(texture);
    }
    return PrefetchNode(front ? node->back : node->front, x, y, z);
}

}  // namespace

bool InitTextureCache(int32_t budget) {
    TextureCache.budget = budget < 0 ? 0 : budget;
    ClearLoadNotices();
    const bool read = OpenSection("TEXTURES") && ReadTextureTable();
    TextureCache.total = 0;
    if (!read) return false;
    for (Texture* t = TextureList.first; t; t = t->next)
        t->sectionOffset = PixelSectionOffset(t);
    CloseSection();
    if (TextureCache.file) std::fclose(TextureCache.file);
    TextureCache.file = ReopenArchive();
    return TextureCache.file || LoadRefusedHere("the archive does not open a second time");
}

TexturePixelBlock* MakeTextureResident(Texture* texture) {
    if (!texture || texture->pixels || !texture->streamed) {
        return texture ? texture->pixels : nullptr;
    }
    // The new size is added first, so the loop makes room for it. With a budget of 10000 and 8000
    // in use, a 5461-byte texture raises the total to 13461, and evicting one block of that size
    // brings it back to 8000. The texture itself cannot be picked, as its pixels are still null.
    // Pointers to evicted blocks become invalid.
    TextureCache.total += texture->pixelBytes;
    while (TextureCache.total > TextureCache.budget) {
        Texture* victim = EvictionCandidate();
        if (!victim) break;
        DropTexturePixels(victim);
    }
    auto* block = static_cast<TexturePixelBlock*>(PoolAlloc(texture->pixelBytes));
    if (!block) {
        // Takes back the size counted above; blocks already evicted stay evicted.
        TextureCache.total -= texture->pixelBytes;
        return nullptr;
    }
    FillPixels(texture, block);
    texture->pixels = block;
    return block;
}

void DropTexturePixels(Texture* texture) {
    if (!texture || !texture->pixels || !texture->streamed) return;
    TextureCache.total -= texture->pixelBytes;
    PoolFree(texture->pixels, texture->pixelBytes);
    texture->pixels = nullptr;
}

bool PrefetchTextures(WorldModel* world, float x, float y, float z) {
    return world && PrefetchNode(world->root, x, y, z);
}
