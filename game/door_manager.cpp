/*
 * Turns marked world nodes into doors and moves them by flags. FindDoors must run first, as it
 * sets up the motions and fills the records that the other methods walk. In a pass, ResetDoors
 * asks every recorded door to close, OpenDoorsNear withdraws that for doors within reach, and
 * ApplyDoors turns the flags into a speed and starts the motion.
 */
#include "game/door_manager.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/polygon.h"
#include "engine/scene_node.h"
#include "game/node_point.h"

CDoorManager* TheDoorManager = nullptr;

namespace {

constexpr float kDegrees = 0.017453293f;
constexpr float kDefaultSwing = 1.5707964f;

bool IsDoorName(const char* name) {
    return name && (std::strncmp(name, "door_", 5) == 0 || std::strncmp(name, "moving_", 7) == 0);
}

WorldPolygon* MarkerLine(const SceneNode* node) {
    for (WorldPolygon* polygon = FirstNodePolygon(node); polygon;
         polygon = NextNodePolygon(polygon)) {
        if (polygon->vertexCount == 2) return polygon;
    }
    return nullptr;
}

}  // namespace

void CDoorManager::FindDoors() {
    for (SceneNode* node = FirstSceneNode(world_); node; node = NextSceneNode(node)) {
        if (!IsDoorName(node->name)) continue;
        // Set before the type is checked, so a door-named node with no usable type or marker line
        // still gets its parent.
        if (const char* parent = GetNodeProperty(node, "parent")) {
            SetNodeParent(node, FindSceneNode(world_, parent), false);
        }
        const char* type = GetNodeProperty(node, "type");
        const bool sliding = type && std::strcmp(type, "sliding") == 0;
        const bool swinging = type && std::strcmp(type, "swinging") == 0;
        if (!sliding && !swinging) continue;
        WorldPolygon* line = MarkerLine(node);
        if (!line) continue;
        // The ends are copied because the line is deleted at the end of this round.
        const Vec3 a{line->vertices[0].x, line->vertices[0].y, line->vertices[0].z};
        const Vec3 b{line->vertices[1].x, line->vertices[1].y, line->vertices[1].z};
        const Vec3 axis = b - a;
        if (sliding) {
            SetSlideMotion(node, axis.x, axis.y, axis.z, -1.0f, 0);
        } else {
            // The property is in degrees: "90" gives about 1.5708 radians, the same as the
            // default.
            const char* angle = GetNodeProperty(node, "angle");
            const float swing = angle ? float(std::atof(angle)) * kDegrees : kDefaultSwing;
            SetSwingMotion(node, b.x, b.y, b.z, axis.x, axis.y, axis.z, swing, -1.0f, 0);
        }
        // A door past the fiftieth still gets its motion and loses its line, but without a record
        // no pass reaches it.
        if (count_ < kMaxDoors) {
            DoorRecord& record = records_[size_t(count_++)];
            record.node = node;
            record.point = a;
            // When the property is missing or empty, the radius comes from the line: a length of
            // 10 gives 4 * 10 + 10 = 50.
            const char* radius = GetNodeProperty(node, "radius");
            record.radius = radius && *radius ? float(std::atof(radius))
                                              : 4.0f * std::sqrt(Dot(axis, axis)) + 10.0f;
            record.flags = 0;
        }
        DeletePolygon(line);
    }
    for (int32_t i = 0; i < count_; ++i)
        SetMotionState(records_[size_t(i)].node, 0, -kDoorSpeed);
    // The enemies' positions are world positions: a placed door triggers where it stands.
    UpdateNodeTransforms(world_);
    for (int32_t i = 0; i < count_; ++i) {
        DoorRecord& record = records_[size_t(i)];
        record.point = NodePointInWorld(record.node, record.point);
    }
}

void CDoorManager::ResetDoors() {
    for (int32_t i = 0; i < count_; ++i) {
        uint32_t& flags = records_[size_t(i)].flags;
        flags = (flags & ~(kDoorOpen | kDoorStart)) | kDoorToClose;
    }
}

void CDoorManager::OpenDoorsNear(float x, float y, float z, float radius) {
    const Vec3 p{x, y, z};
    for (int32_t i = 0; i < count_; ++i) {
        DoorRecord& record = records_[size_t(i)];
        const Vec3 d = record.point - p;
        const float reach = record.radius + radius;
        // With a record radius of 50 and a radius of 20, a door opens at distance 70 but not at
        // 71; a NaN distance opens none.
        if (!(std::sqrt(Dot(d, d)) <= reach)) continue;
        if (!(record.flags & kDoorOpen)) record.flags |= kDoorStart;
        record.flags = (record.flags | kDoorOpen) & ~kDoorToClose;
    }
}

void CDoorManager::ApplyDoors() {
    for (int32_t i = 0; i < count_; ++i) {
        DoorRecord& record = records_[size_t(i)];
        // After a reset, kDoorToClose survives only in doors no position reached, so each door is
        // started in every full pass, forward or backward.
        if (record.flags & kDoorToClose) record.flags |= kDoorStart;
        if (!(record.flags & kDoorStart)) continue;
        record.node->speed = (record.flags & kDoorOpen) ? kDoorSpeed : -kDoorSpeed;
        StartMotion(record.node);
        record.flags &= ~kDoorStart;
    }
}
