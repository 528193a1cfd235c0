/*
 * Copies polygons into one vertex store, packed end to end, with a table entry locating each run.
 * Handing out reads the table backwards, then empties both.
 */
#include "render/emit_queue.h"

#include <algorithm>

EmitQueue TheEmitQueue;

void ResetEmitQueue() {
    TheEmitQueue.storeEnd = 0;
    TheEmitQueue.count = 0;
    TheEmitQueue.refused = 0;
}

bool QueuePolygon(const FloatVertex* vertices, int32_t count, Texture* texture) {
    EmitQueue& q = TheEmitQueue;
    // Subtracting avoids overflow: at storeEnd 11998, four vertices are refused.
    if (count <= 0 || q.count >= kEmitQueuePolygons || count > kEmitQueueVertices - q.storeEnd) {
        ++q.refused;
        return false;
    }
    std::copy(vertices, vertices + count, q.store + q.storeEnd);
    q.polygons[q.count++] = {q.storeEnd, count, texture};
    q.storeEnd += count;
    return true;
}

void HandOutQueue(PolygonCallback& callback) {
    EmitQueue& q = TheEmitQueue;
    for (int32_t i = q.count - 1; i >= 0; --i) {
        const EmitQueueEntry& e = q.polygons[i];
        callback.Polygon(e.count, q.store + e.start, e.texture);
    }
    // The refused count stays until ResetEmitQueue.
    q.storeEnd = 0;
    q.count = 0;
}
