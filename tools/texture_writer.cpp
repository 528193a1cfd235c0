/*
 * Builds a set of textures in the engine's global palette and texture list, then writes that state
 * as archive sections. BuildTextures must run before WriteTextureSections, which takes no set and
 * stores whatever the globals hold. The texel generators return functions that a TextureSpec
 * carries and DrawTexels calls once for each texel. BmpFileBytes stands apart from this and
 * encodes a picture as a bitmap file in memory. Bad input ends in a WriteError.
 */
#include "texture_writer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/bmp.h"
#include "engine/packed_stream.h"
#include "engine/palette.h"
#include "engine/palette_state.h"
#include "engine/texture.h"
#include "engine/world_archive.h"
#include "packed_writer.h"
#include "texel_passes.h"

namespace {

// Puts the texture's name in front of the message. It does not return, so callers go on as if the
// check had passed.
[[noreturn]] void Fail(const TextureSpec& spec, const std::string& what) {
    throw WriteError("texture \"" + spec.name + "\": " + what);
}

bool IsMappedSide(int32_t side) {
    // A power of two shares no bit with the number below it: 64 & 63 is 0, while 96 & 95 is 64.
    // The range test has ruled out zero by then.
    return side >= (1 << kMinMappedLog2) && side <= (1 << kMaxMappedLog2) &&
           (side & (side - 1)) == 0;
}

// Holds a bitmap file's image for the length of one texture.
class BmpFile {
  public:
    explicit BmpFile(const TextureSpec& spec) {
        if (!ReadBmpFile(spec.bmpPath.c_str(), &image_)) {
            Fail(spec, "\"" + spec.bmpPath + "\" is not a readable 8-bit uncompressed bitmap");
        }
    }
    ~BmpFile() { FreeBmpImage(&image_); }
    // A copy would free the same image a second time.
    BmpFile(const BmpFile&) = delete;
    BmpFile& operator=(const BmpFile&) = delete;
    const BmpImage& image() const { return image_; }

  private:
    BmpImage image_;
};

// Colours the writer installed and what installing them left behind. Installing builds the shade
// table by 32 nearest-colour searches a colour, and a writer making archive after archive mostly
// installs a few palettes again and again.
struct InstalledPalette {
    int64_t lastUse = 0;  // 0 for a slot never filled
    std::vector<Rgb> colours;
    // The shade factors in force when the state was made. The saved state is good only while they
    // are unchanged.
    float shadeLow = 0;
    float shadeHigh = 0;
    PaletteState state;
};

constexpr int kInstalledPalettes = 8;

// Order counts, because texels refer to colours by index. The sizes are compared first, as
// std::equal reads as many of b as a has.
bool SameColours(const std::vector<Rgb>& a, const std::vector<Rgb>& b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](const Rgb& x, const Rgb& y) {
               return x.red == y.red && x.green == y.green && x.blue == y.blue;
           });
}

// Installs the colours over a blank palette with empty colour caches and no textures, the state
// BuildTextures starts from, so that the same colours always leave the same state.
void InstallPalette(const std::vector<Rgb>& colours) {
    if (colours.size() > static_cast<size_t>(kPaletteSize)) {
        throw WriteError("a palette of " + std::to_string(colours.size()) +
                         " colours has more than 256");
    }
    // The slots live as long as the program; uses is a counter that serves as their clock.
    static InstalledPalette installed[kInstalledPalettes];
    static int64_t uses = 0;
    InstalledPalette* oldest = &installed[0];
    for (InstalledPalette& p : installed) {
        // The factors were stored as plain copies, so exact comparison is right here.
        if (p.lastUse > 0 && p.shadeLow == ShadeLowFactor && p.shadeHigh == ShadeHighFactor &&
            SameColours(p.colours, colours)) {
            RestorePaletteState(p.state);
            p.lastUse = ++uses;
            return;
        }
        // Slots never filled have lastUse 0 and are therefore taken before a used one is given up.
        if (p.lastUse < oldest->lastUse) oldest = &p;
    }
    std::vector<int32_t> red, green, blue;
    for (const Rgb& c : colours) {
        for (const int32_t v : {c.red, c.green, c.blue}) {
            // Checked before the slot or the engine's palette is touched, so a bad colour leaves
            // both as they were.
            if (v < 0 || v > 255) throw WriteError("a palette colour lies outside 0..255");
        }
        red.push_back(c.red);
        green.push_back(c.green);
        blue.push_back(c.blue);
    }
    // Marks the slot as empty while it is refilled. Should a copy below throw, the half-filled
    // slot cannot be taken for a match.
    oldest->lastUse = 0;
    oldest->shadeLow = ShadeLowFactor;
    oldest->shadeHigh = ShadeHighFactor;
    SetPalette(static_cast<int32_t>(colours.size()), red.data(), green.data(), blue.data());
    oldest->colours = colours;
    // Saved after SetPalette, so the slot holds the finished state. Only then does lastUse make it
    // valid.
    SavePaletteState(oldest->state);
    oldest->lastUse = ++uses;
}

