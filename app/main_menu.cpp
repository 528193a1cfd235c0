/*
 * Describes the menu bar, the shortcut keys and the hover prompts as plain data, joined by command
 * ids. Choosing an item or pressing its key yields the same id, and the code that handles commands
 * needs to know nothing about either. A new command may need an entry in each of the three
 * functions.
 */
#include "app/main_menu.h"

#include "game/game_document.h"

namespace {

// Looks the prompt up by command, so an item cannot show a text that differs from CommandPrompt's
// answer.
platform::MenuItem Item(const char* text, platform::CommandId command) {
    return {text, command, CommandPrompt(command)};
}

}  // namespace

// In the item texts '&' marks the mnemonic letter, and the part after the tab is only a label for
// the key. The key itself is bound in AddMainAccelerators, so a changed shortcut has to be edited
// in both places. Entries with an empty text and command 0 divide the groups.
platform::MenuBar MainMenu() {
    return {
        {"&File", {Item("E&xit", kCommandExit)}},
        {"&Options",
         {
             Item("&Auto LoRes\t   F11", kCommandAutoLowRes),
             Item("Display &Framerate\t   F", kCommandToggleFramerate),
             Item("No &Cockpit", kCommandNoCockpit),
             Item("", 0),
             Item("&Wireframe", kCommandWireframe),
             Item("&Texture Mapping", kCommandTextureMapping),
             Item("&Dynamic Lighting", kCommandDynamicLighting),
             Item("&Highlights", kCommandHighlights),
             Item("", 0),
             Item("Full &Screen\tAlt+Enter", kCommandFullScreen),
             Item("&320x240\tF2", kCommand320x240),
             Item("&640x480\tF3", kCommand640x480),
             Item("&800x600\tF4", kCommand800x600),
             Item("", 0),
             Item("&Enemies Active", kCommandEnemiesActive),
             Item("So&und Enabled\tS", kCommandSoundEnabled),
             Item("", 0),
             Item("Radar\tR", kCommandRadar),
             Item("Radar Zoom in\t+", kCommandRadarZoomIn),
             Item("Radar Zoom out\t-", kCommandRadarZoomOut),
             Item("", 0),
             Item("Depth Cueing", kCommandDepthCueing),
         }},
        {"&Help", {Item("&About...", kCommandAbout)}},
    };
}

void AddMainAccelerators(platform::AcceleratorTable& table) {
    using platform::Key;
    // The second argument holds the modifier keys, 0 for none. C works although the menu item's
    // text names no key.
    table.Add(Key::C, 0, kCommandNoCockpit);
    table.Add(Key::R, 0, kCommandRadar);
    table.Add(Key::S, 0, kCommandSoundEnabled);
    table.Add(Key::KeypadPlus, 0, kCommandRadarZoomIn);
    table.Add(Key::F11, 0, kCommandAutoLowRes);
    table.Add(Key::F2, 0, kCommand320x240);
    table.Add(Key::F3, 0, kCommand640x480);
    table.Add(Key::F4, 0, kCommand800x600);
    // Needs Alt: Return by itself is not bound in this table.
    table.Add(Key::Return, platform::kAlt, kCommandFullScreen);
    table.Add(Key::KeypadMinus, 0, kCommandRadarZoomOut);
}

// Returns string literals, which live as long as the program, so menu items may keep the pointer.
const char* CommandPrompt(platform::CommandId command) {
    switch (command) {
        case kCommandToggleFramerate:
            return "Display current framerate and additional information about rendered scene";
        case kCommandFullScreen:
            return "Swithch to Full Screen Mode (DirectDraw)";
        case kCommandNoCockpit:
            return "Disable Cockpit";
        case kCommand320x240:
            return "Switch to 320x240 Window";
        case kCommand640x480:
            return "Switch to 640x480 Window";
        case kCommand800x600:
            return "Switch to 800x600 Window";
        case kCommandWireframe:
            return "Toggle Wireframe Mode";
        case kCommandTextureMapping:
            return "Toggle Texture Mapping";
        case kCommandDynamicLighting:
            return "Toggle Dynamic Lighting";
        case kCommandHighlights:
            return "Toggle Highlights";
        case kCommandEnemiesActive:
            return "Toggle enemy ships activity";
        case kCommandAutoLowRes:
            return "Toggle auto low-res mode";
        case kCommandSoundEnabled:
            return "Toggle sound effects";
        case kCommandRadar:
            return "Toggle radar screen on/off";
        case kCommandDepthCueing:
            return "Toggle depth cueing";
        // Exit, About, the radar zoom commands and the dividers' 0 end here and get an empty
        // string, never a null pointer.
        default:
            return "";
    }
}
