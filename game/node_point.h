// A point in a scene node's own coordinates carried into the world by the node's world matrix.
#pragma once

#include "engine/scene_node.h"
#include "engine/vector.h"

inline Vec3 NodePointInWorld(const SceneNode* node, Vec3 p) {
    const float* m = node->worldMatrix;
    return {p.x * m[0] + p.y * m[4] + p.z * m[8] + m[12],
            p.x * m[1] + p.y * m[5] + p.z * m[9] + m[13],
            p.x * m[2] + p.y * m[6] + p.z * m[10] + m[14]};
}
