/*
 * Turns text values from a property list into numbers and writes them over fields that already
 * hold their defaults, so an absent or empty value leaves a field untouched.
 */
#include "enemies/alien_properties.h"

#include <cmath>
#include <cstdlib>
#include <limits>

namespace {

const char* PresentValue(PropertyList list, int32_t key) {
    const char* value = LookupProperty(key, list);
    return value && *value ? value : nullptr;
}

}  // namespace

const char* LookupProperty(int32_t key, PropertyList list) {
    return FindProperty(list, key);
}

void ReadFloatProperty(PropertyList list, int32_t key, float& field) {
    const char* value = PresentValue(list, key);
    if (!value) return;
    const double number = std::strtod(value, nullptr);
    // The cast to float is undefined beyond its range, so 1e39, finite as a double, has to be
    // caught before it.
    if (!std::isfinite(number) || std::fabs(number) > double(std::numeric_limits<float>::max())) {
        return;
    }
    field = float(number);
}

void ReadIntProperty(PropertyList list, int32_t key, int32_t& field) {
    const char* value = PresentValue(list, key);
    if (!value) return;
    // strtoll saturates at its own limits, so even a huge number reaches the clamp: 3000000000
    // becomes 2147483647.
    const long long number = std::strtoll(value, nullptr, 10);
    constexpr long long kLow = std::numeric_limits<int32_t>::min();
    constexpr long long kHigh = std::numeric_limits<int32_t>::max();
    field = int32_t(number < kLow ? kLow : number > kHigh ? kHigh : number);
}
