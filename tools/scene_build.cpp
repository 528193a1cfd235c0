/*
 * Turns parsed scene directives into a SceneSpec and writes that out as an archive of textures,
 * objects, world and optional sounds. BuildScene runs a single-use SceneBuilder over the
 * directives in order, so a texture, material, object or parent node has to be given before the
 * directive that names it. Polygons refer to their mapping and owner node by index, and mappings
 * are made on demand as surfaces ask for them. WriteSceneArchive builds the textures first,
 * because polygon colours left open until then are taken from the built texels. Lists of directive
 * positions run parallel to the polygons and textures, so that a writer's error can be reported at
 * its directive.
 */
#include "scene_build.h"

#include <strings.h>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#include "demo_pictures.h"
#include "demo_tune.h"
#include "engine/matrix.h"
#include "engine/palette.h"
#include "engine/polygon.h"
#include "engine/scene_node.h"
#include "engine/texture.h"
#include "scene_geometry.h"
#include "scene_models.h"
#include "scene_values.h"
#include "sound_effects.h"
#include "texel_passes.h"

namespace {

// Scene colours fill palette entries 10 to 245, which leaves room for 236 of them. The entries
// below and above are filled with default colours.
constexpr int kFirstRampEntry = 10;
constexpr int kLastRampEntry = 245;
// Longest instance name that Instance accepts, in characters; its error message repeats the number
// as text.
constexpr size_t kNameLength = 20;
// A polygon's colour until the textures are built: the mean colour of its texture.
constexpr int32_t kTextureColour = -2;
// Colour of a polygon that has neither a mapping nor a colour of its own, and the fallback when no
// mean colour can be taken from a texture.
constexpr int32_t kUntexturedColour = 20;

// A material is a recipe for mappings: it turns into entries of the world's mapping list when a
// surface first uses it. A material that no surface uses adds none.
struct Material {
    std::string texture;
    // Length in world units of the U and V vectors of the mappings MappingFor derives. A fixed
    // mapping takes its lengths from the given u and v instead.
    float span = 64;
    // Texture offsets in 16.16 fixed point, so half a unit is stored as 32768.
    int32_t uOffset = 0, vOffset = 0;
    std::vector<NamedProperty> properties;
    bool fixed = false;  // one mapping with the given axes, for every surface
    // Filled when fixed is set; otherwise MappingFor works out the axes from the surface.
    MappingSpec mapping;
    // Mappings made so far, by the axis a surface lies across and where the surface's plane
    // crosses it: the renderer takes a mapping's origin, U and V to span the surface's plane.
    std::map<std::pair<int, float>, int> perPlane;
};

// What a polygon-making directive inherits from the node block it stands in.
struct Surface {
    // Index into the world's nodes, or -1 for geometry that stands outside any node block.
    int owner = -1;
};

// The components are parsed as doubles and cut down to whole numbers after the range check, so
// 12.7 becomes 12.
Rgb RgbOf(const SceneDirective& d, const std::string& text, std::string_view what) {
    const std::vector<double> c = d.ListOf(text, 3, what);
    for (double v : c) {
        if (v < 0 || v > 255) d.Fail(std::string(what) + " components lie in 0..255");
    }
    return {static_cast<int32_t>(c[0]), static_cast<int32_t>(c[1]), static_cast<int32_t>(c[2])};
}

Rgb RgbOption(const SceneDirective& d, std::string_view key, Rgb otherwise) {
    const std::string* v = d.Option(key);
    return v ? RgbOf(d, *v, key) : otherwise;
}

Vec3 PointOption(const SceneDirective& d, std::string_view key, Vec3 otherwise) {
    const std::string* v = d.Option(key);
    return v ? PointOf(d, *v, key) : otherwise;
}

// "WxH"
std::pair<int32_t, int32_t> SizeOption(const SceneDirective& d) {
    // The text is split at the first x, so "64x32" gives 64 and 32. The code after each Fail
    // relies on it not returning: v is dereferenced right after the null check.
    const std::string* v = d.Option("size");
    if (!v) d.Fail("needs the option \"size\" (WIDTHxHEIGHT)");
    const size_t x = v->find('x');
    if (x == std::string::npos) d.Fail("size \"" + *v + "\" is not WIDTHxHEIGHT");
    const long w = d.IntegerOf(v->substr(0, x), "size");
    const long h = d.IntegerOf(v->substr(x + 1), "size");
    if (w < 1 || h < 1 || w > 1024 || h > 1024) d.Fail("size \"" + *v + "\" is out of range");
    return {static_cast<int32_t>(w), static_cast<int32_t>(h)};
}

// A missing option counts as 0. Other numbers are refused rather than taken as true, so a typing
// slip such as hidden=10 is reported.
bool Flag(const SceneDirective& d, std::string_view key) {
    const long v = d.Integer(key, 0);
    if (v != 0 && v != 1) d.Fail("option \"" + std::string(key) + "\" is 0 or 1");
    return v == 1;
}

// Box sides by name; rooms face inward, solids outward.
BoxSide SideOf(const SceneDirective& d, const std::string& name) {
    // Each side is an axis (0 x, 1 y, 2 z) and an end, 0 for the low coordinate and 1 for the high
    // one. The ceiling is the low end of y and the floor the high end, so y grows downward.
    static const std::pair<const char*, BoxSide> kSides[] = {
        {"west", {0, 0}},  {"east", {0, 1}},  {"ceiling", {1, 0}},
        {"floor", {1, 1}}, {"south", {2, 0}}, {"north", {2, 1}},
    };
    for (const auto& [n, side] : kSides) {
        if (name == n) return side;
    }
    d.Fail("\"" + name + "\" is not a side (west, east, ceiling, floor, south, north)");
}

// Collects the scene while it walks the directives once. The name tables below hold what has been
// given so far, which is why a forward reference fails. Build moves the result out, so a builder
// serves for one scene.
class SceneBuilder {
  public:
    explicit SceneBuilder(std::string baseDir) : baseDir_(std::move(baseDir)) {}

