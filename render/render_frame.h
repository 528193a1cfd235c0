// The frame renderer: one frame of a world for one view, drawn front to back by a walk of the BSP
// that culls nodes against the frustum and against what is already drawn, so that every pixel is
// written once; see-through spans and the background follow, then the frame's extra passes.
#pragma once

#include <cstdint>

#include "engine/bsp.h"
#include "engine/fragment.h"
#include "engine/vector.h"
#include "render/render_view.h"

struct BspAttachment;
struct WorldModel;
struct WorldPolygon;

// Draws the frame into the view's buffer. A view the span buffer cannot hold (more than
// kMaxViewHeight rows), one without frame memory, one larger than an attached depth buffer, or a
// missing world draws nothing. With kViewSortedList the frame goes to RenderFrameSorted; otherwise
// with kViewPolygonCallback the frame's polygons go to the view's callback
// (render/callback_mode.h) and no frame memory is needed. With a depth buffer the model
// instances are drawn after the world with a depth test.
void RenderFrame(WorldModel* world, RenderView& view);
// The frame without the BSP walk: the world's polygons sorted by depth and drawn nearest first,
// see-through ones through the deferred spans as in the walk, lines dashed over the picture.
// Model instances appear only through the depth buffer.
void RenderFrameSorted(WorldModel* world, RenderView& view);
// The walk from a node; mask bits 0..5 name the ClipPlanes entries still to be tested.
void DrawBspNode(BspNode* node, int32_t mask, int32_t depth);

// True when the screen rectangle of the node's box corners, clamped to the view, is empty or
// covered; false when a corner lies at depth 0 or less or at or beyond the far distance.
bool IsBoxHidden(const RenderView& view, const BspNode* node);

// False when the node's sphere lies outside a plane of the mask among the first planes; clears
// the bits of the planes it lies wholly inside, so that the subtree skips them.
bool SphereInsidePlanes(const BspNode* node, int32_t& mask, int32_t planes);
// Whether the walk takes the fragment on that side of its node: lines always, else the fragments
// facing the eye.
bool FacesSide(const PolygonFragment* fragment, int32_t side);

// The walk's entry to a node: false for a null node, a full screen, a tree too deep, or a node
// outside the planes of the mask (which loses the planes the node lies wholly inside) or, when
// testOcclusion, hidden behind what is drawn; a node whose box holds the eye is never culled.
// Sets the node's visited field.
bool VisitNode(BspNode* node, int32_t& mask, int32_t depth, bool testOcclusion);
// 1 when the eye lies in front of the node's plane or on it, else -1.
int32_t EyeSide(const BspNode* node);
// Whether the eye lies inside the node's box (such a node is never culled).
bool EyeInBox(const BspNode* node, Vec3 eye);
// False when the node's box lies wholly outside a plane of the mask among the first planes.
bool BoxInside(const BspNode* node, int32_t mask, int32_t planes);
// Whether the walk draws the fragment: it can appear and either needs clipping (needsClip) or its
// rectangle is not yet covered.
bool FragmentMayShow(const PolygonFragment* fragment, bool& needsClip);
// The polygon switches of the polygon stage for one polygon, from the frame switches.
void SetPolygonSwitches(const WorldPolygon* polygon);
// Starts loading the fragment's record and its corners, which follow it in the same block; a
// null fragment loads nothing that matters.
inline void PrefetchFragment(const PolygonFragment* fragment) {
    const auto address = reinterpret_cast<uintptr_t>(fragment);
    __builtin_prefetch(fragment);
    __builtin_prefetch(reinterpret_cast<const void*>(address + sizeof(PolygonFragment)));
}
// Hands each fragment of the node that the walk takes on that side and that may show to
// take(fragment, needsClip), its polygon's switches set: the drawing walk and the callback's.
template <typename Take>
void ForEachShowingFragment(BspNode* node, int32_t side, Take take) {
    for (PolygonFragment* f = node->firstFragment; f; f = f->nodeNext) {
        // The next fragment's record and corners are loaded while this one is tested and drawn,
        // and this one's polygon while its corners are projected.
        PrefetchFragment(f->nodeNext);
        if (!FacesSide(f, side)) continue;
        __builtin_prefetch(f->polygon);
        bool needsClip;
        if (!FragmentMayShow(f, needsClip)) continue;
        SetPolygonSwitches(f->polygon);
        take(f, needsClip);
    }
}
// Hands the parts of the node's attachments that lie toward a child on to that child, once per
// attachment and side, for the instances in view.
void RefineAttachments(BspNode* node);
// Whether the attachment's instance is shown, in view and reaches that side (1 front, -1 back)
// of the node.
bool AttachmentReachesSide(const BspNode* node, const BspAttachment* attachment, int32_t side);

// The fragment's corners through the projection cache.
struct FragmentProjection {
    bool canAppear;                  // a corner lies beyond depth 1
    bool needsClip;                  // a corner lies too near for the cache
    bool rectEmpty;                  // without clipping: the clamped rectangle has no area
    int32_t minX, minY, maxX, maxY;  // without clipping: the clamped rectangle in whole pixels
};
FragmentProjection ProjectFragment(const PolygonFragment* fragment);
