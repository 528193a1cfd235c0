// The deferred queue of the polygon-callback mode: the polygons of one frame kept in walk order
// and handed to the callback after the walk, the last queued first.
#pragma once

#include <cstdint>

#include "render/polygon_callback.h"

constexpr int32_t kEmitQueueVertices = 12000;
constexpr int32_t kEmitQueuePolygons = 3000;

struct EmitQueueEntry {
    int32_t start;  // of its records in the store
    int32_t count;  // vertices
    Texture* texture;
};

struct EmitQueue {
    FloatVertex store[kEmitQueueVertices];
    int32_t storeEnd;
    EmitQueueEntry polygons[kEmitQueuePolygons];
    int32_t count;
    int32_t refused;  // polygons that found the queue or the store full
};
extern EmitQueue TheEmitQueue;

void ResetEmitQueue();
// Appends a copy of the polygon when the table and the store have room; false (counted as
// refused) otherwise.
bool QueuePolygon(const FloatVertex* vertices, int32_t count, Texture* texture);
// Hands every queued polygon to the callback, the last queued first, and empties the queue.
void HandOutQueue(PolygonCallback& callback);
