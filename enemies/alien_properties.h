// The numbers of a world object's tuning properties, read as the run-time library's text
// conversions read them, except that a value they cannot hold keeps the default.
#pragma once

#include <cstdint>

#include "engine/property_list.h"

// The value of the first entry with the key, or null for an empty list or no such entry.
const char* LookupProperty(int32_t key, PropertyList list);
// The leading number of a present, non-empty value (0 when it has none) replaces the field;
// "nan", an infinity or a number beyond a float's range keeps it.
void ReadFloatProperty(PropertyList list, int32_t key, float& field);
// The leading integer, held to the range of int32.
void ReadIntProperty(PropertyList list, int32_t key, int32_t& field);
