// Pictures laid over the frame: the runs of their opaque pixels, clipped to the frame and to
// the rows the picture has, and the rectangle copy clipped to the frame and to the picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/palette.h"
#include "engine/texture.h"
#include "render/bitmap_rect.h"
#include "render/overlay_spans.h"

namespace {

class OverlayTest : public ::testing::Test {
  protected:
    void TearDown() override { FreeAllTextures(); }
    // A picture of the rows given as text: '.' the colour key, a letter its own index.
    Texture* Picture(int32_t width, const std::vector<const char*>& rows) {
        // Pictures are at least 32 rows high: four rows of text give a picture of 32, whose other
        // 28 rows hold only the key and so add no runs.
        Texture* t =
            CreateTexture("pic", width, int32_t(rows.size()) < 32 ? 32 : int32_t(rows.size()));
        EXPECT_NE(t, nullptr);
        std::memset(t->pixels, key_, size_t(width) * size_t(t->height));
        for (size_t y = 0; y < rows.size(); ++y) {
            // Each row ends at its NUL, so its text must not be longer than width, or it would run
            // on into the next row.
            for (int32_t x = 0; rows[y][x]; ++x) {
                if (rows[y][x] != '.')
                    t->pixels[y * size_t(width) + size_t(x)] = uint8_t(rows[y][x]);
            }
        }
        return t;
    }
    // Letters used in a picture must differ from this index, or they would count as transparent.
    const uint8_t key_ = uint8_t(MatchColour(255, 0, 255));
};

// Shows a frame row as text, with '-' for 0. Frames therefore start out filled with 0, and any '-'
// in a result means that nothing was laid there.
std::string Row(const std::vector<uint8_t>& frame, int32_t width, int32_t y) {
    std::string row;
    for (int32_t x = 0; x < width; ++x) {
        const uint8_t v = frame[size_t(y) * size_t(width) + size_t(x)];
        row += v ? char(v) : '-';
    }
    return row;
}

TEST_F(OverlayTest, RunsAreTheOpaqueStretchesOfEachRowNeverSpanningTwoRows) {
    std::string full(32, 'a'), right(32, '.'), keyed(32, '.');
    // Row 2 ends with bcde in columns 28 to 31 and row 3 starts with fg in column 0. These pixels
    // are neighbours in memory, so a scan that ignored the row end would join them into one run of
    // six.
    right.replace(28, 4, "bcde");
    std::string mixed = keyed;
    mixed.replace(0, 2, "fg");
    mixed.replace(10, 1, "h");
    Texture* t = Picture(32, {keyed.c_str(), full.c_str(), right.c_str(), mixed.c_str()});
    SpanList list;
    // The last row is inclusive: 0 to 3 covers four rows. Row 0 is all key and adds nothing, row 1
    // is one run of 32, row 2 has one run and row 3 has two.
    BuildSpanList(list, 0, 3, t);
    ASSERT_EQ(list.spans.size(), 4u);
    struct Expected {
        int32_t x, y, length;
        const char* pixels;
    };
    const Expected expected[] = {
        {0, 1, 32, full.c_str()}, {28, 2, 4, "bcde"}, {0, 3, 2, "fg"}, {10, 3, 1, "h"}};
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(list.spans[i].x, expected[i].x);
        EXPECT_EQ(list.spans[i].y, expected[i].y);
        ASSERT_EQ(list.spans[i].length, expected[i].length);
        // A run's pixels have no terminator, so its length has to bound the string.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(list.spans[i].pixels),
                              size_t(list.spans[i].length)),
                  expected[i].pixels);
    }
    // Rows past the picture's end are not read; an all-key picture gives no run.
    BuildSpanList(list, 0, 312, t);
    EXPECT_EQ(list.spans.size(), 4u);
    // Row 0 alone is all key. The empty result also shows that building a list replaces the runs
    // it held before.
    BuildSpanList(list, 0, 0, t);
    EXPECT_TRUE(list.spans.empty());
}

