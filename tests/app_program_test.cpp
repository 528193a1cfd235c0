// The program itself, headless: it ends with code 1 and its text on a missing, truncated or
// corrupted WORLD.VLT, and runs the game on a good one until a termination signal ends it
// cleanly.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "game_world_fixture.h"

extern char** environ;

namespace {

struct Outcome {
    int code = -1;
    std::string errors;
};

// Runs the program in the current directory with SDL's dummy drivers and its own settings
// directory; with `stopAfter` set it is sent SIGTERM after that time.
Outcome RunProgram(std::chrono::milliseconds stopAfter = {}) {
    const std::string errors = (std::filesystem::current_path() / "errors.txt").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    const std::string config = "XDG_CONFIG_HOME=" + std::filesystem::current_path().string();
    std::vector<std::string> settings = {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy", config};
    std::vector<char*> environment;
    for (std::string& s : settings)
        environment.push_back(s.data());
    for (char** e = environ; *e; ++e) {
        const std::string_view name(*e);
        if (!name.starts_with("SDL_") && !name.starts_with("XDG_CONFIG_HOME=")) {
            environment.push_back(*e);
        }
    }
    environment.push_back(nullptr);
    char program[] = QUELLMARK_PROGRAM;
    char* arguments[] = {program, nullptr};
    pid_t pid = 0;
    Outcome outcome;
    if (posix_spawn(&pid, program, &actions, nullptr, arguments, environment.data()) != 0) {
        return outcome;
    }
    posix_spawn_file_actions_destroy(&actions);
    if (stopAfter.count() > 0) {
        std::this_thread::sleep_for(stopAfter);
        kill(pid, SIGTERM);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    outcome.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::ifstream in(errors);
    outcome.errors.assign(std::istreambuf_iterator<char>(in), {});
    return outcome;
}

TEST(ProgramTest, BadWorldFilesEndTheProgramWithTheirText) {
    ScratchDirectory directory;
    const std::string cannotOpen =
        "Kel (exclamation): Error reading data file (can not open stream/file) [OK]\n";
    Outcome missing = RunProgram();
    EXPECT_EQ(missing.code, 1);
    EXPECT_EQ(missing.errors,
              "quellmark: WORLD.VLT: no such file in the current directory\n" + cannotOpen);

    WriteGameWorld("WORLD.VLT");
    std::filesystem::resize_file("WORLD.VLT", std::filesystem::file_size("WORLD.VLT") - 3);
    Outcome truncated = RunProgram();
    EXPECT_EQ(truncated.code, 1);
    EXPECT_EQ(truncated.errors,
              "quellmark: ./WORLD.VLT: the directory count is outside 0..1000\n" + cannotOpen);

    // The world section overwritten with noise.
    GameWorld corrupt;
    corrupt.worldBytes = std::string(256, '\xA5');
    WriteGameWorld("WORLD.VLT", corrupt);
    Outcome corrupted = RunProgram();
    EXPECT_EQ(corrupted.code, 1);
    EXPECT_TRUE(corrupted.errors.starts_with(
        "quellmark: ./WORLD.VLT: section \"LEVEL.VWL\", field \"reference\" at offset "))
        << corrupted.errors;
    EXPECT_TRUE(corrupted.errors.ends_with(
        ": -1515870811 introduces a record out of turn (0 read so far)\n"
        "Kel (exclamation): Error reading data file (load packed world failed) [OK]\n"))
        << corrupted.errors;
}

TEST(ProgramTest, RunsOnAGoodWorldUntilAskedToQuit) {
    ScratchDirectory directory;
    WriteGameWorld("world.vlt");
    const Outcome run = RunProgram(std::chrono::milliseconds(1500));
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.errors, "");
    EXPECT_TRUE(std::filesystem::exists("quellmark/lobby.ini"));
}

}  // namespace
