/*
 * Turns the text and options of a scene directive into checked values. Each function reports bad
 * input through the directive's own Fail.
 */
#include "scene_values.h"

namespace {

// The limit itself is allowed. The messages below spell it out, so they must change with it.
constexpr double kSceneExtent = 1e6;

}  // namespace

Vec3 PointOf(const SceneDirective& d, const std::string& text, std::string_view what) {
    const std::vector<double> p = d.ListOf(text, 3, what);
    for (double v : p) {
        // Far beyond any level, and where the float arithmetic of planes and splits breaks down.
        if (v < -kSceneExtent || v > kSceneExtent) {
            d.Fail(std::string(what) + " \"" + text + "\" lies beyond +-1000000");
        }
    }
    return {static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2])};
}

float Float(const SceneDirective& d, std::string_view key, float otherwise) {
    const double v = d.Number(key, otherwise);
    // Tested as a double, before narrowing to float could round the value.
    if (v < -kSceneExtent || v > kSceneExtent) {
        d.Fail("option \"" + std::string(key) + "\" lies beyond +-1000000");
    }
    return static_cast<float>(v);
}

NamedProperty PropertyOf(const SceneDirective& d) {
    // The count is checked before the arguments are indexed. The value may be empty, the name may
    // not.
    d.ExpectArgs(2);
    d.ExpectOptions({});
    if (d.args[0].empty()) d.Fail("a property needs a name");
    return {d.args[0], d.args[1]};
}

void CheckName(const SceneDirective& d, const std::string& name, std::string_view what) {
    // The length is counted in bytes.
    if (name.empty() || name.size() > 20) {
        d.Fail(std::string(what) + " \"" + name + "\" must have 1 to 20 characters");
    }
}