TEST_F(OverlayTest, LaidRunsAreCutToTheFrame) {
    std::string row(32, '.');
    row.replace(0, 4, "abcd");
    row.replace(28, 4, "wxyz");
    Texture* t = Picture(32, {row.c_str(), row.c_str()});
    SpanList list;
    BuildSpanList(list, 0, 31, t);
    // A frame 16 x 2: the right-hand runs fall outside it; moved left, half a run comes in.
    std::vector<uint8_t> frame(16 * 2, 0);
    LaySpanList(list, frame.data(), 16, 2, 0, 0);
    EXPECT_EQ(Row(frame, 16, 0), "abcd------------");
    std::fill(frame.begin(), frame.end(), 0);
    // Moved by -2, abcd covers columns -2 to 1 and only cd remains, in columns 0 and 1. Moved down
    // by 1, picture row 0 lands on frame row 1 and picture row 1 falls below the frame.
    LaySpanList(list, frame.data(), 16, 2, -2, 1);
    EXPECT_EQ(Row(frame, 16, 0), "----------------");
    EXPECT_EQ(Row(frame, 16, 1), "cd--------------");
    std::fill(frame.begin(), frame.end(), 0);
    // The run at column 28 lands at 28 - 16 = 12 and just fits, while abcd ends left of the frame.
    LaySpanList(list, frame.data(), 16, 2, -16, 0);
    EXPECT_EQ(Row(frame, 16, 0), "------------wxyz");
    // The frame is not cleared before this call, so the earlier pixels must still be there
    // afterwards.
    LaySpanList(list, frame.data(), 16, 2, 100, 100);  // wholly outside: nothing
    EXPECT_EQ(Row(frame, 16, 1), "------------wxyz");
}

// Runs of every length the copy treats apart are laid whole, and nothing beside them is written.
TEST_F(OverlayTest, RunsOfEveryLengthAreLaidExactly) {
    const int32_t lengths[] = {1, 2, 3, 4, 5, 8, 9, 15, 16, 17, 31, 32, 33, 63, 64, 65, 100};
    constexpr int32_t kWidth = 128;
    std::vector<std::string> rows;
    for (const int32_t length : lengths) {
        std::string row(kWidth, '.');
        // The start cycles through columns 1 to 5, which varies the alignment and keeps a key
        // pixel before each run. The longest run, 100 pixels from column 2, still ends inside the
        // 128 columns.
        const auto start = size_t(rows.size() % 5 + 1);
        for (int32_t i = 0; i < length; ++i)
            row[start + size_t(i)] = char('a' + i % 26);
        rows.push_back(row);
    }
    // The pointers are taken only once rows has stopped growing, because a reallocation could move
    // the strings.
    std::vector<const char*> text;
    for (const auto& r : rows)
        text.push_back(r.c_str());
    SpanList list;
    BuildSpanList(list, 0, int32_t(rows.size()) - 1, Picture(kWidth, text));
    ASSERT_EQ(list.spans.size(), rows.size());
    std::vector<uint8_t> frame(size_t(kWidth) * rows.size(), 0);
    LaySpanList(list, frame.data(), kWidth, int32_t(rows.size()), 0, 0);
    for (size_t y = 0; y < rows.size(); ++y) {
        // Comparing the whole row, with the key turned into '-', also catches a pixel written
        // beside the run.
        std::string expected = rows[y];
        std::replace(expected.begin(), expected.end(), '.', '-');
        EXPECT_EQ(Row(frame, kWidth, int32_t(y)), expected) << lengths[y];
    }
}

TEST_F(OverlayTest, RectanglesAreCutToTheFrameAndThePicture) {
    // Column 0 names the picture row, from A for row 0, and the other columns are p, so the output
    // shows which source pixel was copied.
    std::vector<std::string> rows(32, std::string(32, 'p'));
    for (int y = 0; y < 32; ++y)
        rows[size_t(y)][0] = char('A' + y % 26);
    std::vector<const char*> text;
    for (const auto& r : rows)
        text.push_back(r.c_str());
    Texture* t = Picture(32, text);
    struct Case {
        const char* what;
        int32_t x0, y0, x1, y1, sx, sy;
        std::vector<const char*> frame;  // 8 x 3
    };
    // The right and bottom edges are exclusive: 1,1 to 3,2 copies two pixels of one row. Cutting
    // at the top or left moves the source start too: from -1,-1 the first visible pixel is picture
    // pixel 1,1, a p and not the B of column 0. From source 30,31 only two columns and one row of
    // the picture are left.
    const Case cases[] = {
        {"inside", 1, 1, 3, 2, 0, 0, {"--------", "-Ap-----", "--------"}},
        {"off the top left", -1, -1, 2, 1, 0, 0, {"pp------", "--------", "--------"}},
        {"past the frame", 6, 2, 20, 9, 0, 2, {"--------", "--------", "------Cp"}},
        {"past the picture", 0, 0, 8, 3, 30, 31, {"pp------", "--------", "--------"}},
        {"wholly outside", 8, 0, 12, 3, 0, 0, {"--------", "--------", "--------"}},
        {"empty", 3, 1, 3, 2, 0, 0, {"--------", "--------", "--------"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> frame(8 * 3, 0);
        BlitBitmapRect(frame.data(), 8, 3, c.x0, c.y0, c.x1, c.y1, c.sx, c.sy, t);
        for (int32_t y = 0; y < 3; ++y)
            EXPECT_EQ(Row(frame, 8, y), c.frame[size_t(y)]);
    }
}

}  // namespace
