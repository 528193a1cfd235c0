// Model instances drawn with the depth buffer: after the world, every textured face that faces
// the eye and lies wholly beyond depth 1 is projected and handed to the depth-tested front ends,
// with no clipping into the BSP and no near clipping.
#pragma once

struct MeshInstance;

// Draws the mesh instance of a shown object instance whose sphere reaches into the frustum;
// nothing without a depth buffer. Keeps the caller's current matrix.
void DrawModelInstanceZ(const MeshInstance* meshInstance);
