// The document's services to the game objects: frame sequences from the textures and the area
// damage of explosions and marks.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <limits>

#include "engine/texture.h"
#include "game/alien_roster.h"
#include "game/direct_player.h"
#include "game/fatal_error.h"
#include "game/game_document.h"
#include "platform/text_compare.h"

namespace {

// The number at the start of the text as the run-time library's text-to-integer conversion
// reads it (spaces, a sign, digits; 0 when there is none), held to the range of int32.
int64_t LeadingNumber(const char* text) {
    while (std::isspace(static_cast<unsigned char>(*text)))
        ++text;
    const bool negative = *text == '-';
    if (*text == '-' || *text == '+') ++text;
    constexpr int64_t kLimit = std::numeric_limits<int32_t>::max();
    int64_t n = 0;
    for (; std::isdigit(static_cast<unsigned char>(*text)); ++text) {
        if (n <= kLimit) n = n * 10 + (*text - '0');
    }
    return negative ? -n : n;
}

}  // namespace

void CKelDoc::LoadFrameSequence(std::string_view prefix, std::span<Texture*> frames,
                                int32_t& count) {
    count = 0;
    const int64_t capacity = int64_t(frames.size());
    for (Texture* texture = TextureList.first; texture; texture = texture->next) {
        const char* name = texture->name;
        if (!name || std::strlen(name) < prefix.size() ||
            !platform::EqualsIgnoringCase({name, prefix.size()}, prefix)) {
            continue;
        }
        const int64_t n = LeadingNumber(name + prefix.size());
        if (n < 0 || n >= capacity) continue;
        frames[size_t(n)] = texture;
        count = std::max(count, int32_t(n + 1));
    }
    if (count == 0) {
        FatalError("FATAL: Error loading frame sequence -- none frames found",
                   platform::MessageIcon::Stop);
    }
    for (int32_t n = count - 2; n >= 1; --n) {
        if (!frames[size_t(n)]) frames[size_t(n)] = frames[size_t(n) + 1];
    }
    if (!frames[0]) {
        for (int32_t n = 0; n + 1 < count; ++n)
            frames[size_t(n)] = frames[size_t(n) + 1];
        frames[size_t(count) - 1] = nullptr;
        --count;
    }
}

void CKelDoc::ApplyBlast(float x, float y, float z, float radius) {
    for (const auto& [id, player] : players_)
        player->ApplyBlastDamage(x, y, z, radius);
    if (TheAlienManager) TheAlienManager->ApplyBlastToAliens(x, y, z, radius);
}

void CKelDoc::ApplyHit(float x, float y, float z, float radius, int32_t elapsed) {
    for (const auto& [id, player] : players_)
        player->ApplyTimedDamage(x, y, z, radius, elapsed);
    if (TheAlienManager) TheAlienManager->ApplyHitToAliens(x, y, z, radius, elapsed);
}
