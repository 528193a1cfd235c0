/*
 * Releases definitions first, then textures, then the list held in GlobalProperties.
 */
#include "engine/engine_data.h"

#include "engine/object_definition.h"
#include "engine/property_list.h"
#include "engine/texture.h"

void FreeEngineData() {
    FreeAllDefinitions();
    FreeAllTextures();
    FreePropertyList(GlobalProperties);
}
