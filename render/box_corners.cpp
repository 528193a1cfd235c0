/*
 * Turns a definition's box centre and three half-extent vectors through the shared current matrix,
 * then forms each corner by adding or subtracting the turned vectors, with no further transforms.
 */
#include "render/box_corners.h"

#include "engine/matrix.h"
#include "engine/object_definition.h"
#include "engine/object_instance.h"
#include "engine/vector.h"

bool GetBoxCorners(const ObjectInstance& instance, float (&xs)[kBoxCornerCount],
                   float (&ys)[kBoxCornerCount], float (&zs)[kBoxCornerCount]) {
    const ObjectDefinition* definition = instance.definition;
    if (!definition) return false;
    // Kept aside rather than pushed, so that a full stack cannot lose it.
    float saved[kMatrixElements];
    MatrixStore(saved);
    MatrixIdentity();
    MatrixRotateX(instance.angleX);
    MatrixRotateY(instance.angleY);
    MatrixRotateZ(instance.angleZ);
    const Vec3 centre =
        TransformPoint({definition->centreX, definition->centreY, definition->centreZ}) +
        Vec3{instance.x, instance.y, instance.z};
    // The matrix holds rotation alone, since the instance's position was added outside it, so
    // these come out as pure offsets; a translation in it would shift all three.
    const Vec3 ex = TransformPoint({definition->halfX, 0, 0});
    const Vec3 ey = TransformPoint({0, definition->halfY, 0});
    const Vec3 ez = TransformPoint({0, 0, definition->halfZ});
    MatrixLoad(saved);
    // Corner 5, binary 101, is centre - ex + ey - ez.
    for (int corner = 0; corner < kBoxCornerCount; ++corner) {
        // Bits 2, 1, 0 of the corner's number choose minus for ex, ey, ez.
        const Vec3 p = centre + ex * ((corner & 4) ? -1.0f : 1.0f) +
                       ey * ((corner & 2) ? -1.0f : 1.0f) + ez * ((corner & 1) ? -1.0f : 1.0f);
        xs[corner] = p.x;
        ys[corner] = p.y;
        zs[corner] = p.z;
    }
    return true;
}
