// scene-seeds SCENE DIRECTORY: writes the seed corpus of the scene fuzzer, small scenes cut from a
// whole one: for each kind of directive its first two, after the lines that set up the world and
// a palette of two ramps, with the textures, materials and objects they name.
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// A top-level directive: its first line and, for a block, every line to the closing brace.
struct Directive {
    std::string keyword;
    std::string name;  // the first word after the keyword, without quotes
    std::string text;
};

std::string Word(std::istringstream& in) {
    std::string word;
    in >> word;
    if (word.size() >= 2 && word.front() == '"' && word.back() == '"')
        word = word.substr(1, word.size() - 2);
    return word;
}

std::vector<Directive> Split(std::istream& in) {
    std::vector<Directive> directives;
    std::string line;
    int depth = 0;
    while (std::getline(in, line)) {
        const size_t start = line.find_first_not_of(' ');
        if (start == std::string::npos || line[start] == '#') continue;
        if (depth == 0) {
            std::istringstream words(line);
            Directive d;
            d.keyword = Word(words);
            d.name = Word(words);
            directives.push_back(d);
        }
        directives.back().text += line + "\n";
        if (line.back() == '{') ++depth;
        if (line.substr(start) == "}") --depth;
    }
    return directives;
}

// The names a directive's options give for materials and textures, and the object it places.
std::vector<std::string> Named(const Directive& d) {
    std::vector<std::string> names;
    if (d.keyword == "instance") names.push_back(d.name);
    std::istringstream words(d.text);
    std::string word;
    while (words >> word) {
        for (const char* key : {"material=", "floor=", "ceiling=", "texture="}) {
            const std::string k = key;
            if (word.compare(0, k.size(), k) == 0) names.push_back(word.substr(k.size()));
        }
    }
    return names;
}

// A palette block with only its first two ramps: the fuzzer builds the shade table of the palette
// in every run, 32 nearest-colour searches per colour over all the others.
std::string FewRamps(const std::string& block) {
    std::istringstream lines(block);
    std::string line, kept;
    int ramps = 0;
    while (std::getline(lines, line)) {
        const bool ramp = line.find("ramp ") != std::string::npos;
        if (!ramp || ramps++ < 2) kept += line + "\n";
    }
    return kept;
}

class Seed {
  public:
    explicit Seed(const std::vector<Directive>& all) : all_(all) {}

    // The directive and, before it, what it names.
    void Add(const Directive& d) {
        if (!added_.insert(&d).second) return;
        for (const std::string& name : Named(d)) {
            for (const Directive& other : all_) {
                const bool defines = other.keyword == "texture" || other.keyword == "material" ||
                                     other.keyword == "object";
                if (defines && other.name == name) Add(other);
            }
        }
        text_ += d.text;
    }
    const std::string& text() const { return text_; }

  private:
    const std::vector<Directive>& all_;
    std::set<const Directive*> added_;
    std::string text_;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: scene-seeds SCENE DIRECTORY\n");
        return 2;
    }
    std::ifstream in(argv[1]);
    if (!in) {
        std::fprintf(stderr, "scene-seeds: cannot read %s\n", argv[1]);
        return 1;
    }
    std::vector<Directive> all = Split(in);
    for (Directive& d : all) {
        if (d.keyword == "palette") d.text = FewRamps(d.text);
    }
    const std::set<std::string> setUp = {"worldname", "property", "sounds", "music", "palette"};
    std::set<std::string> kinds;
    for (const Directive& d : all) {
        if (!setUp.count(d.keyword)) kinds.insert(d.keyword);
    }
    for (const std::string& kind : kinds) {
        Seed seed(all);
        for (const Directive& d : all) {
            if (setUp.count(d.keyword)) seed.Add(d);
        }
        int taken = 0;
        for (const Directive& d : all) {
            if (d.keyword == kind && taken++ < 2) seed.Add(d);
        }
        const std::string path = std::string(argv[2]) + "/" + kind + ".scene";
        std::ofstream out(path);
        out << seed.text();
        if (!out) {
            std::fprintf(stderr, "scene-seeds: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
