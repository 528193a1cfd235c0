// How the document's factories hand a new object over.
#pragma once

#include <string_view>

#include "game/object_manager.h"
#include "platform/message_box.h"

// The object to the manager; for a failed allocation (null) the box with the text instead.
// Written as Added(new (std::nothrow) Kind(owner, NextObjectId(), ...), text): a new-expression
// evaluates its arguments only after the allocation succeeded, so a failure takes no id.
template <class T>
T* Added(T* object, std::string_view failure) {
    if (!object) {
        platform::MessageBox(failure, platform::MessageIcon::Stop, platform::MessageButtons::Ok);
        return nullptr;
    }
    if (!TheObjectManager) {
        delete object;
        return nullptr;
    }
    TheObjectManager->Add(object);
    return object;
}
