// render-seeds DIRECTORY: writes the seed corpus of the renderer's fuzz target (render_input.h):
// a room with a window and a near wall under a point light and a light volume, seen from inside.
#include <cstdio>
#include <string>
#include <vector>

#include "fuzz/render_input.h"

namespace {

struct Bytes {
    std::vector<uint8_t> data;
    // Copies the value as it lies in memory, the way RenderInput::Read takes it back. The
    // argument's type sets the number of bytes, so a plain int where a uint8_t is due would shift
    // all that follows.
    template <class T>
    void Put(T value) {
        const auto* p = reinterpret_cast<const uint8_t*>(&value);
        data.insert(data.end(), p, p + sizeof(T));
    }
    // The rectangle o, o + b, o + a + b, o + a.
    void Rect(const float o[3], const float a[3], const float b[3], uint8_t flags, uint8_t colour) {
        Put(kInputPolygon);
        Put(uint8_t{2});  // four corners
        for (int k = 0; k < 4; ++k) {
            for (int i = 0; i < 3; ++i)
                Put(o[i] + ((k == 2 || k == 3) ? a[i] : 0) + ((k == 1 || k == 2) ? b[i] : 0));
        }
        Put(flags);
        Put(colour);
    }
};

void Write(const std::string& path, const Bytes& bytes) {
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(bytes.data.data(), 1, bytes.data.size(), f);
        std::fclose(f);
    }
}

Bytes Room(float yaw, float fog, uint32_t flags) {
    Bytes b;
    for (float v : {10.0f, -20.0f, -30.0f, yaw, 0.2f, fog})
        b.Put(v);
    b.Put(flags);
    // The target turns these two bytes into a frame 8 * (2 + 6) = 64 wide and 2 * (5 + 20 * 2) =
    // 90 high.
    b.Put(uint8_t{6});
    b.Put(uint8_t{20});
    const float h = 100;
    // Rect goes along b first, so the cross product b x a points into the room for each wall: the
    // first, at z = h, gives y x x = -z. Swapping a and b would turn a wall round.
    const float walls[6][3][3] = {
        {{-h, -h, h}, {2 * h, 0, 0}, {0, 2 * h, 0}},  {{-h, -h, -h}, {0, 2 * h, 0}, {2 * h, 0, 0}},
        {{-h, -h, -h}, {0, 0, 2 * h}, {0, 2 * h, 0}}, {{h, -h, -h}, {0, 2 * h, 0}, {0, 0, 2 * h}},
        {{-h, h, -h}, {0, 0, 2 * h}, {2 * h, 0, 0}},  {{-h, -h, -h}, {2 * h, 0, 0}, {0, 0, 2 * h}},
    };
    for (int i = 0; i < 6; ++i)
        b.Rect(walls[i][0], walls[i][1], walls[i][2], 0, static_cast<uint8_t>(40 + i));
    const float window[3][3] = {{-30, -5, 50}, {15, 0, 0}, {0, 10, 0}};
    b.Rect(window[0], window[1], window[2], 0x02, 0);
    const float wall[3][3] = {{-10, -10, 40}, {20, 0, 0}, {0, 20, 0}};
    b.Rect(wall[0], wall[1], wall[2], 0, 100);
    // This light and the next are as many as the target takes from one input.
    b.Put(kInputLight);
    for (float v : {0.0f, -50.0f, 0.0f, 1.0f, 400.0f})
        b.Put(v);
    b.Put(uint8_t{1});
    b.Put(kInputLight);
    for (float v : {-50.0f, -50.0f, 20.0f, 1.0f, 300.0f})
        b.Put(v);
    b.Put(uint8_t{2});
    return b;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: render-seeds DIRECTORY\n");
        return 2;
    }
    const std::string dir = argv[1];
    // 0x400 asks for the lights to be baked, which only this room and the grids one do. The target
    // draws each view at fog distance -1 and then at the given one, so a seed that gives -1 gets
    // both frames without fog.
    Write(dir + "/room.bin", Room(0.3f, -1.0f, 0x381 | 0x400));
    Write(dir + "/room-fog-wire.bin", Room(2.0f, 1000.0f, 0x383 | 0x40));
    Write(dir + "/room-grids.bin", Room(-1.0f, 300.0f, 0x38D | 0x400));
    Write(dir + "/room-sorted.bin", Room(0.8f, 500.0f, 0x38D | 0x800));
    Write(dir + "/room-callback.bin", Room(0.5f, 400.0f, 0x381 | 0x1000));
    Write(dir + "/room-callback-queued.bin", Room(-0.4f, -1.0f, 0x381 | 0x3000));
    return 0;
}
