/*
 * Starts a program as a child process, lets a test signal, pause, stop or wait for it, and reads
 * back its two output files once it has ended. The process id ties the methods together: it is
 * positive while there is a child to act on and 0 after a failed start or a finished Wait, when
 * the signalling methods do nothing. RunProgram wraps start and wait for tests that need just the
 * result.
 */
#include "program_runner.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

extern char** environ;

namespace {

std::string Contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace

Program::Program(const char* path, const std::vector<std::string>& arguments,
                 std::string errorsFile, std::vector<std::string> settings)
    : errorsFile_(std::move(errorsFile)) {
    const std::string errors = (std::filesystem::current_path() / errorsFile_).string();
    const std::string out = errors + ".out";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    const std::string config = "XDG_CONFIG_HOME=" + std::filesystem::current_path().string();
    // The caller's settings are already in the vector, so appending keeps them ahead of these
    // defaults.
    for (const char* fallback : {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"})
        settings.emplace_back(fallback);
    settings.push_back(config);
    // Pointers are taken only after the last setting is added, since a growing vector would move
    // the strings and leave them dangling.
    std::vector<char*> environment;
    for (std::string& s : settings)
        environment.push_back(s.data());
    for (char** e = environ; *e; ++e) {
        const std::string_view name(*e);
        // The program's own variables are dropped too, so a value in the tester's shell cannot
        // change a result; a test passes them in `settings`.
        if (!name.starts_with("SDL_") && !name.starts_with("XDG_CONFIG_HOME=") &&
            !name.starts_with("QUELLMARK_")) {
            environment.push_back(*e);
        }
    }
    environment.push_back(nullptr);
    std::string program = path;
    std::vector<std::string> words = arguments;
    std::vector<char*> argv = {program.data()};
    for (std::string& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environment.data()) !=
        0) {
        // 0 marks that there is no child. It must never reach kill, where 0 means the caller's
        // whole process group, hence the `pid_ > 0` checks.
        pid_ = 0;
    }
    posix_spawn_file_actions_destroy(&actions);
}

Program::~Program() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        // Collects the killed child, which would otherwise stay behind as a zombie.
        waitpid(pid_, nullptr, 0);
    }
}

void Program::Signal(int signal) const {
    if (pid_ > 0) kill(pid_, signal);
}

bool Program::Pause(std::chrono::milliseconds limit) {
    if (pid_ <= 0) return false;
    kill(pid_, SIGSTOP);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        // WUNTRACED makes waitpid report a stopped child as well as an ended one. A result of 0
        // means no change yet; an end or an error makes Pause return false.
        const pid_t done = waitpid(pid_, &status, WNOHANG | WUNTRACED);
        if (done == pid_ && WIFSTOPPED(status)) return true;
        if (done != 0) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

Outcome Program::Wait(std::chrono::milliseconds limit) {
    Outcome outcome;
    if (pid_ <= 0) return outcome;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    pid_t done = 0;
    while ((done = waitpid(pid_, &status, WNOHANG)) == 0 &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (done == pid_) {
        outcome.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    } else {
        // The status is not kept, so the code stays -1 and a timeout differs from a program that
        // died of a signal by itself. SIGKILL also ends a paused child.
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    pid_ = 0;
    // The names are relative here but were made absolute at the start, so the current directory
    // must not change in between.
    outcome.out = Contents(errorsFile_ + ".out");
    outcome.errors = Contents(errorsFile_);
    return outcome;
}

Outcome Program::Stop(std::chrono::milliseconds limit) {
    // A paused child does not act on SIGTERM until it gets SIGCONT; without that, Wait runs to its
    // limit and kills it.
    if (pid_ > 0) kill(pid_, SIGTERM);
    return Wait(limit);
}

Outcome RunProgram(const char* path, const std::vector<std::string>& arguments,
                   std::chrono::milliseconds stopAfter, std::vector<std::string> settings) {
    Program program(path, arguments, "errors.txt", std::move(settings));
    if (stopAfter.count() > 0) {
        std::this_thread::sleep_for(stopAfter);
        return program.Stop();
    }
    return program.Wait(std::chrono::seconds(20));
}
