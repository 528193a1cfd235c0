// RenderStats: the per-frame counters behind the view's statistics line
// "%.1f fps, %i polygons total, %i rendered, %i visible". Zeroed at the start of every frame.
#pragma once

#include <cstdint>

struct RenderStats {
    int32_t PixelsDrawn;       // pixels written this frame
    int32_t PolygonsRendered;  // polygons handed to a rasteriser front end or to the flat filler
    int32_t PolygonsVisible;   // of those, the ones that wrote at least one pixel
};

extern RenderStats TheRenderStats;