    // An empty directive list gives an empty scene without complaint. With directives but no
    // palette, the error is placed at the first directive, since there is no better position to
    // name.
    SceneSpec Build(const std::vector<SceneDirective>& directives) {
        for (const SceneDirective& d : directives)
            Top(d);
        if (palette_.empty()) {
            if (!directives.empty()) ThrowAt(directives.front(), "the scene has no palette");
        } else {
            scene_.textures.palette = palette_;
            // Palette leaves 246 entries; this adds default ones up to the full 256.
            scene_.textures.palette.resize(256);
        }
        return std::move(scene_);
    }

  private:
    [[noreturn]] static void ThrowAt(const SceneDirective& d, const std::string& what) {
        throw SceneError(d.file, d.line, what);
    }

    // Dispatches on the keyword. Geometry is tried after the plain keywords and reports by its
    // result whether the directive was its own, so the unknown-directive error has to stay last.
    void Top(const SceneDirective& d) {
        const std::string& k = d.keyword;
        if (k == "palette") return Palette(d);
        if (k == "texture") return TextureDirective(d);
        if (k == "material") return MaterialDirective(d);
        if (k == "property") {
            scene_.world.properties.push_back(PropertyOf(d));
            return;
        }
        if (k == "light") return Light(d);
        if (k == "object") {
            // This lookup runs before ReadDefinition has examined the directive, so a missing name
            // is looked up as an empty string instead of reading an argument that is not there.
            if (definitionNames_.count(Upper(d.args.empty() ? "" : d.args[0]))) {
                d.Fail("the object \"" + d.args[0] + "\" is defined twice");
            }
            scene_.definitions.push_back(ReadDefinition(d));
            // Filed under the name ReadDefinition returned, in upper case, so a later instance
            // finds it whatever the case of its spelling.
            definitionNames_[Upper(scene_.definitions.back().name)] = 1;
            return;
        }
        if (k == "instance") return Instance(d);
        if (k == "worldname") {
            d.ExpectArgs(1);
            d.ExpectOptions({});
            const std::string& n = d.args[0];
            CheckName(d, n, "the world section's name");
            // The length is tested first, because size() - 4 would wrap round for a shorter name.
            // The ending may be in either case: "demo.vwl" passes.
            if (n.size() < 4 || Upper(n.substr(n.size() - 4)) != ".VWL") {
                d.Fail("the world section's name ends in \".VWL\"");
            }
            scene_.worldName = n;
            return;
        }
        if (k == "sounds") {
            d.ExpectArgs(0);
            d.ExpectOptions({});
            scene_.sounds = true;
            return;
        }
        if (k == "music") {
            d.ExpectArgs(1);
            d.ExpectOptions({});
            const std::string& n = d.args[0];
            // BuildWorldFile joins this name to the archive's directory, so names with a slash and
            // the two dot names are refused here.
            if (n.empty() || n.find('/') != std::string::npos || n == "." || n == "..") {
                d.Fail("the music file is a plain file name");
            }
            scene_.music = n;
            return;
        }
        // Geometry at the top level belongs to no node, so its polygons get owner -1.
        Surface none;
        if (Geometry(d, none)) return;
        if (k == "node") return Node(d, -1);
        d.Fail("unknown directive");
    }

    // Makes the lookup keys for texture and object names, which are matched without regard to
    // case; material and node names are looked up exactly as written. The cast to unsigned char is
    // needed because toupper is undefined for negative char values.
    static std::string Upper(std::string s) {
        for (char& c : s)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return s;
    }

    // palette { ramp R,G,B count=N low=L high=H | colour R,G,B | key }
    void Palette(const SceneDirective& d) {
        d.ExpectArgs(0);
        d.ExpectOptions({});
        if (!palette_.empty()) d.Fail("the palette is given twice");
        // Colours are appended from entry 10 on. Filling the reserved entries at once also makes
        // palette_ non-empty, which is how a second palette directive is noticed.
        palette_.assign(kFirstRampEntry, Rgb{});
        bool key = false;
        for (const SceneDirective& c : d.children) {
            if (c.keyword == "ramp") {
                c.ExpectArgs(1);
                c.ExpectOptions({"count", "low", "high"});
                const Rgb base = RgbOf(c, c.args[0], "ramp");
                const long count = c.Integer("count", 16);
                const float low = Float(c, "low", 0.08f), high = Float(c, "high", 1.0f);
                // At least two entries are required because the ramp divides by count - 1.
                if (count < 2 || count > 64) c.Fail("a ramp has 2 to 64 entries");
                if (low < 0 || high > 1.5f || low >= high)
                    c.Fail("a ramp runs from low to high, 0..1.5");
                // Entries run from dark to bright: t goes from 0 to 1 and the brightness factor
                // from low to high with it. With the default settings a channel of 200 starts at
                // 16 and ends at 216.
                for (long i = 0; i < count; ++i) {
                    const float t = static_cast<float>(i) / static_cast<float>(count - 1);
                    const float s = low + (high - low) * t;
                    // The top fifth of the ramp is blended toward white, by up to 0.3 at its last
                    // entry. A channel of 200 at full brightness becomes 200 + 55 * 0.3, cut down
                    // to 216.
                    const float white = std::max(0.0f, t - 0.8f) * 1.5f;
                    auto channel = [&](int32_t v) {
                        // A high above 1 can push this past 255. The blend then pulls it back a
                        // little, and the clamp does the rest: 255 * 1.5 gives 382.5, blended to
                        // 344.25 and clamped to 255.
                        const float lit = static_cast<float>(v) * s;
                        return static_cast<int32_t>(
                            std::clamp(lit + (255 - lit) * white, 0.0f, 255.0f));
                    };
                    AddEntry(c, {channel(base.red), channel(base.green), channel(base.blue)});
                }
            } else if (c.keyword == "colour") {
                c.ExpectArgs(1);
                c.ExpectOptions({});
                AddEntry(c, RgbOf(c, c.args[0], "colour"));
            } else if (c.keyword == "key") {
                c.ExpectArgs(0);
                c.ExpectOptions({});
                if (key) c.Fail("the overlay key is given twice");
                key = true;
                // The key takes the next free entry like a colour does, so its place in the
                // palette follows from where it stands in the block.
                AddEntry(c, kOverlayKey);
            } else {
                c.Fail("unknown palette directive (ramp, colour, key)");
            }
        }
        // A size still equal to the reserved part means that no child added an entry.
        if (palette_.size() == kFirstRampEntry) d.Fail("the palette has no colours");
        // Pads the unused part of the scene's range, so the size is 246 however many colours were
        // given.
        palette_.resize(kLastRampEntry + 1, Rgb{});
    }

