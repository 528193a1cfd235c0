/*
 * Each ScratchFile claims a unique file name when it is constructed and deletes that file when it
 * is destroyed. Tests fill the file with raw bytes or through ArchiveWriter, then read it back
 * whole or open it with the engine's archive functions, whose open state is global rather than
 * held by the fixture.
 */
#include "archive_fixture.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "engine/packed_stream.h"
#include "engine/world_archive.h"
#include "tools/archive_writer.h"

ScratchFile::ScratchFile() {
    const char* dir = std::getenv("TMPDIR");
    std::string pattern = std::string(dir && *dir ? dir : "/tmp") + "/quellmark-test-XXXXXX";
    // mkstemp replaces the six X's in place, so pattern holds the real name only after this call.
    // The file then exists and keeps the name reserved once the descriptor is closed.
    const int fd = mkstemp(pattern.data());
    if (fd < 0) throw std::runtime_error("cannot make a scratch file");
    close(fd);
    path_ = pattern;
}

ScratchFile::~ScratchFile() {
    if (CurrentArchiveMode() != kArchiveClosed) CloseArchive();
    DiscardPackedRead();
    unlink(path_.c_str());
}

void ScratchFile::WriteRaw(const std::string& bytes) const {
    std::ofstream out(path_, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void ScratchFile::WriteArchive(
    const std::vector<std::pair<std::string, std::string>>& sections) const {
    ArchiveWriter archive(path_);
    for (const auto& [name, bytes] : sections) {
        archive.BeginSection(name);
        archive.Write(bytes.data(), bytes.size());
        archive.EndSection();
    }
    archive.Finish();
}

std::string ScratchFile::ReadAll() const {
    std::ifstream in(path_, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

bool OpenStream(const ScratchFile& file, const std::string& bytes) {
    file.WriteArchive({{"S", bytes}});
    return OpenArchive(file.path()) && OpenSection("S");
}
