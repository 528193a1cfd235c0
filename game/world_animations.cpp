// Flashing nodes and animated textures, advanced once per frame.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/fragment.h"
#include "engine/polygon.h"
#include "engine/random.h"
#include "engine/scene_node.h"
#include "engine/texture.h"
#include "engine/texture_mapping.h"
#include "game/game_document.h"
#include "game/world_behaviours.h"
#include "platform/clock.h"

namespace {

// The property's number; absent, unreadable or not finite ("inf", "nan", "1e999") is none.
bool FiniteProperty(const char* text, float& value) {
    // Returning false leaves value as the caller set it, here and on the next failing test.
    if (!text) return false;
    const double number = std::strtod(text, nullptr);
    // The bound lies just under the largest float, about 3.4e38, because converting a double
    // outside a float's range is undefined.
    if (!std::isfinite(number) || std::fabs(number) > 3.0e38) return false;
    value = float(number);
    return true;
}

float FiniteOr(const char* text, float fallback) {
    float value = fallback;
    return FiniteProperty(text, value) ? value : fallback;
}

float Limited(float level) {
    return level < 0 ? 0.0f : level > 1.0f ? 1.0f : level;
}

// Milliseconds since the clock's last update; the first update counts 1 ms.
uint32_t Tick(uint32_t& clock) {
    const uint32_t now = platform::SystemTime();
    // Zero marks a clock that has not started, so the first step is 1 ms instead of the clock's
    // full reading.
    if (clock == 0) clock = now - 1;
    // Unsigned subtraction survives a wrap of the counter: from 0xFFFFFFF0 to 0x10 it gives 32.
    const uint32_t dt = now - clock;
    clock += dt;
    return dt;
}

}  // namespace

int32_t FindAnimationFrames(const char* stem, const Texture* texture) {
    if (!stem || !texture || !texture->name) return -1;
    const size_t length = std::strlen(stem);
    const char* name = texture->name;
    // At least one character must follow the stem; this also keeps the loop below inside the name.
    if (std::strlen(name) <= length) return -1;
    for (size_t i = 0; i < length; ++i) {
        if (std::tolower(static_cast<unsigned char>(name[i])) !=
            std::tolower(static_cast<unsigned char>(stem[i]))) {
            return -1;
        }
    }
    // The run of spaces and digits after the stem, read as the run-time library reads a
    // number: spaces first, then digits.
    const char* rest = name + length;
    const char* end = rest;
    while (*end == ' ' || std::isdigit(static_cast<unsigned char>(*end)))
        ++end;
    // With the stem "fire", "fireplace1" ends here because "p" is neither space nor digit, while
    // "FIRE 12b" goes on and gives 12.
    if (end == rest) return -1;
    const char* digit = rest;
    while (*digit == ' ')
        ++digit;
    int32_t n = 0;
    for (; digit < end && std::isdigit(static_cast<unsigned char>(*digit)); ++digit) {
        n = n * 10 + (*digit - '0');
        // Testing after each digit keeps n small, so a long run of digits cannot overflow it.
        // Spaces without a digit leave n at 0, which counts as frame 0.
        if (n > kMaxAnimationFrame) return -1;
    }
    return n;
}

void CKelDoc::BuildFlashList() {
    for (SceneNode* node = FirstSceneNode(world_); node; node = NextSceneNode(node)) {
        float speed = 0;
        if (!FiniteProperty(GetNodeProperty(node, "flash"), speed)) continue;
        FlashEntry entry;
        entry.speed = speed;
        entry.min = Limited(FiniteOr(GetNodeProperty(node, "flash min"), 0.0f));
        entry.max = Limited(FiniteOr(GetNodeProperty(node, "flash max"), 1.0f));
        // The span max - min must not be negative, or a level would move against the sign of its
        // speed.
        if (entry.min > entry.max) std::swap(entry.min, entry.max);
        if (speed > 0) flashes_[node] = entry;
    }
}

