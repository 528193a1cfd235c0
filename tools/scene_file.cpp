/*
 * Turns scene text into a tree of directives and converts their words to typed values on request.
 * ParseSceneText walks the text line by line, lets a LineLexer split each line into words, and
 * gathers a block's directives in OpenLevels until its '}' hands them to the parent as children.
 * Values stay strings at that stage; the SceneDirective methods check and convert them when a
 * reader asks, so a malformed number is reported only then. The first error in the text ends the
 * parse with a SceneError.
 */
#include "scene_file.h"

#include <array>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

namespace {

// What each byte is to the lexer, looked up instead of compared with each special character in
// turn: the lexer visits every byte of the file.
enum CharClass : unsigned char { kWord, kSpace, kSpecial };

// Value-initialising the array makes each byte kWord, which is zero, so just the exceptions are
// listed; bytes above 127 and a backslash outside quotes thus belong to words. '\r' counts as
// space so that lines ending in CR LF parse like the others.
constexpr std::array<CharClass, 256> MakeCharClasses() {
    std::array<CharClass, 256> classes{};
    for (unsigned char c : {' ', '\t', '\r'})
        classes[c] = kSpace;
    for (unsigned char c : {'"', '=', '{', '}', '#'})
        classes[c] = kSpecial;
    return classes;
}

constexpr std::array<CharClass, 256> kCharClasses = MakeCharClasses();

// Where char is signed, a byte above 127 would be negative and index outside the table without the
// cast.
CharClass ClassOf(char c) {
    return kCharClasses[static_cast<unsigned char>(c)];
}

// Reads one line from left to right. It holds a view of the text and a reference to the file name,
// so both must outlive it.
class LineLexer {
public:
    LineLexer(std::string_view text, const std::string& file, int line)
        : text_(text), file_(file), line_(line) {}

    // A '#' met between words ends the line by a jump to its end. It also ends a bare word: a#b
    // reads as a, then a comment. Token does not call this inside quotes, so there the character
    // is kept.
    void SkipSpace() {
        while (pos_ < text_.size() && ClassOf(text_[pos_]) == kSpace)
            ++pos_;
        if (pos_ < text_.size() && text_[pos_] == '#') pos_ = text_.size();
    }
    bool AtEnd() {
        SkipSpace();
        return pos_ == text_.size();
    }
    // Skips space first, so key = value reads the same as key=value.
    char Peek() { return AtEnd() ? '\0' : text_[pos_]; }
    void Take() { ++pos_; }

    // A bare word or a quoted text, into out; quoted tells which. The text is assigned and
    // appended in place rather than built as a new string and moved.
    void Token(std::string& out, bool& quoted) {
        SkipSpace();
        // Reads the character unchecked: callers first make sure with AtEnd or Peek that something
        // is left on the line.
        quoted = text_[pos_] == '"';
        if (!quoted) {
            const size_t start = pos_;
            while (pos_ < text_.size() && ClassOf(text_[pos_]) == kWord) ++pos_;
            if (pos_ == start) Fail(std::string("unexpected '") + text_[pos_] + "'");
            out.assign(text_.data() + start, pos_ - start);
            return;
        }
        out.clear();
        for (++pos_;; ++pos_) {
            // Copies whole runs up to the next quote or backslash. For "a\"b" it appends a, adds
            // the escaped quote, then appends b and stops at the closing quote.
            const size_t stop = text_.find_first_of("\"\\", pos_);
            if (stop == std::string_view::npos) Fail("a quoted text is not closed on its line");
            out.append(text_.data() + pos_, stop - pos_);
            pos_ = stop;
            if (text_[pos_] == '"') break;
            if (++pos_ >= text_.size()) Fail("a quoted text is not closed on its line");
            const char e = text_[pos_];
            if (e != '"' && e != '\\') Fail(std::string("unknown escape \\") + e);
            out.push_back(e);
        }
        ++pos_;
    }

    [[noreturn]] void Fail(const std::string& what) const { throw SceneError(file_, line_, what); }

private:
    std::string_view text_;
    size_t pos_ = 0;
    const std::string& file_;
    int line_;
};

std::string Describe(std::string_view what, const std::string& text) {
    return std::string(what) + " \"" + text + "\"";
}

}  // namespace

