// The line format of scene files: one directive a line, a keyword followed by words, quoted
// texts and key=value options; a line that ends in '{' opens a block of child directives that a
// line holding only '}' closes. '#' starts a comment outside quotes.
//
//     texture "wall" generator=bricks size=64x64 {
//         colour mortar 90,90,80
//     }
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// An error in a scene file, naming the file and the line.
struct SceneError : std::runtime_error {
    SceneError(const std::string& file, int line, const std::string& what);
    std::string file;
    int line;
};

struct SceneDirective {
    std::string file;
    int line = 0;
    std::string keyword;
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> options;  // in file order
    std::vector<SceneDirective> children;
    bool block = false;  // written with { ... }, even if empty

    [[noreturn]] void Fail(const std::string& what) const;

    // The arguments, exactly n of them or between min and max.
    void ExpectArgs(size_t n) const { ExpectArgs(n, n); }
    void ExpectArgs(size_t min, size_t max) const;
    // Every option key must be one of these.
    void ExpectOptions(std::initializer_list<std::string_view> keys) const;

    const std::string* Option(std::string_view key) const;
    bool Has(std::string_view key) const { return Option(key) != nullptr; }
    std::string Text(std::string_view key, const std::string& otherwise) const;
    double Number(std::string_view key, double otherwise) const;
    long Integer(std::string_view key, long otherwise) const;
    // A number, integer or list given as an argument or as a text taken from this line.
    double NumberOf(const std::string& text, std::string_view what) const;
    long IntegerOf(const std::string& text, std::string_view what) const;
    // "a,b,c": exactly count numbers.
    std::vector<double> ListOf(const std::string& text, size_t count, std::string_view what) const;
    std::vector<double> List(std::string_view key, size_t count) const;
};

// Parses a whole scene file; throws SceneError.
std::vector<SceneDirective> ParseSceneText(std::string_view text, const std::string& file);
std::vector<SceneDirective> ParseSceneFile(const std::string& path);