// Speed counts sweeps of the range per second. With speed 2, range 0.2 to 0.7 and a step of 100
// ms, the level moves 2 * 0.5 * 0.1 = 0.1, so one sweep takes 500 ms.
void CKelDoc::UpdateFlashes() {
    const uint32_t dt = Tick(flashClock_);
    for (auto& [node, flash] : flashes_) {
        // The range first: a still flash (min = max) stays still whatever its speed.
        flash.intensity += flash.speed * (flash.max - flash.min) * float(dt) * 0.001f;
        if (flash.intensity > flash.max) {
            flash.intensity = flash.max;
            // The sign is set, not flipped, so a level above the range is sent down whichever way
            // it was moving. An entry starting at 1.0 with a maximum of 0.5 is caught here on its
            // first update.
            flash.speed = -std::fabs(flash.speed);
        } else if (flash.intensity < flash.min) {
            flash.intensity = flash.min;
            flash.speed = std::fabs(flash.speed);
        }
        for (WorldPolygon* polygon = FirstNodePolygon(node); polygon;
             polygon = NextNodePolygon(polygon)) {
            for (PolygonFragment* f = polygon->firstFragment; f; f = f->polygonNext) {
                for (int32_t i = 0; i < f->cornerCount; ++i)
                    f->corners[i].light = flash.intensity;
            }
        }
    }
}

// Goes through the textures twice for each animated polygon: once to size the frame list, once to
// fill it. Frames may be numbered from 0 or from 1.
void CKelDoc::BuildAnimationList() {
    for (WorldPolygon* polygon = FirstPolygon(world_); polygon; polygon = NextPolygon(polygon)) {
        const char* stem = GetPolygonProperty(polygon, "animated");
        if (!polygon->mapping || !stem) continue;
        int32_t count = 0;
        bool fromZero = false;
        for (Texture* texture = TextureList.first; texture; texture = texture->next) {
            const int32_t n = FindAnimationFrames(stem, texture);
            if (n == 0) fromZero = true;
            count = std::max(count, n + 1);
        }
        // Without a frame 0 the numbers shift down by one. Textures 1, 2 and 4 give a count of 5,
        // then 4, and fill the indices 0, 1 and 3.
        if (!fromZero) --count;
        if (count <= 0) continue;
        TextureAnimation animation;
        animation.mapping = polygon->mapping;
        animation.frames.assign(size_t(count), nullptr);
        for (Texture* texture = TextureList.first; texture; texture = texture->next) {
            const int32_t n = FindAnimationFrames(stem, texture);
            const int32_t index = fromZero ? n : n - 1;
            if (n >= 0 && index >= 0) animation.frames[size_t(index)] = texture;
        }
        // A gap takes the next higher frame, so index 2 of that example shows texture 4. Going
        // backwards fills wide gaps too, and the last entry is set because the highest number
        // found fixed the count.
        for (int32_t i = count - 2; i >= 0; --i) {
            if (!animation.frames[size_t(i)])
                animation.frames[size_t(i)] = animation.frames[size_t(i) + 1];
        }
        animation.framesPerSecond = FiniteOr(GetPolygonProperty(polygon, "fps"), -1.0f);
        animations_.push_back(std::move(animation));
    }
}

void CKelDoc::UpdateAnimations() {
    const uint32_t dt = Tick(animationClock_);
    for (TextureAnimation& animation : animations_) {
        const int32_t count = int32_t(animation.frames.size());
        int32_t frame = 0;
        if (animation.framesPerSecond < 0.0001f) {
            frame = Rand() * count / (kRandMax + 1);
        } else {
            animation.time += float(dt) * animation.framesPerSecond * 0.001f;
            // Wrapped in floating point: a long step or a high rate cannot overflow an integer.
            if (animation.time + 0.0001f >= float(count)) {
                // The remainder keeps the phase: time 9.5 with 4 frames becomes 1.5, which shows
                // frame 1.
                animation.time = std::fmod(animation.time, float(count));
            }
            frame = std::clamp(int32_t(animation.time), 0, count - 1);
        }
        Texture* texture = animation.frames[size_t(frame)];
        TextureMapping* mapping = animation.mapping;
        // Filled gaps repeat a texture, so a new frame index does not always mean a change. Only a
        // real change trades the mapping's texture reference.
        if (mapping->texture == texture) continue;
        ReleaseTexture(mapping->texture);
        mapping->texture = AddTextureRef(texture);
    }
}
