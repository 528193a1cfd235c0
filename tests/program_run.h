// Runs one of the project's programs in the current directory, headless, for the tests that
// check what a program says and how it ends.
#pragma once

#include <chrono>
#include <string>
#include <vector>

struct Outcome {
    int code = -1;  // the exit code, or 128 + the signal that ended the process
    std::string out;
    std::string errors;
};

// Runs the program with the arguments, SDL's dummy drivers and the current directory as its
// settings directory; with `stopAfter` set it is sent SIGTERM after that time.
Outcome RunProgram(const char* program, const std::vector<std::string>& arguments = {},
                   std::chrono::milliseconds stopAfter = {});
