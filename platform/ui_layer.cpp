/*
 * Runs Dear ImGui over the game's frame on the window's OpenGL context. The constructor sets
 * active_ only when the context and both backends are up, and the other methods fall back to doing
 * or claiming nothing without it. Events come in through Feed, and Draw then builds and renders a
 * whole interface frame, handing chosen commands back to the caller instead of running them.
 */
#include "platform/ui_layer.h"

#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>
#include <imgui.h>

#include "platform/app.h"
#include "platform/sdl_window.h"

namespace platform {

UiLayer::UiLayer(Window& window) : window_(window) {
    Window::Native& native = window.native();
    // A headless window has no OpenGL context, so the layer stays inactive.
    if (!native.context) return;
    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;  // no layout file beside the game
    io.Fonts->AddFontDefault();
    io.Fonts->Build();  // the font's size sets the menu bar's height before the first frame
    ImGui::StyleColorsClassic();
    // Dialogs are opaque, and a modal one leaves the frame beneath it as it was, undimmed.
    ImVec4* colours = ImGui::GetStyle().Colors;
    colours[ImGuiCol_ModalWindowDimBg] = ImVec4(0, 0, 0, 0);
    colours[ImGuiCol_PopupBg].w = 1.0f;
    colours[ImGuiCol_WindowBg].w = 1.0f;
    // Each failure from here on undoes just what was set up before it, in reverse, because the
    // destructor does nothing while active_ is false.
    if (!ImGui_ImplSDL2_InitForOpenGL(native.window, native.context)) {
        ImGui::DestroyContext();
        return;
    }
    if (!ImGui_ImplOpenGL3_Init("#version 330 core")) {
        ImGui_ImplSDL2_Shutdown();
        ImGui::DestroyContext();
        return;
    }
    active_ = true;
}

UiLayer::~UiLayer() {
    if (!active_) return;
    Window::Native& native = window_.native();
    // The OpenGL backend deletes its textures and buffers in the current context, so the window's
    // own must be current first.
    if (native.context) SDL_GL_MakeCurrent(native.window, native.context);
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext();
}

void UiLayer::Feed(const SDL_Event& event) {
    if (active_) ImGui_ImplSDL2_ProcessEvent(&event);
}

bool UiLayer::WantsKeyboard() const {
    return active_ && ImGui::GetIO().WantCaptureKeyboard;
}

bool UiLayer::WantsMouse() const {
    return active_ && ImGui::GetIO().WantCaptureMouse;
}

int UiLayer::MenuBarHeight() const {
    if (!active_) return 0;
    const ImGuiStyle& style = ImGui::GetStyle();
    // Font size plus padding above and below, rounded to the nearest pixel by adding a half before
    // the cut. A font of 13 with a padding of 3 gives 13 + 6 + 0.5 = 19.5, so 19.
    return int(ImGui::GetIO().Fonts->Fonts[0]->FontSize + style.FramePadding.y * 2.0f + 0.5f);
}

void UiLayer::Draw(const std::vector<TextLine>& text, int clientTop, const MenuBar& menu,
                   bool showMenu, const std::function<CommandState(CommandId)>& query,
                   std::vector<CommandId>& chosen, bool& menuOpen, Modal* modal) {
    // Cleared before the active check, so the caller gets a definite answer from an inactive layer
    // too.
    menuOpen = false;
    if (!active_) return;
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    // This has to sit between the two NewFrame calls: the SDL backend has just filled in
    // MouseDown, and ImGui::NewFrame is about to turn it into clicks. The buttons are blanked
    // frame after frame until SDL reports none held.
    if (ignoreHeld_) {
        if (SDL_GetMouseState(nullptr, nullptr) == 0) {
            ignoreHeld_ = false;
        } else {
            for (bool& down : ImGui::GetIO().MouseDown)
                down = false;
        }
    }
    ImGui::NewFrame();
    // The background list lies beneath all ImGui windows, so menus and dialogs cover these lines.
    ImDrawList* draw = ImGui::GetBackgroundDrawList();
    const float width = ImGui::GetIO().DisplaySize.x;
    for (const TextLine& line : text) {
        const ImVec2 at(float(line.at.x), float(line.at.y + clientTop));
        const ImVec2 size = ImGui::CalcTextSize(line.text.c_str());
        // Line positions and clip bounds count from the client area's top, while ImGui counts from
        // the window's, hence clientTop in both.
        draw->PushClipRect(ImVec2(0, float(line.clipTop + clientTop)),
                           ImVec2(width, float(line.clipBottom + clientTop)), true);
        draw->AddRectFilled(at, ImVec2(at.x + size.x, at.y + size.y), IM_COL32(0, 0, 0, 255));
        draw->AddText(at, IM_COL32(255, 255, 255, 255), line.text.c_str());
        draw->PopClipRect();
    }
    if (showMenu && !menu.empty() && ImGui::BeginMainMenuBar()) {
        for (const Menu& entry : menu) {
            const MenuLabel title = SplitMenuText(entry.title);
            // With a dialog up the titles are still drawn but disabled, so no menu opens. EndMenu
            // may be called only when BeginMenu answered true, which the `continue` ensures.
            if (!ImGui::BeginMenu(title.label.c_str(), modal == nullptr)) continue;
            menuOpen = true;
            for (const MenuItem& item : entry.items) {
                // Command 0 marks a separator and is never passed to `query`.
                if (item.command == 0) {
                    ImGui::Separator();
                    continue;
                }
                // The update pass: each item's state is asked just before it is drawn.
                const CommandState state = query(item.command);
                const MenuLabel label = SplitMenuText(item.text);
                if (ImGui::MenuItem(label.label.c_str(),
                                    label.hint.empty() ? nullptr : label.hint.c_str(),
                                    state.checked, state.enabled)) {
                    chosen.push_back(item.command);
                }
                // Without a status bar the command's prompt is the item's hover text.
                if (!item.prompt.empty() &&
                    ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
                    // The prompt goes through "%s" so that a percent sign in it is shown as text.
                    ImGui::SetTooltip("%s", item.prompt.c_str());
                }
            }
            ImGui::EndMenu();
        }
        ImGui::EndMainMenuBar();
    }
    // Drawn inside the same ImGui frame, so it must come before Render closes that frame.
    if (modal) modal->DrawModal();
    ImGui::Render();
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
}

}  // namespace platform
