/*
 * Loads the object definitions of the open archive, prints one row of totals for each, and counts
 * the problems found in names, textures and required models. The definitions stay loaded while the
 * world's instances are listed, because loading the world and printing an instance both need them.
 * They are freed last, so nothing remains for a later report. A failed load of the definitions
 * ends the report with one problem.
 */
#include "check_objects.h"

#include <cstdint>

#include "engine/load_error.h"
#include "engine/name_hash.h"
#include "engine/object_definition.h"
#include "engine/object_instance.h"
#include "engine/texture.h"
#include "engine/world_archive.h"
#include "engine/world_model.h"

namespace {

// The models the game cannot start without.
constexpr const char* kGameModels[] = {"ship.3ds", "ready.3ds", "HMissile.3ds", "bit.3ds"};

struct Totals {
    int32_t meshes = 0, vertices = 0, faces = 0, keys = 0, nodes = 0, edges = 0;
    int32_t unknownTextures = 0;
};

// Sums over the definition's meshes and track nodes. Rotation and position keys go into one total,
// and an edge is counted from the node it leaves, so it is not counted again at its other end.
// Unknown textures are counted by face: ten faces with one missing texture add 10.
Totals Count(const ObjectDefinition* d) {
    Totals t;
    for (const Mesh* m = d->firstMesh; m; m = m->next) {
        ++t.meshes;
        t.vertices += m->vertexCount;
        t.faces += m->faceCount;
        for (const RotationKey* k = m->firstRotationKey; k; k = k->next)
            ++t.keys;
        for (const PositionKey* k = m->firstPositionKey; k; k = k->next)
            ++t.keys;
        for (int32_t f = 0; f < m->faceCount; ++f) {
            if (m->textures[f] && m->textures[f]->placeholder) ++t.unknownTextures;
        }
    }
    for (const TrackNode* n = d->firstNode; n; n = n->next) {
        ++t.nodes;
        for (const TrackEdge* e = n->firstOutgoing; e; e = e->outgoingNext)
            ++t.edges;
    }
    return t;
}

// The world's placed objects, when the archive has a world the engine reads.
void ReportInstances(std::FILE* out) {
    const ArchiveEntry* entry = FindSection("*.VWL");
    if (!entry) return;
    char section[kArchiveNameLength + 1];
    ArchiveEntryName(*entry, section);
    WorldModel* world = nullptr;
    // A world that does not load is passed over without a message, as the world report tells of
    // it.
    if (!OpenSection(section) || !LoadPackedWorld(&world)) return;
    int32_t count = 0;
    for (const ObjectInstance* i = FirstInstance(world); i; i = i->next)
        ++count;
    std::fprintf(out, "instances in %s: %d\n", PrintableName(section).c_str(), count);
    for (const ObjectInstance* i = FirstInstance(world); i; i = i->next) {
        std::fprintf(out, "  %-20s %-20s at %.1f %.1f %.1f\n", i->name, i->definition->name, i->x,
                     i->y, i->z);
    }
    // Takes the head of the list each time, because deleting an instance also destroys its link to
    // the next one.
    while (ObjectInstance* i = FirstInstance(world))
        DeleteInstance(i);
    FreeWorld(world);
}

}  // namespace

int ReportObjects(const char* path, std::FILE* out, std::FILE* errors) {
    if (!OpenSection("OBJECTS") || !LoadPackedDefinitions()) {
        std::fprintf(errors, "worldcheck: %s: cannot load: %s\n", path, LoadErrorText().c_str());
        return 1;
    }
    int problems = 0;
    int32_t count = 0;
    // Counted in a pass of its own because the total is printed above the table.
    for (const ObjectDefinition* d = FirstDefinition(); d; d = NextDefinition(d))
        ++count;
    std::fprintf(out, "objects: %d definitions\n", count);
    std::fprintf(out, "  %-20s %6s %8s %6s %5s %5s %5s  %s\n", "name", "meshes", "vertices",
                 "faces", "keys", "nodes", "edges", "half extents");
    for (const ObjectDefinition* d = FirstDefinition(); d; d = NextDefinition(d)) {
        const Totals t = Count(d);
        std::fprintf(out, "  %-20s %6d %8d %6d %5d %5d %5d  %.2f %.2f %.2f\n", d->name, t.meshes,
                     t.vertices, t.faces, t.keys, t.nodes, t.edges, d->halfX, d->halfY, d->halfZ);
        if (d->id != static_cast<int32_t>(HashName(d->name))) {
            std::fprintf(errors, "worldcheck: %s: model \"%s\": id %08X is not its name's hash\n",
                         path, d->name, static_cast<unsigned>(d->id));
            ++problems;
        } else if (FindDefinition(d->name) != d) {
            std::fprintf(errors, "worldcheck: %s: model \"%s\" is hidden by an earlier one\n", path,
                         d->name);
            ++problems;
        }
        // However many faces are affected, a definition adds one problem here; the message carries
        // the number of faces.
        if (t.unknownTextures) {
            std::fprintf(errors,
                         "worldcheck: %s: model \"%s\": %d faces map textures that \"TEXTURES\" "
                         "lacks\n",
                         path, d->name, t.unknownTextures);
            ++problems;
        }
    }
    for (const char* model : kGameModels) {
        if (!FindDefinition(model)) {
            std::fprintf(errors, "worldcheck: %s: the game's model \"%s\" is missing\n", path,
                         model);
            ++problems;
        }
    }
    // Must come before the definitions are freed, since the listing prints each instance's
    // definition name.
    ReportInstances(out);
    FreeAllDefinitions();
    return problems;
}