Texture* BuildBmpTexture(const TextureSpec& spec, bool adoptPalette) {
    const BmpFile file(spec);
    // The palette is adopted before the texture is created from the same image.
    if (adoptPalette) SetBmpPalette(file.image());
    Texture* t = CreateBmpTexture(file.image(), spec.name.c_str(), !spec.overlay);
    if (!t) Fail(spec, "an overlay picture needs both sides of at least 32 texels");
    return t;
}

Texture* BuildDrawnTexture(const TextureSpec& spec) {
    if (!spec.generator) Fail(spec, "neither a bitmap file nor a drawing");
    // An overlay may have any size within the limits, such as 300 x 200; a texture for mapping
    // needs powers of two.
    const bool sizeOk = spec.overlay
                            ? spec.width >= kMinTextureSide && spec.width <= kMaxTextureSide &&
                                  spec.height >= kMinTextureSide && spec.height <= kMaxTextureSide
                            : IsMappedSide(spec.width) && IsMappedSide(spec.height);
    if (!sizeOk) {
        Fail(spec, std::to_string(spec.width) + " x " + std::to_string(spec.height) +
                       (spec.overlay ? " is not 32..1024 texels a side"
                                     : " is not a power of two from 32 to 256 on each side"));
    }
    Texture* t = CreateTexture(spec.name.c_str(), spec.width, spec.height);
    if (!t) Fail(spec, "out of memory");
    // The first level must be drawn before BuildMipmaps, which derives the smaller ones from it.
    // Overlays get none.
    DrawTexels(*t, spec.generator);
    if (!spec.overlay) BuildMipmaps(t);
    return t;
}

// Writes one texture and, through the reference to next, the ones after it, each nested in the
// last. The recursion is thus as deep as the list is long, which BuildTextures limits. The order
// of the fields is the stored format and must match the reader's.
void WriteRecord(PackedWriter& out, const Texture& t) {
    out.WritePropertyList(t.properties);
    out.WriteInt(t.remapLevel);
    out.WriteInt(t.log2Width);
    out.WriteInt(t.log2Height);
    out.WriteInt(t.width);
    out.WriteInt(t.height);
    out.WriteString(t.name);
    out.WriteInt(t.id);
    out.WriteReference(t.previous, [&](const Texture& p) { WriteRecord(out, p); });
    out.WriteReference(t.next, [&](const Texture& n) { WriteRecord(out, n); });
}

int32_t Mix(int32_t a, int32_t b, int32_t num, int32_t den) {
    // Multiplies before dividing to keep the precision: 3 of 4 steps from 0 to 255 give 191. An
    // empty span gives a, which is how a gradient of one row gets its top colour.
    return den <= 0 ? a : a + (b - a) * num / den;
}

Rgb Scale(Rgb c, int32_t percent) {
    return {c.red * percent / 100, c.green * percent / 100, c.blue * percent / 100};
}

}  // namespace

