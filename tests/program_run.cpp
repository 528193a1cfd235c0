/*
 * Runs a program as a child process and blocks until it has ended, then returns its exit code and
 * what it wrote. Output and errors go through out.txt and errors.txt in the current directory,
 * which each run truncates, so two runs at once need directories of their own. The child's
 * environment is the caller's, with the SDL and configuration directory variables replaced.
 */
#include "program_run.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string_view>
#include <thread>

extern char** environ;

namespace {

std::string Contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace

Outcome RunProgram(const char* program, const std::vector<std::string>& arguments,
                   std::chrono::milliseconds stopAfter) {
    const std::filesystem::path here = std::filesystem::current_path();
    const std::string out = (here / "out.txt").string();
    const std::string errors = (here / "errors.txt").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    const std::string config = "XDG_CONFIG_HOME=" + here.string();
    // The pointers collected below point into these strings, so the vector must stay unchanged and
    // alive until the spawn.
    std::vector<std::string> settings = {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy", config};
    std::vector<char*> environment;
    for (std::string& s : settings)
        environment.push_back(s.data());
    for (char** e = environ; *e; ++e) {
        // Inherited variables of these names are left out, so the child sees one value for each
        // setting made above.
        const std::string_view name(*e);
        if (!name.starts_with("SDL_") && !name.starts_with("XDG_CONFIG_HOME=")) {
            environment.push_back(*e);
        }
    }
    environment.push_back(nullptr);
    std::vector<std::string> words = {program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    Outcome outcome;
    const int spawned =
        posix_spawn(&pid, program, &actions, nullptr, argv.data(), environment.data());
    posix_spawn_file_actions_destroy(&actions);
    // A failed spawn returns the default outcome: code -1 and both texts empty.
    if (spawned != 0) return outcome;
    if (stopAfter.count() > 0) {
        std::this_thread::sleep_for(stopAfter);
        kill(pid, SIGTERM);
    }
    // A program that should have ended but runs on is stopped, so that the test fails rather
    // than hangs.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            // The blocking wait collects the killed child and its status, so the code below
            // becomes 128 + 9 = 137.
            waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // A program that returns 3 gives 3; one ended by an unhandled SIGTERM gives 128 + 15 = 143.
    outcome.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    outcome.out = Contents(out);
    outcome.errors = Contents(errors);
    return outcome;
}
