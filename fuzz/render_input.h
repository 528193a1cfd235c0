// The byte layout shared by the renderer's fuzz target and its seed tool: a view (eye, yaw, pitch,
// fog distance, flags: the view's in the low 10 bits, the sorted-list and the two callback bits,
// 0x400 to bake the lights, frame width and height), then polygons and lights of a small world,
// each record read field by field; whatever is missing at the end is left out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

enum RenderInputRecord : uint8_t {
    kInputPolygon = 0,  // n (uint8), n x 3 floats, flags (uint8), colour (uint8)
    kInputLight = 1,    // x, y, z, intensity, radius (floats), type (uint8)
};

// Reads values in order from the input; a read past the end fails.
class RenderInput {
  public:
    RenderInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    template <class T>
    bool Read(T& value) {
        if (size_ - offset_ < sizeof(T)) return false;
        std::memcpy(&value, data_ + offset_, sizeof(T));
        offset_ += sizeof(T);
        return true;
    }

  private:
    const uint8_t* data_;
    size_t size_;
    size_t offset_ = 0;
};
