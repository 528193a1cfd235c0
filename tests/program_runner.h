// One of the project's programs in a child process, headless with SDL's dummy drivers and a
// settings directory of its own (the current one), its standard output and error written to
// files there.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

struct Outcome {
    int code = -1;  // exit code, 128 + signal, or -1 when it never started or had to be killed
    std::string out;
    std::string errors;
};

class Program {
  public:
    // Starts `path` in the current directory with the arguments; standard error goes to
    // `errorsFile` there, standard output to the same name with ".out" added. `settings`
    // ("NAME=value") come before the headless defaults, so they win.
    Program(const char* path, const std::vector<std::string>& arguments,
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
    pid_t Pid() const { return pid_; }
    void Signal(int signal) const;
    // SIGSTOP, then waits until the stop has taken effect (false after `limit`).
    bool Pause(std::chrono::milliseconds limit = std::chrono::seconds(10));

  private:
    pid_t pid_ = 0;
    std::string errorsFile_;
};

// Runs the program to its end (killed after 20 s, so that a test fails rather than hangs), or
// sends it SIGTERM after `stopAfter` when that is set.
Outcome RunProgram(const char* path, const std::vector<std::string>& arguments = {},
                   std::chrono::milliseconds stopAfter = {},
                   std::vector<std::string> settings = {});