void BuildTextures(const TextureSetSpec& set) {
    FreeAllTextures();
    // The tables depend on what the nearest-colour caches met since the palette last changed,
    // the old palette's colours among them: start from a blank one so that a set always gives
    // the same archive.
    ThePalette = {};
    // Follows the blanking, so that no cached match refers to the old palette.
    EmptyColourCaches();
    const bool paletteFromBitmap = set.palette.empty();
    // The empty test comes first, since front needs at least one texture.
    if (paletteFromBitmap && (set.textures.empty() || set.textures.front().bmpPath.empty())) {
        throw WriteError("without a palette the first texture must be a bitmap to take it from");
    }
    // The reader nests each texture's record in the one before it.
    if (set.textures.size() >= static_cast<size_t>(kMaxReferenceDepth)) {
        throw WriteError(std::to_string(set.textures.size()) + " textures are more than a " +
                         "section can chain");
    }
    // Installed before the loop because drawn texels are matched to the palette as they are made.
    if (!paletteFromBitmap) InstallPalette(set.palette);
    for (size_t i = 0; i < set.textures.size(); ++i) {
        const TextureSpec& spec = set.textures[i];
        // The name also becomes the name of the section with the pixels, hence the archive's
        // limit.
        if (spec.name.empty() || spec.name.size() > static_cast<size_t>(kArchiveNameLength)) {
            Fail(spec, "a texture name has 1 to 20 characters");
        }
        if (spec.bmpPath.empty()) {
            // The returned pointer is not needed: WriteTextureSections finds the textures through
            // TextureList.
            BuildDrawnTexture(spec);
        } else {
            // Only the first bitmap may set the palette. A later one changing it would leave
            // earlier texels with the wrong colours.
            BuildBmpTexture(spec, paletteFromBitmap && i == 0);
        }
    }
}

void WriteTextureSections(ArchiveWriter& archive) {
    archive.BeginSection("TEXTURES");
    PackedWriter out(archive);
    const int32_t n = ThePalette.count;
    out.WriteInt(n);
    // Only the colours in use are stored, in three separate arrays; the count before them tells
    // the reader their length.
    out.WriteIntArray({ThePalette.red, static_cast<size_t>(n)});
    out.WriteIntArray({ThePalette.green, static_cast<size_t>(n)});
    out.WriteIntArray({ThePalette.blue, static_cast<size_t>(n)});
    out.WriteBytes(ContrastTable, static_cast<size_t>(n));
    out.WriteBytes(ShadeTable, kShadeTableBytes);
    const auto record = [&](const Texture& t) { WriteRecord(out, t); };
    out.WriteReference(TextureList.first, record);
    // The chain written from first has already reached this texture.
    out.WriteReference(TextureList.last, record);
    archive.EndSection();

    // The pixels follow in sections of their own, once TEXTURES is closed, as the records above do
    // not contain them.
    for (const Texture* t = TextureList.first; t; t = t->next) {
        archive.BeginSection(t->name);
        archive.Write(t->pixels, static_cast<size_t>(t->pixelBytes));
        archive.EndSection();
    }
}

TexelGenerator SolidTexels(Rgb colour) {
    // Captures by value, as the other generators do, because the function is called long after
    // this one returns.
    return [=](int32_t, int32_t) { return Texel{colour}; };
}

TexelGenerator CheckerTexels(Rgb a, Rgb b, int32_t cell) {
    // Keeps the divisions below from dividing by zero.
    if (cell < 1) cell = 1;
    // Cells whose column and row add up to an even number get a. With cells of 8, texel (9, 3)
    // lies in column 1, row 0 and gets b.
    return [=](int32_t x, int32_t y) { return Texel{((x / cell + y / cell) % 2) ? b : a}; };
}

TexelGenerator BrickTexels(Rgb brick, Rgb mortar, int32_t brickWidth, int32_t brickHeight) {
    // With a side of one texel each texel would be a joint and no brick would show.
    if (brickWidth < 2) brickWidth = 2;
    if (brickHeight < 2) brickHeight = 2;
    return [=](int32_t x, int32_t y) {
        const int32_t row = y / brickHeight;
        // Odd rows are shifted by half a brick: with a width of 16 their upright joints fall at x
        // = 8 and 24 instead of 0 and 16.
        const int32_t shifted = x + (row % 2) * brickWidth / 2;
        const bool joint = y % brickHeight == 0 || shifted % brickWidth == 0;
        // Each brick a little lighter or darker than its neighbours.
        const int32_t shade = 85 + static_cast<int32_t>((row * 7 + shifted / brickWidth * 13) % 30);
        // The shade runs from 85 to 114 percent and depends only on the brick's row and column.
        // Row 1, brick 1 gives 85 + 20 = 105.
        return Texel{joint ? mortar : Scale(brick, shade)};
    };
}

TexelGenerator GradientTexels(Rgb top, Rgb bottom, int32_t height) {
    return [=](int32_t, int32_t y) {
        // Dividing by the last row rather than the height makes that row exactly the bottom
        // colour.
        const int32_t last = height - 1;
        return Texel{{Mix(top.red, bottom.red, y, last), Mix(top.green, bottom.green, y, last),
                      Mix(top.blue, bottom.blue, y, last)}};
    };
}