    void AddEntry(const SceneDirective& d, Rgb c) {
        // At a size of 246, entry 245 is already taken and the next colour would land outside the
        // range. The check runs per entry, so a ramp that starts inside the range fails at the
        // entry that leaves it.
        if (palette_.size() > kLastRampEntry) {
            d.Fail("the palette's colours run past entry " + std::to_string(kLastRampEntry));
        }
        palette_.push_back(c);
    }

    // Reads the options shared by several kinds first, then lets the kind choose a texel generator
    // and its size. A bitmap gets a path instead of a generator. The texture is registered at the
    // end, once nothing can fail any more.
    void TextureDirective(const SceneDirective& d) {
        d.ExpectArgs(2);
        d.ExpectOptions({"size", "colour", "second", "cell", "brick", "amplitude", "seed", "grain",
                         "frame", "frames", "pose", "side", "file", "overlay"});
        TextureSpec t;
        t.name = d.args[0];
        CheckName(d, t.name, "the texture name");
        // Names that differ in case alone count as the same texture, in line with MeanColour,
        // which also ignores case when it looks a texture up.
        if (textureSizes_.count(Upper(t.name)))
            d.Fail("the texture \"" + t.name + "\" is given twice");
        const std::string& kind = d.args[1];
        const Rgb colour = RgbOption(d, "colour", {128, 128, 128});
        const Rgb second = RgbOption(d, "second", {64, 64, 64});
        const auto seed = static_cast<uint32_t>(d.Integer("seed", 1));
        t.overlay = Flag(d, "overlay");
        // For kinds drawn at any size; the size option is then required. It must run before the
        // generator is made where that takes the width or height.
        auto sized = [&] {
            const auto [w, h] = SizeOption(d);
            t.width = w;
            t.height = h;
        };
        // For pictures drawn at one set size. They become overlays whatever the overlay option
        // says, because this runs after the flag is read.
        auto fixed = [&](int32_t w, int32_t h) {
            if (d.Has("size")) d.Fail("a " + kind + " picture has its own size");
            t.width = w;
            t.height = h;
            t.overlay = true;
        };
        // Read and checked for all kinds, so a cell below 1 is an error even where the kind does
        // not use it.
        const auto cell = static_cast<int32_t>(d.Integer("cell", 16));
        if (cell < 1) d.Fail("cell is at least 1");
        if (kind == "bmp") {
            const std::string* file = d.Option("file");
            if (!file) d.Fail("a bmp texture needs the option \"file\"");
            // A relative file name is taken from baseDir_, which BuildWorldFile sets to the scene
            // file's own directory. An absolute one replaces the base, as the path operator
            // defines.
            t.bmpPath = (std::filesystem::path(baseDir_) / *file).string();
            if (!std::filesystem::is_regular_file(t.bmpPath)) {
                d.Fail("the bitmap \"" + *file + "\" cannot be found");
            }
        } else if (kind == "solid") {
            sized();
            t.generator = SolidTexels(colour);
        } else if (kind == "checker") {
            sized();
            t.generator = CheckerTexels(colour, second, cell);
        } else if (kind == "bricks") {
            sized();
            const std::string* b = d.Option("brick");
            // Size of a brick in texels when the option is left out.
            int32_t bw = 16, bh = 8;
            if (b) {
                const size_t x = b->find('x');
                if (x == std::string::npos) d.Fail("brick \"" + *b + "\" is not WIDTHxHEIGHT");
                bw = static_cast<int32_t>(d.IntegerOf(b->substr(0, x), "brick"));
                bh = static_cast<int32_t>(d.IntegerOf(b->substr(x + 1), "brick"));
                if (bw < 2 || bh < 2 || bw > 256 || bh > 256)
                    d.Fail("bricks are 2..256 texels a side");
            }
            t.generator = BrickTexels(colour, second, bw, bh);
        } else if (kind == "gradient") {
            sized();
            t.generator = GradientTexels(colour, second, t.height);
        } else if (kind == "noise") {
            sized();
            t.generator =
                NoiseTexels(colour, static_cast<int32_t>(d.Integer("amplitude", 24)), seed);
        } else if (kind == "disc") {
            sized();
            t.generator = DiscTexels(colour, t.width, t.height);
        } else if (kind == "panels") {
            sized();
            t.generator = PanelTexels(colour, second, cell);
        } else if (kind == "grid") {
            sized();
            t.generator = GridTexels(colour, second, cell);
        } else if (kind == "grille") {
            sized();
            t.generator = GrilleTexels(colour, cell);
        } else if (kind == "burst") {
            sized();
            const long frames = d.Integer("frames", 1), frame = d.Integer("frame", 0);
            // Frames count from 0, so frames=4 allows frame 0 to 3. The default is a single frame,
            // number 0.
            if (frames < 1 || frame < 0 || frame >= frames) d.Fail("frame lies in 0..frames-1");
            t.generator = BurstTexels(colour, second, static_cast<int32_t>(frame),
                                      static_cast<int32_t>(frames), t.width, t.height, seed);
        } else if (kind == "cockpit") {
            fixed(640, 480);
            t.generator = CockpitTexels();
        } else if (kind == "hands") {
            fixed(320, 160);
            const long pose = d.Integer("pose", 5);
            if (pose < 1 || pose > 9) d.Fail("pose lies in 1..9");
            t.generator = HandsTexels(static_cast<int32_t>(pose));
        } else if (kind == "muzzle") {
            fixed(290, 212);
            const std::string side = d.Text("side", "");
            if (side != "left" && side != "right") d.Fail("side is left or right");
            t.generator = MuzzleTexels(side == "left");
        } else {
            d.Fail("unknown texture kind \"" + kind + "\"");
        }
        // Grain wraps the generator chosen above, so it has to come after the kind is handled. A
        // bitmap has no generator to wrap.
        if (d.Has("grain")) {
            if (!t.generator) d.Fail("a bitmap takes no grain");
            t.generator =
                GrainTexels(t.generator, static_cast<int32_t>(d.Integer("grain", 0)), seed);
        }
        // The name and width are read here before t is moved into the scene below.
        textureSizes_[Upper(t.name)] = t.width;
        // One source is pushed for each texture, keeping both lists at the same index; SourceOf
        // relies on that to find the directive.
        scene_.textureSources.push_back({d.file, d.line});
        scene_.textures.textures.push_back(std::move(t));
    }

