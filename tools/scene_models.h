// The object directives of a scene file: a model's meshes built from blocks and explicit
// vertices and faces, its keyframes and its track graph.
#pragma once

#include "objects_writer.h"
#include "scene_file.h"

// object NAME { property | mesh | track }; throws SceneError.
DefinitionSpec ReadDefinition(const SceneDirective& object);
