/*
 * Finds accelerators by searching in the order they were added, so an earlier entry hides a later
 * duplicate, and splits menu texts into label and key hint.
 */
#include "platform/commands.h"

namespace platform {

void AcceleratorTable::Add(Key key, uint8_t modifiers, CommandId command) {
    entries_.push_back(Accelerator{key, modifiers, command});
}

CommandId AcceleratorTable::Find(Key key, uint8_t modifiers) const {
    for (const Accelerator& entry : entries_) {
        if (entry.key == key && entry.modifiers == modifiers) return entry.command;
    }
    return 0;
}

MenuLabel SplitMenuText(std::string_view text) {
    MenuLabel result;
    const size_t tab = text.find('\t');
    // Without a tab, `tab` is npos and the label is the whole text.
    const std::string_view label = text.substr(0, tab);
    for (size_t i = 0; i < label.size(); ++i) {
        if (label[i] == '&') {
            // "&&" leaves one '&'; a single one drops out, so "Full &Screen" gives "Full Screen".
            if (i + 1 < label.size() && label[i + 1] == '&') result.label += '&';
            ++i;
            if (i < label.size() && label[i] != '&') result.label += label[i];
            continue;
        }
        result.label += label[i];
    }
    if (tab != std::string_view::npos) {
        std::string_view hint = text.substr(tab + 1);
        while (!hint.empty() && hint.front() == ' ')
            hint.remove_prefix(1);
        result.hint = hint;
    }
    return result;
}

}  // namespace platform
