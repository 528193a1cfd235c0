// The polygon-callback render mode: the frame's visible polygons handed to the view's callback as
// float vertex records instead of being drawn. The same walk, culling and span-buffer coverage as
// the normal frame choose them; in immediate mode each reaches the callback during the walk,
// nearest first, and the model instances follow; with the deferred queue (kViewDeferredCallbacks)
// the models join the walk at their leaves and everything is handed out farthest first.
#pragma once

#include <cstdint>

struct BspAttachment;
struct BspNode;
struct MeshInstance;
struct RenderView;
struct WorldModel;

// The world pass of a callback frame, after the frame set-up (camera, node transforms, instances,
// span buffer, vertex cache): nothing without kViewTextured, a world tree or a callback. Writes to
// no frame.
void EmitCallbackFrame(WorldModel* world, RenderView& view);
// The walk from a node; mask bits 0..5 name the ClipPlanes entries still to be tested.
void EmitBspNode(BspNode* node, int32_t mask, int32_t depth);
// Deferred queue: the attachment's faces on that side of its node, clipped to the frustum and to
// the region of the path, into the callback's model buffer.
void EmitNodeModelInstance(const BspAttachment* attachment, int32_t side);
// Deferred queue: the model buffer sorted nearest first and appended to the queue.
void QueueModelPolygons();
// Immediate mode: every front face of a shown instance in view, unclipped, to the callback; a face
// with a vertex nearer than depth 1 is left out.
void EmitModelInstance(const MeshInstance* meshInstance);