SceneError::SceneError(const std::string& file_, int line_, const std::string& what)
    : std::runtime_error(file_ + ":" + std::to_string(line_) + ": " + what),
      file(file_),
      line(line_) {}

void SceneDirective::Fail(const std::string& what) const {
    throw SceneError(file, line, keyword + ": " + what);
}

void SceneDirective::ExpectArgs(size_t min, size_t max) const {
    if (args.size() >= min && args.size() <= max) return;
    if (min == max) Fail("takes " + std::to_string(min) + " argument(s), not " +
                         std::to_string(args.size()));
    Fail("takes " + std::to_string(min) + " to " + std::to_string(max) + " arguments, not " +
         std::to_string(args.size()));
}

// A misspelt key is refused here instead of silently leaving the reader with its default.
void SceneDirective::ExpectOptions(std::initializer_list<std::string_view> keys) const {
    for (const auto& [key, value] : options) {
        bool known = false;
        for (std::string_view k : keys) known = known || k == key;
        if (!known) Fail("unknown option \"" + key + "\"");
    }
}

// The pointer leads into options and is null for a missing key. ParseSceneText refuses repeated
// keys, so the first match is the only one.
const std::string* SceneDirective::Option(std::string_view key) const {
    for (const auto& [k, v] : options) {
        if (k == key) return &v;
    }
    return nullptr;
}

std::string SceneDirective::Text(std::string_view key, const std::string& otherwise) const {
    const std::string* v = Option(key);
    return v ? *v : otherwise;
}

double SceneDirective::NumberOf(const std::string& text, std::string_view what) const {
    errno = 0;
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    // end must reach the terminator, which refuses trailing text as in 12px; the empty text is
    // tested apart because end would be at the terminator there too. isfinite turns away inf and
    // nan, which strtod accepts.
    if (text.empty() || *end != '\0' || errno == ERANGE || !std::isfinite(v)) {
        Fail(Describe(what, text) + " is not a number");
    }
    return v;
}

long SceneDirective::IntegerOf(const std::string& text, std::string_view what) const {
    errno = 0;
    char* end = nullptr;
    // Base 0 lets the prefix choose the base: 0x10 is 16, and 010 is 8, not 10.
    const long v = std::strtol(text.c_str(), &end, 0);
    if (text.empty() || *end != '\0' || errno == ERANGE) {
        Fail(Describe(what, text) + " is not a whole number");
    }
    return v;
}

