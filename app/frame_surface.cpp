#include "app/frame_surface.h"

#include <algorithm>

#include "engine/palette.h"
#include "render/render_view.h"

platform::Size FrameSizeFor(platform::Size requested) {
    // The frame follows the window, but never past what the renderer draws and the presenter
    // shows: a larger window shows the largest frame centred in it.
    const int width = std::clamp(requested.width, 10, platform::Presenter::kMaxFrameSide);
    const int height = std::clamp(requested.height, 10, int(kMaxViewHeight));
    return {(width + 7) / 8 * 8, (height + 1) / 2 * 2};
}

void CreateFrameSurface(FrameSurface& surface, platform::Size requested) {
    const platform::Size size = FrameSizeFor(requested);
    surface.width = size.width;
    surface.height = size.height;
    surface.pixels.assign(size_t(size.width) * size_t(size.height), 0);
    for (int i = 0; i < kPaletteSize; ++i) {
        const auto channel = [](int32_t v) { return uint8_t(std::clamp(v, 0, 255)); };
        const platform::Colour colour{channel(ThePalette.red[i]), channel(ThePalette.green[i]),
                                      channel(ThePalette.blue[i])};
        surface.normal[size_t(i)] = colour;
        surface.red[size_t(i)] = colour;
        if (i >= kFirstAnimatedEntry && i < kFirstAnimatedEntry + kAnimatedEntries) {
            surface.red[size_t(i)].red = uint8_t(std::min(colour.red + 128, 255));
        }
    }
}