    // Keeps a material from naming a texture that has not been given yet, so the error appears at
    // the material rather than when the archive is written.
    void RequireTexture(const SceneDirective& d, const std::string& name) {
        if (!textureSizes_.count(Upper(name)))
            d.Fail("names no texture \"" + name + "\" given before");
    }

    // material NAME texture=T span=S [offset=U,V] [origin= u= v=] { property }
    void MaterialDirective(const SceneDirective& d) {
        d.ExpectArgs(1);
        d.ExpectOptions({"texture", "span", "offset", "origin", "u", "v"});
        const std::string& name = d.args[0];
        if (materials_.count(name)) d.Fail("the material \"" + name + "\" is given twice");
        Material m;
        m.texture = d.Text("texture", "");
        RequireTexture(d, m.texture);
        m.span = Float(d, "span", 64);
        if (m.span <= 0) d.Fail("span is above 0");
        if (d.Has("offset")) {
            const std::vector<double> o = d.List("offset", 2);
            // Converts to 16.16 fixed point with rounding: an offset of 0.25 becomes 16384.
            m.uOffset = static_cast<int32_t>(std::lround(o[0] * 65536));
            m.vOffset = static_cast<int32_t>(std::lround(o[1] * 65536));
        }
        for (const SceneDirective& c : d.children) {
            if (c.keyword != "property") c.Fail("a material holds only properties");
            m.properties.push_back(PropertyOf(c));
        }
        // Any one of the three options makes the mapping fixed. The origin then defaults to the
        // world's origin, while the span plays no part in the axes.
        if (d.Has("u") || d.Has("v") || d.Has("origin")) {
            m.fixed = true;
            const Vec3 o = PointOption(d, "origin", {0, 0, 0});
            const Vec3 u = PointOf(d, d.Text("u", ""), "u"), v = PointOf(d, d.Text("v", ""), "v");
            // The squared length of the cross product is near zero when the two vectors are
            // parallel, and also when either has no length. Such vectors would span no plane.
            if (Dot(Cross(u, v), Cross(u, v)) < 1e-6f) d.Fail("u and v must not be parallel");
            // MakeMapping copies the texture, offsets and properties out of m, so it has to follow
            // the code that sets them.
            m.mapping = MakeMapping(m, o, u, v);
        }
        materials_.emplace(name, std::move(m));
    }

    // The texture name, offsets and properties come from the material, the geometry from the
    // caller, so fixed and derived mappings carry the same extras.
    static MappingSpec MakeMapping(const Material& m, Vec3 origin, Vec3 u, Vec3 v) {
        MappingSpec s;
        s.texture = m.texture;
        s.origin[0] = origin.x, s.origin[1] = origin.y, s.origin[2] = origin.z;
        s.u[0] = u.x, s.u[1] = u.y, s.u[2] = u.z;
        s.v[0] = v.x, s.v[1] = v.y, s.v[2] = v.z;
        s.uOffset = m.uOffset;
        s.vOffset = m.vOffset;
        s.properties = m.properties;
        return s;
    }

    // The mapping of a material for surfaces across the given axis whose plane crosses it at
    // `plane`, made at first use. Its origin lies in that plane, so the texture keeps its place
    // across parallel surfaces while the renderer's perspective set-up sees the surface's plane.
    int MappingFor(const SceneDirective& d, const std::string& name, int axis, float plane) {
        const auto it = materials_.find(name);
        if (it == materials_.end()) d.Fail("names no material \"" + name + "\" given before");
        Material& m = it->second;
        // A fixed material has a single key, so all its surfaces share one mapping. Other
        // materials are keyed by the exact float position: two planes share a mapping when their
        // coordinates compare equal.
        const std::pair<int, float> key = m.fixed ? std::pair(0, 0.0f) : std::pair(axis, plane);
        // The -1 is a placeholder for a new entry, replaced below by the real index. For a known
        // plane the stored index is returned and nothing is added.
        const auto [found, added] = m.perPlane.try_emplace(key, -1);
        int& slot = found->second;
        if (added) {
            const float s = m.span;
            MappingSpec spec;
            if (m.fixed) {
                spec = m.mapping;
            } else if (axis == 0) {
                // U and V run along the two axes that lie in the plane. For a wall at x = 128 with
                // span 64, the origin is (128, 0, 0), U is (0, 0, 64) and V is (0, 64, 0).
                spec = MakeMapping(m, {plane, 0, 0}, {0, 0, s}, {0, s, 0});
            } else if (axis == 1) {
                spec = MakeMapping(m, {0, plane, 0}, {s, 0, 0}, {0, 0, s});
            } else {
                spec = MakeMapping(m, {0, 0, plane}, {s, 0, 0}, {0, s, 0});
            }
            // The index is taken before the push, when the size equals the position the new
            // mapping will get. Polygons store this index, so mappings must not be reordered or
            // removed later.
            slot = static_cast<int>(scene_.world.mappings.size());
            scene_.world.mappings.push_back(spec);
        }
        return slot;
    }