std::vector<double> SceneDirective::ListOf(const std::string& text, size_t count,
                                           std::string_view what) const {
    std::vector<double> out;
    out.reserve(count);
    size_t start = 0;
    for (;;) {
        const size_t comma = text.find(',', start);
        // For the last number comma is npos, and substr cuts the huge length to what is left. An
        // empty piece, as between the commas of 1,,2, fails in NumberOf.
        out.push_back(NumberOf(text.substr(start, comma - start), what));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    if (out.size() != count) {
        Fail(Describe(what, text) + " must hold " + std::to_string(count) +
             " numbers separated by commas");
    }
    return out;
}

double SceneDirective::Number(std::string_view key, double otherwise) const {
    const std::string* v = Option(key);
    return v ? NumberOf(*v, key) : otherwise;
}

long SceneDirective::Integer(std::string_view key, long otherwise) const {
    const std::string* v = Option(key);
    return v ? IntegerOf(*v, key) : otherwise;
}

std::vector<double> SceneDirective::List(std::string_view key, size_t count) const {
    const std::string* v = Option(key);
    if (!v) Fail("needs the option \"" + std::string(key) + "\"");
    return ListOf(*v, count, key);
}

namespace {

// The directives of one level, the top or a block, gathered until the level ends, when they are
// moved into a list allocated once at its size. Kept from call to call, so that a tool parsing
// scene after scene grows them only once.
struct OpenLevels {
    std::vector<std::vector<SceneDirective>> lists;
    size_t depth = 0;  // levels in use

    // Reuses a list that an earlier block or call left behind, with its capacity. The clear also
    // drops directives stranded when an earlier parse threw.
    std::vector<SceneDirective>& Open() {
        if (depth == lists.size()) lists.emplace_back();
        lists[depth].clear();
        return lists[depth++];
    }
    std::vector<SceneDirective> Close() {
        std::vector<SceneDirective>& level = lists[--depth];
        std::vector<SceneDirective> exact;
        exact.reserve(level.size());
        std::move(level.begin(), level.end(), std::back_inserter(exact));
        level.clear();
        return exact;
    }
};

}  // namespace

std::vector<SceneDirective> ParseSceneText(std::string_view text, const std::string& file) {
    thread_local OpenLevels levels;
    // An earlier parse on this thread may have thrown with levels still open.
    levels.depth = 0;
    levels.Open();
    std::vector<SceneDirective*> open;  // the chain of blocks being filled, each at its level
    // A line's words are gathered here first, so that each directive's lists are allocated once
    // at their size instead of growing word by word.
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> options;
    int line = 0;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view content = text.substr(start, end - start);
        start = end + 1;
        ++line;

        LineLexer lex(content, file, line);
        if (lex.AtEnd()) continue;
        if (lex.Peek() == '}') {
            lex.Take();
            if (!lex.AtEnd()) lex.Fail("'}' must stand alone on its line");
            if (open.empty()) lex.Fail("'}' closes no block");
            // The children are attached only now that the block is complete. The pointer still
            // holds because nothing was added to the parent's level meanwhile.
            open.back()->children = levels.Close();
            open.pop_back();
            continue;
        }
        SceneDirective d;
        d.file = file;
        d.line = line;
        bool quoted = false;
        lex.Token(d.keyword, quoted);
        if (quoted) lex.Fail("a line starts with a keyword, not a quoted text");
        // The strings of the previous directive were moved out, but their emptied elements are
        // still in both lists.
        args.clear();
        options.clear();
        while (!lex.AtEnd()) {
            if (lex.Peek() == '{') {
                lex.Take();
                if (!lex.AtEnd()) lex.Fail("'{' must end its line");
                d.block = true;
                break;
            }
            std::string word;
            lex.Token(word, quoted);
            // Only a bare word can be a key: after a quoted text the '=' is left to the next Token
            // call, which refuses it.
            if (!quoted && lex.Peek() == '=') {
                lex.Take();
                if (lex.AtEnd() || lex.Peek() == '{') lex.Fail("option \"" + word + "\" has no value");
                bool valueQuoted = false;
                std::string value;
                lex.Token(value, valueQuoted);
                for (const auto& option : options) {
                    if (option.first == word) lex.Fail("option \"" + word + "\" is given twice");
                }
                options.emplace_back(std::move(word), std::move(value));
            } else {
                if (!options.empty()) lex.Fail("arguments come before the options");
                args.push_back(std::move(word));
            }
        }
        d.args.assign(std::make_move_iterator(args.begin()), std::make_move_iterator(args.end()));
        d.options.assign(std::make_move_iterator(options.begin()),
                         std::make_move_iterator(options.end()));
        std::vector<SceneDirective>& into = levels.lists[levels.depth - 1];
        into.push_back(std::move(d));
        if (into.back().block) {
            // Until the matching '}' new directives go to deeper levels, so this one stays where
            // it is. If Open makes lists grow, the inner vectors move without relocating their
            // elements, but the reference into may dangle and must not be used after it.
            open.push_back(&into.back());
            levels.Open();
        }
        if (end == text.size()) break;
    }
    // The innermost open block is the one reported, at the line where it was opened.
    if (!open.empty()) {
        throw SceneError(file, open.back()->line,
                         open.back()->keyword + ": the block opened here is not closed");
    }
    return levels.Close();
}

std::vector<SceneDirective> ParseSceneFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw SceneError(path, 0, "cannot be read");
    std::ostringstream text;
    text << in.rdbuf();
    // The temporary string lives until the call returns, and the directives own copies of their
    // text, so nothing refers to it afterwards.
    return ParseSceneText(text.str(), path);
}
