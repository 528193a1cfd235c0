#include "property_list.h"

#include <cstring>

#include "memory_pool.h"
#include "name_hash.h"
#include "packed_stream.h"

PropertyList GlobalProperties = nullptr;

namespace {

int32_t TextBytes(const char* text) {
    return static_cast<int32_t>(std::strlen(text)) + 1;
}

// Entries read from a section are registered so that an abandoned read can be discarded whole.
// They go last entry first, each before its value, the reverse of their allocation: the registry
// finds each at its end, where a list of any length in allocation order would be searched whole.
void FreeRegisteredList(PropertyList& list) {
    Property* reversed = nullptr;
    while (Property* p = list) {
        list = p->next;
        p->next = reversed;
        reversed = p;
    }
    while (Property* p = reversed) {
        reversed = p->next;
        char* value = p->value;
        FreeRegistered(p, sizeof(Property));
        FreeRegistered(value, TextBytes(value));
    }
}

}  // namespace

const char* FindProperty(const Property* head, int32_t key) {
    for (const Property* p = head; p; p = p->next) {
        if (p->key == key) return p->value;
    }
    return nullptr;
}

const char* FindPropertyByName(const Property* head, const char* name) {
    return FindProperty(head, static_cast<int32_t>(HashName(name)));
}

void FreePropertyList(PropertyList& list) {
    while (Property* p = list) {
        list = p->next;
        PoolFree(p->value, TextBytes(p->value));
        PoolFreeRecord(p);
    }
}

bool ReadPropertyList(PropertyList& list) {
    list = nullptr;
    int32_t count = 0;
    if (!ReadInt(&count)) return false;
    Property** tail = &list;
    for (; count > 0; --count) {
        int32_t key = 0;
        char* value = nullptr;
        if (!ReadInt(&key) || !ReadString(&value)) {
            FreeRegisteredList(list);
            return false;
        }
        auto* entry = static_cast<Property*>(AllocRegistered(sizeof(Property)));
        if (!entry) {
            FreeRegistered(value, TextBytes(value));
            FreeRegisteredList(list);
            return false;
        }
        entry->key = key;
        entry->value = value;
        entry->next = nullptr;
        *tail = entry;
        tail = &entry->next;
    }
    return true;
}
