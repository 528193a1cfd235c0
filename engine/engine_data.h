// The engine's data that outlives a world.
#pragma once

// Frees every object definition, every texture and the global properties; the application's
// exit.
void FreeEngineData();
