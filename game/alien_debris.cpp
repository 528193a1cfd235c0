/*
 * Finds the models that are pieces of a dead one by their name prefix and has the document create
 * a falling part for each.
 */
#include "game/alien_debris.h"

#include <cstring>

#include "engine/object_definition.h"
#include "game/game_document.h"
#include "platform/text_compare.h"

std::string FallingPartPrefix(const char* modelName) {
    if (!modelName) return "-";
    const char* dot = std::strchr(modelName, '.');
    return std::string(modelName, dot ? size_t(dot - modelName) : std::strlen(modelName)) + "-";
}

int32_t CreateFallingParts(const char* modelName, Vec3 position, int32_t kind) {
    if (!modelName || !TheDocument) return 0;
    const std::string prefix = FallingPartPrefix(modelName);
    int32_t made = 0;
    for (ObjectDefinition* d = FirstDefinition(); d; d = NextDefinition(d)) {
        const std::string_view name = d->name;
        // The length test comes first, so a shorter name never matches. "truck-wheel.3ds" starts
        // with "truck-", but "truck.3ds" does not, so the model is not its own piece.
        if (name.size() < prefix.size() ||
            !platform::EqualsIgnoringCase(name.substr(0, prefix.size()), prefix)) {
            continue;
        }
        if (TheDocument->CreateFallingPart(0, position.x, position.y, position.z, d, kind != 0)) {
            ++made;
        }
    }
    return made;
}