    static float AlongAxis(const Vec3& p, int axis) {
        return axis == 0 ? p.x : axis == 1 ? p.y : p.z;
    }

    void Light(const SceneDirective& d) {
        d.ExpectArgs(1);
        d.ExpectOptions({"type", "intensity", "factor", "radius", "value"});
        LightSpec l;
        const Vec3 p = PointOf(d, d.args[0], "position");
        l.x = p.x, l.y = p.y, l.z = p.z;
        l.type = static_cast<int32_t>(d.Integer("type", 1));
        // Of the light's numbers, the type and radius are range-checked here; the intensity,
        // factor and value go on as they were read.
        if (l.type < 0 || l.type > 3) d.Fail("a light's type is 0..3");
        l.intensity = Float(d, "intensity", 1);
        l.factor = Float(d, "factor", 1);
        l.radius = Float(d, "radius", 100);
        if (l.radius <= 0) d.Fail("a light's radius is above 0");
        l.fileValue = static_cast<int32_t>(d.Integer("value", 0));
        for (const SceneDirective& c : d.children) {
            if (c.keyword != "property") c.Fail("a light holds only properties");
            l.properties.push_back(PropertyOf(c));
        }
        scene_.world.lights.push_back(std::move(l));
    }

    // node NAME [at=] [parent=] [hidden=1] [motion=slide|swing axis= pivot= angle= speed=
    // running=1] { property | geometry | node }
    void Node(const SceneDirective& d, int parent) {
        d.ExpectArgs(1);
        d.ExpectOptions(
            {"at", "parent", "hidden", "motion", "axis", "pivot", "angle", "speed", "running"});
        SceneNodeSpec n;
        n.name = d.args[0];
        if (n.name.empty()) d.Fail("a scene node needs a name");
        // Node names are compared exactly and are unique over the whole scene, nested nodes
        // included, because nodeIndex_ is one flat table.
        if (nodeIndex_.count(n.name)) d.Fail("the scene node \"" + n.name + "\" is given twice");
        if (d.Has("parent")) {
            // parent is -1 for a top-level node and the enclosing node's index for a nested one.
            // Only a top-level node may pick its parent by name.
            if (parent >= 0) d.Fail("a nested node has its block's node as parent");
            const auto it = nodeIndex_.find(d.Text("parent", ""));
            if (it == nodeIndex_.end()) d.Fail("parent names no scene node given before");
            parent = it->second;
        }
        n.parent = parent;
        const Vec3 at = PointOption(d, "at", {0, 0, 0});
        // Elements 12 to 14 hold the translation of the 4x4 placement matrix; the others keep the
        // values SceneNodeSpec starts with.
        n.placement[12] = at.x, n.placement[13] = at.y, n.placement[14] = at.z;
        n.visible = !Flag(d, "hidden");
        const std::string motion = d.Text("motion", "");
        if (!motion.empty()) {
            if (motion != "slide" && motion != "swing") d.Fail("motion is slide or swing");
            const Vec3 axis = PointOf(d, d.Text("axis", ""), "axis");
            // The squared length is tested, which spares a square root; it rejects axes shorter
            // than about a millionth of a unit.
            if (Dot(axis, axis) < 1e-12f) d.Fail("a motion needs an axis of some length");
            const Vec3 pivot = PointOption(d, "pivot", {0, 0, 0});
            n.axis[0] = axis.x, n.axis[1] = axis.y, n.axis[2] = axis.z;
            n.pivot[0] = pivot.x, n.pivot[1] = pivot.y, n.pivot[2] = pivot.z;
            // The option is in degrees and is stored in radians, so the default of 90 becomes
            // about 1.571.
            n.angle = Float(d, "angle", 90) * 0.017453293f;
            n.speed = Float(d, "speed", 0.1f);
            const int32_t kind = motion == "slide" ? kMotionSlide : kMotionSwing;
            // The sign carries the state: a positive kind is a motion that is running from the
            // start, a negative one a motion of the same kind at rest.
            n.motionKind = Flag(d, "running") ? kind : -kind;
        }
        // The node is stored before its children are read, so that they can refer to its index. A
        // parent therefore has a lower index than its children.
        const int index = static_cast<int>(scene_.world.nodes.size());
        nodeIndex_[n.name] = index;
        scene_.world.nodes.push_back(n);
        Surface surface{index};
        bool lines = false;
        for (const SceneDirective& c : d.children) {
            if (c.keyword == "property") {
                // The node is reached by index each time, because a nested node pushes onto the
                // same vector and can move its elements.
                scene_.world.nodes[index].properties.push_back(PropertyOf(c));
            } else if (c.keyword == "node") {
                Node(c, index);
            } else if (Geometry(c, surface)) {
                lines = lines || c.keyword == "line";
            } else {
                c.Fail("unknown directive in a scene node");
            }
        }
        // Path lines are taken as world positions: their node must not move them.
        const SceneNodeSpec& built = scene_.world.nodes[index];
        bool path = false;
        for (const NamedProperty& p : built.properties)
            path = path || p.name == "object";
        // This waits until the whole block is read because the property named "object" may stand
        // after the lines. A node with just one of the two is free to move.
        if (path && lines &&
            (at.x != 0 || at.y != 0 || at.z != 0 || parent >= 0 || !motion.empty())) {
            d.Fail("a path node keeps its place at the origin, without parent or motion");
        }
    }

