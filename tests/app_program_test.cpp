// The program itself, headless: it ends with code 1 and its text on a missing, truncated or
// corrupted WORLD.VLT, and runs the game on a good one until a termination signal ends it
// cleanly.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "game_world_fixture.h"
#include "program_runner.h"

namespace {

// Starts the real program in a scratch directory and checks its exit code and error text, on
// damaged input and on good input. Each test creates the directory first, then writes or spoils
// the world file by a relative name, and only then runs the program, which looks for that file in
// its current directory. The wrapper fixes the program path and passes no arguments, so the tests
// differ only in the stop delay and the extra settings.
Outcome RunProgram(std::chrono::milliseconds stopAfter = {},
                   std::vector<std::string> settings = {}) {
    return ::RunProgram(QUELLMARK_PROGRAM, {}, stopAfter, std::move(settings));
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
    // Three bytes are cut from the end, and the expected complaint is about the directory count,
    // not about a short file.
    std::filesystem::resize_file("WORLD.VLT", std::filesystem::file_size("WORLD.VLT") - 3);
    Outcome truncated = RunProgram();
    EXPECT_EQ(truncated.code, 1);
    EXPECT_EQ(truncated.errors,
              "quellmark: ./WORLD.VLT: the directory count is outside 0..1000\n" + cannotOpen);

    // The world section overwritten with noise.
    GameWorld corrupt;
    // Four of these bytes read as a signed 32-bit number give 0xA5A5A5A5, or -1515870811, in
    // either byte order; the message below must quote that value.
    corrupt.worldBytes = std::string(256, '\xA5');
    WriteGameWorld("WORLD.VLT", corrupt);
    Outcome corrupted = RunProgram();
    EXPECT_EQ(corrupted.code, 1);
    // The text is compared in two halves, which leaves the offset between them open.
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
    // The name is in lower case here and in capitals in the test above; the program must find
    // both.
    WriteGameWorld("world.vlt");
    const Outcome run = RunProgram(std::chrono::milliseconds(1500));
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.errors, "");
    EXPECT_TRUE(std::filesystem::exists("quellmark/lobby.ini"));
}

TEST(ProgramTest, WithoutASoundDeviceRunsSilentWithoutABox) {
    ScratchDirectory directory;
    WriteGameWorld("world.vlt");
    const Outcome run =
        RunProgram(std::chrono::milliseconds(1500), {"SDL_AUDIODRIVER=nosuchdriver"});
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.errors, "");
}

}  // namespace
