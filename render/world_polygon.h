// The polygon stage of world fragments: clipping, projection, light levels and highlights, and the
// hand-off to the flat filler or the world front ends; and world-space lines.
#pragma once

#include <cstdint>

#include "engine/vector.h"

struct PolygonFragment;
struct WorldModel;

// Draws the fragment the walk took; clip 1 sends its corners through the clipper, 0 uses the
// per-vertex projection cache (every corner projected and far).
void DrawWorldPolygon(PolygonFragment* fragment, int32_t clip);
// Clips the world segment against the side and far planes and draws it with DrawLine2D into the
// current view.
void DrawLine3D(float x0, float y0, float z0, float x1, float y1, float z1, int32_t colour,
                int32_t solid);
// The highlight of a lit fragment: the first created light whose foot on the polygon's plane lies
// within the fragment (corners: its world positions) and near enough; false when none.
bool FindHighlight(const PolygonFragment* fragment, const Vec3* corners, Vec3& foot);
