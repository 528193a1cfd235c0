#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/keyboard.h"

namespace platform {

// A menu or accelerator command; 0 is no command.
using CommandId = uint16_t;

// The state an update handler sets for one command before its menu item is drawn or its
// accelerator runs. Commands start enabled and unchecked.
struct CommandState {
    CommandId id = 0;
    bool enabled = true;
    bool checked = false;
    void Enable(bool on = true) { enabled = on; }
    void SetCheck(bool on = true) { checked = on; }
};

// One key with exactly these modifiers (Modifier bits) runs one command.
struct Accelerator {
    Key key = Key::None;
    uint8_t modifiers = 0;
    CommandId command = 0;
};

class AcceleratorTable {
  public:
    void Add(Key key, uint8_t modifiers, CommandId command);
    // The command of the first entry for this key and modifier set; 0 when none.
    CommandId Find(Key key, uint8_t modifiers) const;

  private:
    std::vector<Accelerator> entries_;
};

// A menu item's text marks its access letter with '&' ("&&" for a plain '&') and puts the
// key hint after a tab: "Full &Screen\tAlt+Enter".
struct MenuItem {
    std::string text;
    CommandId command = 0;  // 0: a separator
    std::string prompt;     // what the command does, shown while the pointer rests on it
};

struct Menu {
    std::string title;
    std::vector<MenuItem> items;
};

using MenuBar = std::vector<Menu>;

// The label without access marks and the key hint of a menu text.
struct MenuLabel {
    std::string label;
    std::string hint;
};
MenuLabel SplitMenuText(std::string_view text);

}  // namespace platform
