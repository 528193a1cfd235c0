/*
 * Keeps the last frame and palette in memory and draws them with OpenGL when the window has a
 * context. Show stores a packed copy of the pixels and SetPalette stores colours; Draw then
 * creates the GL objects if needed, uploads a changed frame, places it, runs the overlay and swaps
 * buffers. The shader does the palette lookup, so a palette change needs no new frame upload. GL
 * objects belong to the context they were made in, so each use first compares that context with
 * the window's current one.
 */
#include "platform/present.h"

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cstring>

#include "platform/sdl_window.h"

namespace platform {
namespace {

// Needs no vertex buffer: vertex ids 0 to 3 give the corners (0,0), (1,0), (0,1) and (1,1), which
// form a full-viewport strip. uv is flipped vertically because the frame's top row is uploaded
// first and so sits at texture coordinate 0.
const char* const kVertexShader = R"(#version 330 core
out vec2 uv;
void main() {
    vec2 corner = vec2(float(gl_VertexID & 1), float((gl_VertexID >> 1) & 1));
    uv = vec2(corner.x, 1.0 - corner.y);
    gl_Position = vec4(corner * 2.0 - 1.0, 0.0, 1.0);
}
)";

// The frame texture holds palette indices; the palette texture turns them into colours.
const char* const kFragmentShader = R"(#version 330 core
in vec2 uv;
out vec4 colour;
uniform sampler2D frame;
uniform sampler2D palette;
void main() {
    int index = int(texture(frame, uv).r * 255.0 + 0.5);
    colour = texelFetch(palette, ivec2(index, 0), 0);
}
)";

// Returns 0 on failure, with the shader already deleted.
GLuint Compile(GLenum kind, const char* source) {
    const GLuint shader = glCreateShader(kind);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

}  // namespace

// The GL objects for one context. The names mean nothing in another context, so before destruction
// either this context must be current or Abandon must have zeroed them.
struct Presenter::Gpu {
    void* context = nullptr;  // the objects below live and die with this context
    GLuint program = 0;
    GLuint vertexArray = 0;
    GLuint frameTexture = 0;
    GLuint paletteTexture = 0;
    int textureWidth = 0;
    int textureHeight = 0;

    bool Start() {
        const GLuint vertex = Compile(GL_VERTEX_SHADER, kVertexShader);
        const GLuint fragment = Compile(GL_FRAGMENT_SHADER, kFragmentShader);
        if (vertex && fragment) {
            program = glCreateProgram();
            glAttachShader(program, vertex);
            glAttachShader(program, fragment);
            glLinkProgram(program);
            GLint ok = 0;
            glGetProgramiv(program, GL_LINK_STATUS, &ok);
            if (!ok) {
                glDeleteProgram(program);
                program = 0;
            }
        }
        // The linked program keeps what it needs, so the shader objects can go whether or not
        // linking succeeded.
        if (vertex) glDeleteShader(vertex);
        if (fragment) glDeleteShader(fragment);
        if (!program) return false;
        glUseProgram(program);
        // The samplers read texture units 0 and 1, which Draw must bind to the frame and the
        // palette. glUniform1i acts on the program in use, hence glUseProgram first.
        glUniform1i(glGetUniformLocation(program, "frame"), 0);
        glUniform1i(glGetUniformLocation(program, "palette"), 1);
        // Stays empty, but a core profile will not draw without a vertex array bound.
        glGenVertexArrays(1, &vertexArray);
        glGenTextures(1, &frameTexture);
        glGenTextures(1, &paletteTexture);
        for (GLuint texture : {frameTexture, paletteTexture}) {
            glBindTexture(GL_TEXTURE_2D, texture);
            // Blending two neighbouring palette indices would give a third, unrelated colour, so
            // filtering must stay at nearest.
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        }
        // Applies to paletteTexture, which the loop bound last. The storage has no defined
        // contents until UploadPalette fills it.
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 256, 1, 0, GL_RGB, GL_UNSIGNED_BYTE, nullptr);
        return true;
    }

    // The context is gone, and its objects with it.
    void Abandon() { program = vertexArray = frameTexture = paletteTexture = 0; }

    ~Gpu() {
        if (frameTexture) glDeleteTextures(1, &frameTexture);
        if (paletteTexture) glDeleteTextures(1, &paletteTexture);
        if (vertexArray) glDeleteVertexArrays(1, &vertexArray);
        if (program) glDeleteProgram(program);
    }

    // colours points at the entry for index first, not at the start of the palette.
    void UploadPalette(const Colour* colours, int first, int count) {
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glBindTexture(GL_TEXTURE_2D, paletteTexture);
        glTexSubImage2D(GL_TEXTURE_2D, 0, first, 0, count, 1, GL_RGB, GL_UNSIGNED_BYTE, colours);
    }

    void UploadFrame(const uint8_t* pixels, int width, int height) {
        // Rows are packed without padding. With GL's default alignment of 4, a 641-pixel row would
        // be read as 644 bytes and the picture would slant.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glBindTexture(GL_TEXTURE_2D, frameTexture);
        // A new Gpu starts at 0 by 0, so its first upload always allocates storage; later frames
        // of the same size reuse it.
        if (width != textureWidth || height != textureHeight) {
            glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, width, height, 0, GL_RED, GL_UNSIGNED_BYTE,
                         pixels);
            textureWidth = width;
            textureHeight = height;
        } else {
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_RED, GL_UNSIGNED_BYTE,
                            pixels);
        }
    }
};

static_assert(sizeof(Colour) == 3, "palette entries are uploaded as packed RGB");

