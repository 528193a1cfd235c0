// Static lighting: the world's point lights and light volumes baked into the light of its fragment
// corners once at the start of a game.
#pragma once

#include <cstdint>

#include "render/render_view.h"

struct BspNode;
struct PointLight;
struct PolygonFragment;
struct WorldModel;
struct WorldPolygon;

// Bakes every point light (type 1) and light volume (type 2) of the world; the lit pieces and
// lamp bodies of an earlier baking are removed first.
void PrecomputeLighting(WorldModel* world);
// Fills the gathered list with the fragments seen from the view's eye in 96 directions.
void GatherVisiblePolygons(WorldModel* world, RenderView& view);
void GatherBspNode(BspNode* node, int32_t mask, int32_t depth);
// Covers the fragment in the span buffer (through the clipper when clip is 1); the pixels newly
// covered.
int32_t CoverFragment(const PolygonFragment* fragment, int32_t clip);
// The light-volume walk from the node: light-facing fragments take the part of the beam that
// passes through them as lit pieces.
void SplitByShadowVolumes(WorldModel* world, const PointLight& light, BspNode* beamNode,
                          WorldPolygon* beamPolygon, BspNode* node, int32_t depth);

// Lit pieces, lamp bodies and beam fragments whose shadow planes would exceed this are skipped.
constexpr int32_t kMaxShadowPlanes = 16;
