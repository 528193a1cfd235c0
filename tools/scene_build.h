// Scene files turned into the archive's contents: the palette and textures, the object
// definitions and the world, read from the directives of the scene format (tools/README.md).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "objects_writer.h"
#include "scene_file.h"
#include "texture_writer.h"
#include "world_writer.h"

struct SceneSpec {
    TextureSetSpec textures;
    std::vector<DefinitionSpec> definitions;
    WorldSpec world;
    std::string worldName = "WORLD.VWL";  // the world section's name
    bool sounds = false;                  // the sound effects are written
    std::string music;                    // the tune's file name beside the archive, or empty
    // Where each polygon and texture was given, for the writer's errors about them.
    struct Source {
        std::string file;
        int line = 0;
    };
    std::vector<Source> polygonSources;
    std::vector<Source> textureSources;
};

// Reads the directives; bitmap paths are taken relative to baseDir. Throws SceneError naming
// the directive's file and line.
SceneSpec BuildScene(const std::vector<SceneDirective>& directives, const std::string& baseDir);

// Writes the archive: "TEXTURES" and the texture pixels, "OBJECTS", the world section and the
// sound effects. Throws WriteError, or SceneError at its directive for a polygon or texture
// the engine refuses.
void WriteSceneArchive(const SceneSpec& scene, const std::string& path);
// The same into memory: bytes holds the archive, replacing what it held.
void WriteSceneArchive(const SceneSpec& scene, std::vector<uint8_t>& bytes);

// Reads a scene file and writes its archive and, when the scene names one, the music file in
// the archive's directory. Throws SceneError or WriteError.
void BuildWorldFile(const std::string& scenePath, const std::string& archivePath);
