// The program itself in a child process, headless with SDL's dummy drivers and a settings
// directory of its own (the current one), its standard error written to a file.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

struct Outcome {
    int code = -1;  // exit code, 128 + signal, or -1 when it never started or had to be killed
    std::string errors;
};

class Program {
  public:
    // Starts QUELLMARK_PROGRAM in the current directory with the arguments; standard error
    // goes to `errorsFile` there. `settings` ("NAME=value") come before the headless defaults,
    // so they win.
    explicit Program(const std::vector<std::string>& arguments,
                     std::string errorsFile = "errors.txt", std::vector<std::string> settings = {});
    // A program still running is killed.
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // Waits for the end, at most `limit`; a program still running then is killed (code -1).
    Outcome Wait(std::chrono::milliseconds limit);
    // SIGTERM, then Wait.
    Outcome Stop(std::chrono::milliseconds limit = std::chrono::seconds(20));
    bool Started() const { return pid_ > 0; }

  private:
    pid_t pid_ = 0;
    std::string errorsFile_;
};

// Runs the program to its end, or sends it SIGTERM after `stopAfter` when that is set.
Outcome RunProgram(const std::vector<std::string>& arguments = {},
                   std::chrono::milliseconds stopAfter = {},
                   std::vector<std::string> settings = {});
