/*
 * Loads the archive's textures, models and first world into the engine's global lists, prints a
 * tally of what they hold and counts what is wrong. Run does the loading first, since World and
 * Textures read those lists, then prints the sections in a fixed order and frees what was loaded.
 * Each fault goes through Problem, which writes one message and raises the count that Run returns.
 * The archive is not opened here: the path serves only for messages.
 */
#include "scene_report.h"

#include <strings.h>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "engine/name_hash.h"
#include "engine/object_definition.h"
#include "engine/object_instance.h"
#include "engine/polygon.h"
#include "engine/property_list.h"
#include "engine/scene_node.h"
#include "engine/texture.h"
#include "engine/world_archive.h"
#include "engine/world_model.h"
#include "sound_effects.h"

namespace {

// Textures compares exactly five characters, so a new prefix must have that length too.
const char* const kSequences[] = {"!sht_", "!exp_", "!bld_", "!hmi_"};
const char* const kPictures[] = {"cockpit.bmp", "hands1.bmp", "hands2.bmp", "hands3.bmp",
                                 "hands4.bmp",  "hands6.bmp", "hands7.bmp", "hands8.bmp",
                                 "hands9.bmp",  "lfire.bmp",  "rfire.bmp"};
// Values of an instance's "type" property, in the order they are printed.
const char* const kEnemyTypes[] = {"man", "drone", "truck", "ship", "turret", "none"};
// Definitions that mark an instance as an enemy when it has no "type" property.
const char* const kEnemyModels[] = {"drugie.3ds", "truck.3ds", "drone.3ds",
                                    "ship.3ds",   "ready.3ds", "turret.3ds"};

// Equality is that of the engine's name hashes, not of the characters. A null value, as from a
// property that is not there, matches no word.
bool SameWord(const char* value, const char* word) {
    return value && HashName(value) == HashName(word);
}

// A polygon of two vertices is a line: the marker of a door or a stretch of a path.
int LineCount(const SceneNode* node) {
    int lines = 0;
    for (int32_t i = 0; i < node->polygonCount; ++i)
        lines += node->polygons[i]->vertexCount == 2;
    return lines;
}

class Report {
  public:
    Report(const char* path, std::FILE* out, std::FILE* errors)
        : path_(path), out_(out), errors_(errors) {}

    // A section that is absent or fails to load is no problem in itself: its part of the report is
    // left out. The textures flag records this for Textures, a null world for World.
    int Run() {
        const bool textures =
            GetSectionOffset("TEXTURES") >= 0 && OpenSection("TEXTURES") && ReadTextureTable();
        // Definitions come before the world, and World later compares instances with them by
        // pointer.
        if (GetSectionOffset("OBJECTS") >= 0 && OpenSection("OBJECTS")) LoadPackedDefinitions();
        WorldModel* world = nullptr;
        const ArchiveEntry* entry = FindSection("*.VWL");
        if (entry) {
            char name[kArchiveNameLength + 1];
            ArchiveEntryName(*entry, name);
            if (!OpenSection(name) || !LoadPackedWorld(&world)) world = nullptr;
        }
        std::fprintf(out_, "game data:\n");
        if (world) World(world);
        if (textures) Textures();
        Sounds();
        // Instances point at definitions, so the world is released before them.
        FreeWorld(world);
        FreeAllDefinitions();
        FreeAllTextures();
        return problems_;
    }

  private:
    void Problem(const std::string& what) {
        std::fprintf(errors_, "worldcheck: %s: %s\n", path_, what.c_str());
        ++problems_;
    }

