// Values that several kinds of scene directive take: points, properties and record names.
#pragma once

#include <string>
#include <string_view>

#include "engine/vector.h"
#include "packed_writer.h"
#include "scene_file.h"

// "x,y,z"
Vec3 PointOf(const SceneDirective& d, const std::string& text, std::string_view what);
// A number option, within +-1000000 like every scene quantity.
float Float(const SceneDirective& d, std::string_view key, float otherwise);
// property NAME VALUE
NamedProperty PropertyOf(const SceneDirective& d);
// Names of textures, models, meshes and sections: 1 to 20 characters.
void CheckName(const SceneDirective& d, const std::string& name, std::string_view what);