TexelGenerator NoiseTexels(Rgb colour, int32_t amplitude, uint32_t seed) {
    return [=](int32_t x, int32_t y) {
        // Hashes the position and the seed, so a texel's value does not depend on the order of
        // drawing. The unsigned arithmetic wraps by definition.
        uint32_t h =
            seed ^ (static_cast<uint32_t>(x) * 73856093u) ^ (static_cast<uint32_t>(y) * 19349663u);
        h ^= h >> 13;
        h *= 0x5BD1E995u;
        h ^= h >> 15;
        // An amplitude of 10 gives h % 21 - 10, from -10 to 10. The three channels share the
        // offset, so the brightness varies rather than the hue.
        const int32_t offset =
            amplitude > 0
                ? static_cast<int32_t>(h % (2u * static_cast<uint32_t>(amplitude) + 1)) - amplitude
                : 0;
        return Texel{{colour.red + offset, colour.green + offset, colour.blue + offset}};
    };
}

TexelGenerator DiscTexels(Rgb colour, int32_t width, int32_t height) {
    return [=](int32_t x, int32_t y) {
        // Takes the texel's centre and maps the width to -1..1: of 4 texels the first lies at
        // -0.75 and the last at 0.75, so the disc is symmetric. Unequal sides give an ellipse.
        const double dx = (x + 0.5) / width * 2.0 - 1.0;
        const double dy = (y + 0.5) / height * 2.0 - 1.0;
        const double r = std::sqrt(dx * dx + dy * dy);
        if (r >= 1.0) return Texel{{}, true};
        // Full colour at the centre, falling to 41 percent just inside the rim.
        return Texel{Scale(colour, 100 - static_cast<int32_t>(r * 60.0))};
    };
}

std::string BmpFileBytes(const BmpPicture& picture) {
    // The exact pixel count is what keeps the indexing in the row loop within bounds.
    if (picture.colours.empty() || picture.colours.size() > static_cast<size_t>(kMaxBmpColours) ||
        picture.width < 1 || picture.height < 1 ||
        picture.pixels.size() != static_cast<size_t>(picture.width) * picture.height) {
        throw WriteError("a bitmap needs 1 to 256 colours and a texel for each of its pixels");
    }
    // Bitmap rows are padded to a multiple of four bytes: a width of 5 takes 8.
    const int32_t rowBytes = (picture.width + 3) & ~3;
    const auto colours = static_cast<int32_t>(picture.colours.size());
    // 14 bytes of file header, 40 of info header and four for each colour; with 2 colours the
    // pixels start at 62.
    const int32_t offset = 54 + 4 * colours;
    const int32_t size = offset + rowBytes * picture.height;
    std::string bytes;
    const auto u32 = [&](uint32_t v) {
        // Low byte first, as the format asks, whatever the byte order of the machine.
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<char>(v >> (8 * i)));
    };
    const auto u16 = [&](uint16_t v) {
        bytes.push_back(static_cast<char>(v));
        bytes.push_back(static_cast<char>(v >> 8));
    };
    bytes += "BM";
    u32(static_cast<uint32_t>(size));
    u32(0);
    u32(static_cast<uint32_t>(offset));
    u32(40);
    u32(static_cast<uint32_t>(picture.width));
    // A positive height means that the rows are stored from the bottom up.
    u32(static_cast<uint32_t>(picture.height));
    // One plane, 8 bits a pixel and, in the next field, no compression.
    u16(1);
    u16(8);
    u32(0);
    u32(static_cast<uint32_t>(rowBytes * picture.height));
    // Pixels per metre across and down, about 72 to the inch.
    u32(2835);
    u32(2835);
    u32(static_cast<uint32_t>(colours));
    u32(0);
    for (const Rgb& c : picture.colours) {
        // Written low byte first, this comes out as blue, green, red and a zero.
        u32(static_cast<uint32_t>(c.blue | c.green << 8 | c.red << 16));
    }
    for (int32_t y = picture.height - 1; y >= 0; --y) {
        const size_t start = static_cast<size_t>(y) * static_cast<size_t>(picture.width);
        for (int32_t x = 0; x < rowBytes; ++x) {
            const size_t at = start + static_cast<size_t>(x);
            // Beyond the width only padding is written; the index is not used there, as it would
            // point into the next row.
            bytes.push_back(x < picture.width ? static_cast<char>(picture.pixels[at]) : '\0');
        }
    }
    return bytes;
}
