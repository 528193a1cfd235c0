/*
 * Feeds fuzz input to the engine by two routes: as a file in memory with a path under
 * /proc/self/fd, and as archive bytes passed to OpenArchiveBytes. The file route keeps one
 * descriptor and rewrites it for each input. The section route appends the directory that
 * WriteSectionSeed cuts off a finished archive, so those two must agree on its layout.
 */
#include "fuzz/fuzz_input.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "engine/memory_pool.h"
#include "engine/world_archive.h"
#include "tools/archive_writer.h"

namespace {

int OpenMemoryFile(const char* name) {
    return memfd_create(name, 0);
}

std::string FdPath(int fd) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    return path;
}

struct InputFile {
    // Comes first because members are initialised in declaration order and the path is made from
    // it.
    int fd = OpenMemoryFile("input");
    std::string path = FdPath(fd);
};

InputFile& Input() {
    static InputFile file;
    return file;
}

bool WriteAt(int fd, const void* bytes, size_t size, size_t offset) {
    return pwrite(fd, bytes, size, static_cast<off_t>(offset)) == static_cast<ssize_t>(size);
}

}  // namespace

std::string MemoryFilePath(const char* name) {
    return FdPath(OpenMemoryFile(name));
}

const char* InputAsFile(const uint8_t* data, size_t size) {
    InputFile& in = Input();
    // Truncating first keeps out the tail of a longer earlier input: 10 bytes after 100 leave a
    // file of 10.
    if (in.fd < 0 || ftruncate(in.fd, 0) != 0 || !WriteAt(in.fd, data, size, 0)) return nullptr;
    return in.path.c_str();
}

bool OpenInputArchive(const uint8_t* data, size_t size) {
    return OpenArchiveBytes(data, size);
}

bool OpenInputSection(const char* section, const uint8_t* data, size_t size) {
    // Static because the archive reads these bytes after the call returns; the next call
    // overwrites them, so the archive has to be closed by then.
    static std::vector<uint8_t> bytes;
    // The zeroed entry puts the section at offset 0 and pads a short name with zeros.
    ArchiveEntry entry{};
    std::memcpy(entry.name, section, std::min(std::strlen(section), sizeof entry.name));
    const int32_t count = 1;
    bytes.assign(data, data + size);
    const auto* e = reinterpret_cast<const uint8_t*>(&entry);
    bytes.insert(bytes.end(), e, e + sizeof entry);
    const auto* c = reinterpret_cast<const uint8_t*>(&count);
    bytes.insert(bytes.end(), c, c + sizeof count);
    return OpenArchiveBytes(bytes.data(), bytes.size());
}

PoolBalance::PoolBalance() : before_(PoolBlocksInUse()) {}

PoolBalance::~PoolBalance() {
    if (PoolBlocksInUse() != before_) __builtin_trap();
}

void WriteSectionSeed(const std::string& file, const char* section,
                      const std::function<void(PackedWriter&)>& write) {
    const std::string archivePath = file + ".vlt";
    {
        ArchiveWriter archive(archivePath);
        archive.BeginSection(section);
        PackedWriter out(archive);
        write(out);
        archive.EndSection();
        archive.Finish();
    }
    std::string bytes;
    {
        std::ifstream in(archivePath, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    std::filesystem::remove(archivePath);
    bytes.resize(bytes.size() - sizeof(ArchiveEntry) - 4);
    std::ofstream(file, std::ios::binary) << bytes;
}