    // Walks the instances for enemies, the scene nodes for paths, doors, flashing and damage, and
    // the polygons for animation. Only the scene nodes can raise problems here.
    void World(const WorldModel* world) {
        std::map<std::string, int> enemies, functions;
        for (const ObjectInstance* i = world->firstInstance; i; i = i->next) {
            const char* type = FindPropertyByName(i->properties, "type");
            // Adding false still creates the map entry, so a type nobody uses is printed as 0. A
            // "type" outside the list is counted nowhere, not even by model.
            for (const char* t : kEnemyTypes)
                enemies[t] += SameWord(type, t);
            if (!type) {
                for (const char* m : kEnemyModels) {
                    // Without the null test an instance lacking a definition would equal a lookup
                    // that came back null.
                    enemies["by model"] += i->definition && i->definition == FindDefinition(m);
                }
            }
            if (const char* f = FindPropertyByName(i->properties, "function")) {
                // Any other word counts as a patrol, while an instance without the property is not
                // counted at all.
                const bool known =
                    SameWord(f, "wait") || SameWord(f, "escort") || SameWord(f, "path");
                ++functions[known ? f : "patrol"];
            }
        }
        std::fprintf(out_, "  enemies:");
        for (const char* t : kEnemyTypes)
            std::fprintf(out_, " %s %d,", t, enemies[t]);
        std::fprintf(out_, " by model %d; functions:", enemies["by model"]);
        for (const auto& [f, n] : functions)
            std::fprintf(out_, " %s %d", f.c_str(), n);
        std::fprintf(out_, "\n  paths:");

        int sliding = 0, swinging = 0, flashing = 0, damageable = 0;
        for (const SceneNode* n = FirstSceneNode(world); n; n = NextSceneNode(n)) {
            const std::string name = n->name ? n->name : "";
            // A path is a node with an "object" property and at least one line; other nodes with
            // the property are passed over.
            if (const char* object = GetNodeProperty(n, "object"); object && LineCount(n) > 0) {
                std::fprintf(out_, " %s %d lines,", object, LineCount(n));
                for (int k = 0; k < 16; ++k) {
                    // Elements 0, 5, 10 and 15 are the diagonal, so this compares the matrix with
                    // the identity, exactly. The break keeps it to one problem a node.
                    if (n->worldMatrix[k] != (k % 5 == 0 ? 1.0f : 0.0f)) {
                        Problem("path node \"" + name + "\" moves its lines from their places");
                        break;
                    }
                }
            }
            // rfind from position 0 tests for a prefix; the case of the letters matters.
            if (name.rfind("door_", 0) == 0 || name.rfind("moving_", 0) == 0)
                Door(world, n, sliding, swinging);
            // atof gives 0 for text that is not a number, so such a node does not count as
            // flashing.
            if (const char* speed = GetNodeProperty(n, "flash")) flashing += std::atof(speed) > 0;
            if (const char* wreck = GetNodeProperty(n, "damaged")) {
                ++damageable;
                if (!FindSceneNode(world, wreck)) {
                    Problem("\"" + name + "\" names the damaged version \"" + wreck +
                            "\", which is not there");
                }
            }
        }
        int animated = 0;
        for (const WorldPolygon* p = world->firstPolygon; p; p = p->next) {
            // A polygon without a mapping is not asked for the property.
            animated += p->mapping && GetPolygonProperty(p, "animated");
        }
        std::fprintf(out_,
                     "\n  doors: %d sliding, %d swinging; %d flashing nodes, %d damageable, %d "
                     "animated polygons\n",
                     sliding, swinging, flashing, damageable, animated);
    }

    // Counts the door and checks its marker and parent. A node of another type, or of none, is
    // neither counted nor checked. The name is not null here, since the caller matched a prefix of
    // it.
    void Door(const WorldModel* world, const SceneNode* n, int& sliding, int& swinging) {
        const char* type = GetNodeProperty(n, "type");
        if (!type || (std::strcmp(type, "sliding") != 0 && std::strcmp(type, "swinging") != 0))
            return;
        // The second letter tells the two accepted words apart: "sliding" has l, "swinging" has w.
        ++(type[1] == 'l' ? sliding : swinging);
        if (LineCount(n) == 0) Problem(std::string("door \"") + n->name + "\" has no marker line");
        if (const char* parent = GetNodeProperty(n, "parent");
            parent && !FindSceneNode(world, parent)) {
            Problem(std::string("door \"") + n->name + "\" names the parent \"" + parent +
                    "\", which is not there");
        }
    }

    // Called only when the texture table was read; otherwise each sequence and picture would be
    // told as missing.
    void Textures() {
        std::fprintf(out_, "  frame sequences:");
        for (const char* prefix : kSequences) {
            int frames = 0;
            for (const Texture* t = TextureList.first; t; t = t->next) {
                // Only the prefix is compared, without regard to case, so whatever follows it
                // counts as a frame.
                frames += strncasecmp(t->name, prefix, 5) == 0;
            }
            std::fprintf(out_, " %s %d", prefix, frames);
            if (frames == 0) Problem(std::string("no frames of the sequence ") + prefix);
        }
        int pictures = 0;
        for (const char* picture : kPictures) {
            bool found = false;
            for (const Texture* t = TextureList.first; t && !found; t = t->next) {
                found = strcasecmp(t->name, picture) == 0;
            }
            pictures += found;
            if (!found) Problem(std::string("no cockpit picture ") + picture);
        }
        std::fprintf(out_, "\n  cockpit pictures: %d of %zu\n", pictures, std::size(kPictures));
    }

    // An effect without a section only lowers the count. One with a malformed section is counted
    // as present and also told as a problem.
    void Sounds() {
        int present = 0;
        for (const std::string& effect : SoundEffectNames()) {
            const std::string section = effect + ".wav";
            if (GetSectionOffset(section.c_str()) < 0) continue;
            ++present;
            // The usual 44-byte header with the format chunk first: bytes 20 and 21 hold the
            // format tag, 1 for PCM, and byte 34 the bits a sample. The tests run left to right,
            // so the bytes are looked at only after a successful read.
            unsigned char head[44] = {};
            if (!OpenSection(section.c_str()) || !ReadBytes(head, sizeof head) ||
                std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVEfmt ", 8) != 0 ||
                head[20] != 1 || head[21] != 0 || head[34] != 8) {
                Problem("sound section " + section + " is not an 8-bit PCM wave");
            }
        }
        std::fprintf(out_, "  sound effects: %d of %zu\n", present, SoundEffectNames().size());
    }

    const char* path_;
    // Both streams belong to the caller and are not closed here.
    std::FILE* out_;
    std::FILE* errors_;
    int problems_ = 0;
};

}  // namespace

int ReportGameData(const char* path, std::FILE* out, std::FILE* errors) {
    return Report(path, out, errors).Run();
}
