// worldbuild: writes a world archive (and its music file) from a scene file.
#include <cstdio>
#include <exception>

#include "tools/archive_writer.h"
#include "tools/scene_build.h"
#include "tools/scene_file.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: worldbuild SCENE ARCHIVE\n");
        return 2;
    }
    try {
        BuildWorldFile(argv[1], argv[2]);
    } catch (const SceneError& e) {
        std::fprintf(stderr, "worldbuild: %s\n", e.what());
        return 1;
    } catch (const WriteError& e) {
        // A write failure is told with the archive's path in front, the other two with their
        // message alone. Handlers are tried in order, so this one must stay above std::exception,
        // which would take any error derived from it.
        std::fprintf(stderr, "worldbuild: %s: %s\n", argv[2], e.what());
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "worldbuild: %s\n", e.what());
        return 1;
    }
    return 0;
}
