/*
 * Holds the one shared pass counter, which starts at zero.
 */
#include "engine/pass_stamp.h"

int32_t PassStamp = 0;
