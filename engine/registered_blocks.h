// The blocks allocated while a packed section is read, each registered so that a read that is
// abandoned can give back everything it took.
#pragma once

#include <cstdint>

void* AllocRegistered(int32_t size);
// Releases a registered block and forgets it, so that a later discard does not see it.
void FreeRegistered(void* block, int32_t size);
// Forgets every block registered, which now belong to the records read.
void ForgetRegisteredBlocks();
// Gives back every block registered and forgets them.
void FreeRegisteredBlocks();
