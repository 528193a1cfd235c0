/*
 * Reads the Linux link /proc/self/exe for the running executable's path, giving an empty string on
 * failure.
 */
#include "platform/program_path.h"

#include <filesystem>
#include <system_error>

namespace platform {

std::string ProgramFileName() {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : self.string();
}

}  // namespace platform
