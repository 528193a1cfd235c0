// The main window's menu and its accelerator table, with the ids of their commands.
#pragma once

#include "platform/commands.h"

constexpr platform::CommandId kCommandExit = 57665;
constexpr platform::CommandId kCommandAbout = 57664;
constexpr platform::CommandId kCommandFullScreen = 32772;
constexpr platform::CommandId kCommandNoCockpit = 32773;
constexpr platform::CommandId kCommand320x240 = 32774;
constexpr platform::CommandId kCommand640x480 = 32775;
constexpr platform::CommandId kCommand800x600 = 32776;
constexpr platform::CommandId kCommandWireframe = 32777;
constexpr platform::CommandId kCommandTextureMapping = 32778;
constexpr platform::CommandId kCommandDynamicLighting = 32779;
constexpr platform::CommandId kCommandHighlights = 32780;
constexpr platform::CommandId kCommandEnemiesActive = 32781;
constexpr platform::CommandId kCommandAutoLowRes = 32782;
constexpr platform::CommandId kCommandSoundEnabled = 32783;
constexpr platform::CommandId kCommandRadar = 32784;
constexpr platform::CommandId kCommandRadarZoomIn = 32785;
constexpr platform::CommandId kCommandRadarZoomOut = 32786;

// File, Options and Help, in the order the window shows them.
platform::MenuBar MainMenu();
// The keys of the Options menu: C, R, S, keypad + and -, F11, F2 to F4 and Alt+Enter.
void AddMainAccelerators(platform::AcceleratorTable& table);
// A command's prompt, shown as the menu item's hover text; empty when it has none.
const char* CommandPrompt(platform::CommandId command);