    // Returns false without touching the scene when the keyword is not geometry, which lets Top
    // and Node go on to their own handling or error.
    bool Geometry(const SceneDirective& d, const Surface& s) {
        const std::string& k = d.keyword;
        if (k == "room" || k == "solid") {
            Box(d, s, k == "room");
        } else if (k == "polygon") {
            Polygon(d, s);
        } else if (k == "line") {
            Line(d, s);
        } else {
            return false;
        }
        return true;
    }

    // The options shared by boxes, polygons and lines. ReadExtras fills the numbers, and the
    // callers add the properties from their blocks.
    struct Extras {
        int32_t flags = 0;
        int32_t colour = 20;
        float light = 0.5f;
        std::vector<NamedProperty> properties;
    };

    Extras ReadExtras(const SceneDirective& d) {
        Extras e;
        e.flags = static_cast<int32_t>(d.Integer("flags", 0));
        // The mask lets through bits 0x02 to 0x80 in any combination. 0x12 passes, while 0x01,
        // 0x100 and negative numbers have bits outside it and fail.
        if (e.flags & ~0xFE) d.Fail("flags are a set of 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80");
        // Without the option the colour stays a marker, which AddPolygon and WriteSections later
        // turn into a real entry.
        e.colour = static_cast<int32_t>(d.Integer("colour", kTextureColour));
        if (e.colour != kTextureColour && (e.colour < 0 || e.colour > 255)) {
            d.Fail("colour is a palette entry 0..255");
        }
        e.light = Float(d, "light", 0.5f);
        if (e.light < 0 || e.light > 1) d.Fail("light lies in 0..1");
        return e;
    }

    void AddPolygon(const SceneDirective& d, const std::vector<Vec3>& corners, int mapping,
                    const Extras& e, int owner) {
        // Pushed together with the polygon below, so both lists share an index. A box adds several
        // polygons that all point back to its one directive.
        scene_.polygonSources.push_back({d.file, d.line});
        PolygonSpec p;
        p.vertices.reserve(corners.size());
        // All corners get the same light value; the directives offer no light per corner.
        for (const Vec3& c : corners)
            p.vertices.push_back({c.x, c.y, c.z, e.light});
        p.mapping = mapping;
        p.owner = owner;
        p.flags = e.flags;
        // See-through polygons get -1 whatever their colour option says. The texture marker
        // survives only with a mapping of 0 or more, and WriteSections depends on this when it
        // uses the mapping as an index.
        p.colour = (e.flags & kPolygonSeeThrough)              ? -1
                   : mapping < 0 && e.colour == kTextureColour ? kUntexturedColour
                                                               : e.colour;
        p.properties = e.properties;
        scene_.world.polygons.push_back(std::move(p));
    }

