#include "scene_values.h"

Vec3 PointOf(const SceneDirective& d, const std::string& text, std::string_view what) {
    const std::vector<double> p = d.ListOf(text, 3, what);
    return {static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2])};
}

NamedProperty PropertyOf(const SceneDirective& d) {
    d.ExpectArgs(2);
    d.ExpectOptions({});
    if (d.args[0].empty()) d.Fail("a property needs a name");
    return {d.args[0], d.args[1]};
}

void CheckName(const SceneDirective& d, const std::string& name, std::string_view what) {
    if (name.empty() || name.size() > 20) {
        d.Fail(std::string(what) + " \"" + name + "\" must have 1 to 20 characters");
    }
}