Presenter::Presenter(Window& window) : window_(window) {}

// Deleting GL names affects whichever context is current, so the window's context is made current
// first. If the context has changed or gone, the names are dropped without any GL call.
Presenter::~Presenter() {
    if (!gpu_) return;
    if (GpuIsCurrent()) {
        SDL_GL_MakeCurrent(window_.native().window, window_.native().context);
    } else {
        gpu_->Abandon();
    }
    gpu_.reset();
}

// Compares handles only and does not ask GL which context is bound. False without a Gpu or a
// context.
bool Presenter::GpuIsCurrent() const {
    return gpu_ && window_.native().context && gpu_->context == window_.native().context;
}

void Presenter::SetPalette(std::span<const Colour> colours, int first) {
    if (first < 0 || first >= 256) return;
    // Entries past 255 are dropped: 10 colours from 250 on store only the first 6.
    const int count = int(std::min<size_t>(colours.size(), size_t(256 - first)));
    if (count == 0) return;
    // The copy in memory is updated even without a context, so a Gpu created later receives the
    // whole palette.
    std::copy_n(colours.begin(), count, palette_.begin() + first);
    if (GpuIsCurrent()) gpu_->UploadPalette(palette_.data() + first, first, count);
}

bool Presenter::Show(const uint8_t* pixels, int width, int height, int stride) {
    if (!pixels || width <= 0 || height <= 0 || width > kMaxFrameSide || height > kMaxFrameSide ||
        stride < width) {
        return false;
    }
    // Rows are stored without the stride's padding, so pixel (x, y) is at y * width + x, as
    // ColourAt and UploadFrame expect.
    frame_.resize(size_t(width) * size_t(height));
    for (int y = 0; y < height; ++y) {
        std::memcpy(frame_.data() + size_t(y) * width, pixels + size_t(y) * stride, width);
    }
    width_ = width;
    height_ = height;
    frameChanged_ = true;
    Draw();
    return true;
}

void Presenter::ShowAgain() {
    Draw();
}

void Presenter::SetOverlay(std::function<void()> draw) {
    overlay_ = std::move(draw);
}

// Before the first frame both sides are 0, so every position is outside.
Colour Presenter::ColourAt(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return {};
    return palette_[frame_[size_t(y) * width_ + x]];
}

Point Presenter::CentreOffset(Size client, Size frame) {
    return {(client.width - frame.width) / 2, (client.height - frame.height) / 2};
}

// For a 640x480 frame and logical size in a 1920x1080 client area, the factors are 3 and 2.25. The
// smaller one gives 1440x1080 at (240, 0).
Presenter::Placement Presenter::Place(Size client, Size frame, Size logical) {
    if (logical.width <= 0 || logical.height <= 0) return {CentreOffset(client, frame), frame};
    const double scale =
        std::min(double(client.width) / logical.width, double(client.height) / logical.height);
    const Size shown{int(frame.width * scale), int(frame.height * scale)};
    return {CentreOffset(client, shown), shown};
}

void Presenter::Draw() {
    // Counted before the context check, so frames count without a display too.
    ++shown_;
    Window::Native& native = window_.native();
    if (!native.context) return;
    if (gpu_ && !GpuIsCurrent()) {
        gpu_->Abandon();  // the window was opened again with a new context
        gpu_.reset();
    }
    if (!gpu_) {
        auto gpu = std::make_unique<Gpu>();
        gpu->context = native.context;
        // On failure nothing is kept, and the next Draw tries again.
        if (!gpu->Start()) return;
        gpu_ = std::move(gpu);
        gpu_->UploadPalette(palette_.data(), 0, 256);
        // The new context has no frame texture contents, so the stored frame must be uploaded even
        // if it was shown before.
        frameChanged_ = true;
    }
    const Size drawable = window_.DrawableSize();
    const Size client = window_.ClientSize();
    const int menu = window_.MenuBarHeight();
    // glClear respects the scissor box, so scissoring must be off for the whole drawable to turn
    // black.
    glDisable(GL_SCISSOR_TEST);
    glViewport(0, 0, drawable.width, drawable.height);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    if (width_ > 0 && height_ > 0) {
        if (frameChanged_) gpu_->UploadFrame(frame_.data(), width_, height_);
        frameChanged_ = false;
        const auto [at, shown] = Place(client, {width_, height_}, window_.LogicalSize());
        glEnable(GL_SCISSOR_TEST);
        // Keeps a frame larger than the client area from spilling into the menu bar's rows.
        glScissor(0, 0, client.width, client.height);
        // GL counts y from the bottom, while Place counts from the top of the client area below
        // the menu. With a drawable height of 500, a menu of 20, at.y of 40 and a height of 400,
        // the lower edge is at 40.
        glViewport(at.x, drawable.height - menu - at.y - shown.height, shown.width, shown.height);
        glUseProgram(gpu_->program);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, gpu_->frameTexture);
        glActiveTexture(GL_TEXTURE1);
        glBindTexture(GL_TEXTURE_2D, gpu_->paletteTexture);
        // Uploads bind to whichever unit is active, which is why both textures are bound again on
        // each draw.
        glActiveTexture(GL_TEXTURE0);
        glBindVertexArray(gpu_->vertexArray);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        glBindVertexArray(0);
        glDisable(GL_SCISSOR_TEST);
        glViewport(0, 0, drawable.width, drawable.height);
    }
    // Runs after the scissor and viewport are reset, so it can draw over the whole drawable, and
    // before the swap, so it appears with this frame.
    if (overlay_) overlay_();
    SDL_GL_SwapWindow(native.window);
}

}  // namespace platform
