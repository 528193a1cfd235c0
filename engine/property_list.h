// Property lists: the (key, text) pairs that the world data attach to their records.
#pragma once

#include <cstdint>

struct Property {
    int32_t key;  // NameHash of the property's name
    char* value;  // NUL-terminated, a pool block of exactly its length + 1 bytes
    Property* next;
};

// The head of a singly linked list of Property entries, in file order; keys need not be unique.
using PropertyList = Property*;

// Consulted last by the property look-ups of polygons and scene nodes; always empty.
extern PropertyList GlobalProperties;

// The first entry's value with that key, or null.
const char* FindProperty(const Property* head, int32_t key);

// The first entry's value whose key is HashName(name), or null.
const char* FindPropertyByName(const Property* head, const char* name);

// Releases every entry and its text; the list is empty afterwards.
void FreePropertyList(PropertyList& list);

// Reads a list from the open packed section: int32 count, then count times an int32 key and a
// string. A short stream or a failed allocation frees what was read and leaves the list empty.
bool ReadPropertyList(PropertyList& list);