    // room LO HI material=M [floor=M] [ceiling=M] ... { opening SIDE S0,T0 S1,T1 | omit SIDE |
    // property }; solid alike without openings, facing out.
    void Box(const SceneDirective& d, const Surface& s, bool room) {
        d.ExpectArgs(2);
        d.ExpectOptions({"material", "floor", "ceiling", "flags", "colour", "light"});
        const Vec3 a = PointOf(d, d.args[0], "corner"), b = PointOf(d, d.args[1], "corner");
        // The two corners may be given in any order; from here on lo is below hi on each axis.
        const Vec3 lo{std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z)};
        const Vec3 hi{std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z)};
        if (hi.x - lo.x < 0.01f || hi.y - lo.y < 0.01f || hi.z - lo.z < 0.01f) {
            d.Fail("the box has no volume");
        }
        const std::string wall = d.Text("material", "");
        Extras e = ReadExtras(d);
        // One slot per side, at axis * 2 + end: the floor is axis 1, end 1 and so slot 3.
        std::vector<PlaneRect> holes[6];
        bool omitted[6] = {};
        for (const SceneDirective& c : d.children) {
            if (c.keyword == "property") {
                // The block is read in full before polygons are made, so a property applies to all
                // of the box's polygons wherever it stands in the block.
                e.properties.push_back(PropertyOf(c));
            } else if (c.keyword == "omit") {
                c.ExpectArgs(1);
                c.ExpectOptions({});
                const BoxSide side = SideOf(c, c.args[0]);
                omitted[side.axis * 2 + side.end] = true;
            } else if (c.keyword == "opening" && room) {
                c.ExpectArgs(3);
                c.ExpectOptions({});
                const BoxSide side = SideOf(c, c.args[0]);
                const std::vector<double> p = c.ListOf(c.args[1], 2, "opening corner");
                const std::vector<double> q = c.ListOf(c.args[2], 2, "opening corner");
                const PlaneRect r{static_cast<float>(std::min(p[0], q[0])),
                                  static_cast<float>(std::min(p[1], q[1])),
                                  static_cast<float>(std::max(p[0], q[0])),
                                  static_cast<float>(std::max(p[1], q[1]))};
                const PlaneRect whole = SideRect(lo, hi, side);
                // The opening has to overlap its side by some area; touching an edge is not
                // enough. One that reaches partly beyond the side is accepted.
                if (r.s0 >= whole.s1 || r.s1 <= whole.s0 || r.t0 >= whole.t1 || r.t1 <= whole.t0) {
                    c.Fail("the opening lies outside its side");
                }
                holes[side.axis * 2 + side.end].push_back(r);
            } else {
                c.Fail(room ? "a room holds openings, omitted sides and properties"
                            : "a solid holds omitted sides and properties");
            }
        }
        for (int axis = 0; axis < 3; ++axis) {
            for (int end = 0; end < 2; ++end) {
                // An omitted side is skipped before its material is looked up, so it adds no
                // mapping and needs no material.
                if (omitted[axis * 2 + end]) continue;
                const BoxSide side{axis, end};
                std::string material = wall;
                // On the y axis the floor and ceiling options take precedence, each falling back
                // to the wall material by itself.
                if (axis == 1) material = d.Text(end ? "floor" : "ceiling", wall);
                const int mapping = MappingFor(d, material, axis, AlongAxis(end ? hi : lo, axis));
                // In a room the low side faces the positive direction and the high side the
                // negative, so both look inward; a solid is the reverse. A room's floor gets (0,
                // -1, 0), which points up because y grows downward.
                float facing = end ? -1.0f : 1.0f;
                if (!room) facing = -facing;
                const Vec3 normal{axis == 0 ? facing : 0, axis == 1 ? facing : 0,
                                  axis == 2 ? facing : 0};
                // CutHoles gives the rectangles to draw for the side, and each becomes a polygon
                // of its own with the shared mapping.
                for (const PlaneRect& r : CutHoles(SideRect(lo, hi, side), holes[axis * 2 + end])) {
                    // The corners go round the rectangle in order. FacingCorners then arranges
                    // them for the wanted normal, so the direction chosen here does not matter.
                    const std::vector<Vec3> corners{
                        SidePoint(lo, hi, side, r.s0, r.t0), SidePoint(lo, hi, side, r.s1, r.t0),
                        SidePoint(lo, hi, side, r.s1, r.t1), SidePoint(lo, hi, side, r.s0, r.t1)};
                    AddPolygon(d, FacingCorners(corners, normal), mapping, e, s.owner);
                }
            }
        }
    }

    // polygon P1 P2 P3 ... material=M facing=X,Y,Z ... { property }
    void Polygon(const SceneDirective& d, const Surface& s) {
        d.ExpectArgs(3, 8);
        d.ExpectOptions({"material", "facing", "flags", "colour", "light"});
        std::vector<Vec3> corners;
        for (const std::string& a : d.args)
            corners.push_back(PointOf(d, a, "corner"));
        Extras e = ReadExtras(d);
        for (const SceneDirective& c : d.children) {
            if (c.keyword != "property") c.Fail("a polygon holds only properties");
            e.properties.push_back(PropertyOf(c));
        }
        // The direction comes from the first three corners. For (0,0,0), (1,0,0), (1,1,0) the
        // product of (0,1,0) and (-1,0,0) is (0,0,1).
        Vec3 normal = Cross(corners[2] - corners[1], corners[0] - corners[1]);
        // A given facing replaces the computed normal, both for the corner order and for choosing
        // the mapping axis below.
        if (d.Has("facing")) {
            normal = PointOf(d, d.Text("facing", ""), "facing");
            corners = FacingCorners(corners, normal);
        }
        // Catches first three corners that lie on a line, as well as a facing of zero length.
        if (Dot(normal, normal) < 1e-12f) d.Fail("the polygon faces no direction");
        const float ax = std::abs(normal.x), ay = std::abs(normal.y), az = std::abs(normal.z);
        // The mapping lies across the axis the normal leans to most, with ties going to x, then y.
        // A normal of (0.6, -0.8, 0) picks y, and the plane is then the first corner's y.
        const int axis = ax >= ay && ax >= az ? 0 : (ay >= az ? 1 : 2);
        // Without a material the polygon has mapping -1 and AddPolygon gives it a plain colour.
        const int mapping = d.Has("material") ? MappingFor(d, d.Text("material", ""), axis,
                                                           AlongAxis(corners[0], axis))
                                              : -1;
        AddPolygon(d, corners, mapping, e, s.owner);
    }

    // line P1 P2 [colour=]: a two-vertex polygon, for paths and door markers
    void Line(const SceneDirective& d, const Surface& s) {
        d.ExpectArgs(2);
        d.ExpectOptions({"colour"});
        const Vec3 a = PointOf(d, d.args[0], "end"), b = PointOf(d, d.args[1], "end");
        if (Dot(b - a, b - a) < 1e-8f) d.Fail("the line has no length");
        // Colour is the one option a line allows, so the flags and light come out at their
        // defaults of 0 and 0.5. Without a colour the missing mapping leads to the untextured
        // entry.
        Extras e = ReadExtras(d);
        AddPolygon(d, {a, b}, -1, e, s.owner);
    }

    // instance MODEL at= [angles=] [name=] [time=] { property }
    void Instance(const SceneDirective& d) {
        d.ExpectArgs(1);
        d.ExpectOptions({"at", "angles", "name", "time"});
        InstanceSpec i;
        i.definition = d.args[0];
        // The lookup ignores case, but the instance keeps the spelling it was given.
        if (!definitionNames_.count(Upper(i.definition))) {
            d.Fail("names no object \"" + i.definition + "\" defined before");
        }
        const Vec3 at = PointOf(d, d.Text("at", ""), "at");
        i.x = at.x, i.y = at.y, i.z = at.z;
        const Vec3 angles = PointOption(d, "angles", {0, 0, 0});
        constexpr float kDegree = 0.017453293f;
        // Angles are given in degrees about each axis and stored in radians.
        i.angleX = angles.x * kDegree, i.angleY = angles.y * kDegree, i.angleZ = angles.z * kDegree;
        i.time = Float(d, "time", 0);
        i.name = d.Text("name", "");
        if (i.name.size() > kNameLength) d.Fail("an instance name has at most 20 characters");
        for (const SceneDirective& c : d.children) {
            if (c.keyword != "property") c.Fail("an instance holds only properties");
            i.properties.push_back(PropertyOf(c));
        }
        scene_.world.instances.push_back(std::move(i));
    }

    std::string baseDir_;
    SceneSpec scene_;
    // Empty until the palette directive is read; after that the index is the final palette entry
    // number.
    std::vector<Rgb> palette_;
    // Keys are texture names in upper case.
    std::map<std::string, int32_t> textureSizes_;
    std::map<std::string, Material> materials_;
    // Maps a node's name to its index in the world's node list, for duplicate checks and the
    // parent option.
    std::map<std::string, int> nodeIndex_;
    // Used as a set of upper-case object names; the value is always 1.
    std::map<std::string, int> definitionNames_;
};

}  // namespace

SceneSpec BuildScene(const std::vector<SceneDirective>& directives, const std::string& baseDir) {
    return SceneBuilder(baseDir).Build(directives);
}

namespace {

// The directive of the polygon or texture a writer's error names, if it names one.
const SceneSpec::Source* SourceOf(const SceneSpec& scene, const std::string& what) {
    // rfind with position 0 tests for a prefix. For an error that starts "polygon 12", the number
    // 12 is an index into the sources; the end pointer tells a real 0 from text without digits.
    if (what.rfind("polygon ", 0) == 0) {
        char* end = nullptr;
        const unsigned long index = std::strtoul(what.c_str() + 8, &end, 10);
        if (end != what.c_str() + 8 && index < scene.polygonSources.size()) {
            return &scene.polygonSources[index];
        }
    }
    for (size_t i = 0; i < scene.textures.textures.size() && i < scene.textureSources.size(); ++i) {
        // The closing quote is part of the comparison, so an error about "wall2" is not taken for
        // one about "wall".
        if (what.rfind("texture \"" + scene.textures.textures[i].name + "\"", 0) == 0) {
            return &scene.textureSources[i];
        }
    }
    return nullptr;
}

// The palette entry nearest the mean colour of the built texture's texels, which is what a
// polygon shows when it is drawn without its texture.
int32_t MeanColour(const std::string& name) {
    // Searches the engine's global texture list, so BuildTextures must have run first. An entry
    // without pixels is passed over, and a name that is not found gives the fallback entry.
    for (const Texture* t = TextureList.first; t; t = t->next) {
        if (strcasecmp(t->name, name.c_str()) == 0 && t->pixels) {
            return MeanTexelColour(*t, kUntexturedColour);
        }
    }
    return kUntexturedColour;
}

// The sections of a scene whose textures are built.
void WriteSections(const SceneSpec& scene, ArchiveWriter& archive) {
    // Works on a copy because the scene is const; the caller's polygons keep their colour markers.
    WorldSpec world = scene.world;
    std::map<std::string, int32_t> means;
    for (PolygonSpec& p : world.polygons) {
        if (p.colour != kTextureColour) continue;
        const std::string& texture = world.mappings[static_cast<size_t>(p.mapping)].texture;
        // The mean is worked out once for each texture name, since it means a walk of the texture
        // list and of the texels.
        const auto [it, added] = means.try_emplace(texture, 0);
        if (added) it->second = MeanColour(texture);
        p.colour = it->second;
    }
    WriteTextureSections(archive);
    archive.BeginSection("OBJECTS");
    {
        // The inner block destroys the packed writer before EndSection runs, so whatever it does
        // on leaving still happens inside the open section.
        PackedWriter out(archive);
        WriteObjectsSection(out, scene.definitions);
    }
    archive.EndSection();
    archive.BeginSection(scene.worldName);
    {
        PackedWriter out(archive);
        WriteWorldSection(out, world);
    }
    archive.EndSection();
    // Sounds are optional and come after the world section; Finish has to be the last call on the
    // archive.
    if (scene.sounds) WriteSoundSections(archive);
    archive.Finish();
}

// Writes the archive that open makes, with the writer's errors about a polygon or texture
// turned into errors at its directive.
template <class Open>
void WriteSceneArchiveWith(const SceneSpec& scene, Open&& open) {
    try {
        // Textures first: one the writer refuses leaves an archive already at the path untouched.
        BuildTextures(scene.textures);
        // The archive is opened only after the textures were built without error.
        ArchiveWriter archive = open();
        WriteSections(scene, archive);
    } catch (const WriteError& e) {
        // The message is matched by its opening words, so the writer's wording and SourceOf have
        // to agree. An error that names no known polygon or texture is passed on unchanged.
        if (const SceneSpec::Source* at = SourceOf(scene, e.what())) {
            throw SceneError(at->file, at->line, e.what());
        }
        throw;
    }
}

}  // namespace

void WriteSceneArchive(const SceneSpec& scene, const std::string& path) {
    WriteSceneArchiveWith(scene, [&] { return ArchiveWriter(path); });
}

// Same steps as for a path, with the archive collected in the caller's byte vector.
void WriteSceneArchive(const SceneSpec& scene, std::vector<uint8_t>& bytes) {
    WriteSceneArchiveWith(scene, [&] { return ArchiveWriter(bytes); });
}

void BuildWorldFile(const std::string& scenePath, const std::string& archivePath) {
    const std::string base = std::filesystem::path(scenePath).parent_path().string();
    const SceneSpec scene = BuildScene(ParseSceneFile(scenePath), base);
    WriteSceneArchive(scene, archivePath);
    // The archive is complete at this point. A failure in the music part below leaves it in place
    // and still ends in an exception.
    if (scene.music.empty()) return;
    // The music file is written beside the archive, not beside the scene file, and replaces a file
    // of that name.
    const std::filesystem::path music =
        std::filesystem::path(archivePath).parent_path() / scene.music;
    const std::string bytes = DemoTuneMidiBytes();
    std::ofstream out(music, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // One check covers it all: if the file could not be opened or the write failed, the stream is
    // already in a failed state and flush leaves it so.
    if (!out.flush()) throw WriteError(music.string() + ": cannot be written");
}
