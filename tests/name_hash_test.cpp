/*
 * Pins down the name hash by known values and by names built to order. The hash is a table-driven
 * CRC over the upper-cased name, cut to its low 27 bits. Table and Register recompute the full
 * 32-bit register here, and NameWithRegister runs it backwards to find names for the two edge
 * cases at zero.
 */
#include "engine/name_hash.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Case {
    const char* name;
    NameHash hash;
};

TEST(NameHashTest, WorkedValues) {
    // The empty name leaves the start value 0xFFFFFFFF, whose low 27 bits are 0x07FFFFFF.
    const Case cases[] = {{"abc", 0x047CFCB7}, {"ABC", 0x047CFCB7}, {"", 0x07FFFFFF}};
    for (const Case& c : cases)
        EXPECT_EQ(HashName(c.name), c.hash) << c.name;
}

TEST(NameHashTest, OnlyLettersIgnoreCase) {
    EXPECT_EQ(HashName("ship.3ds"), HashName("SHIP.3DS"));
    EXPECT_EQ(HashName("escortObj"), HashName("ESCORTOBJ"));
    EXPECT_NE(HashName("["), HashName("{"));  // 0x5B and 0x7B are not letters
    // These bytes differ by 0x20 as ASCII letters do, but are not folded.
    EXPECT_NE(HashName("\xE4"), HashName("\xC4"));
    EXPECT_EQ(HashName("constrainradius") >> 27, 0u);
}

uint32_t Table(uint32_t i) {
    for (int bit = 0; bit < 8; ++bit)
        i = (i & 1) ? (i >> 1) ^ 0xEDB88320u : i >> 1;
    return i;
}

uint32_t Register(const std::string& name) {
    uint32_t h = 0xFFFFFFFFu;
    for (unsigned char ch : name) {
        if (ch >= 'a' && ch <= 'z') ch = static_cast<unsigned char>(ch - 32);
        h = (h >> 8) ^ Table((ch ^ h) & 0xFF);
    }
    return h;
}

// A name whose CRC register ends at target: a prefix, then four bytes forced backwards through
// the table (whose top bytes are all distinct).
std::string NameWithRegister(uint32_t target) {
    for (int attempt = 0; attempt < 1000; ++attempt) {
        std::string name = "k" + std::to_string(attempt);
        uint32_t index[4];
        uint32_t t = target;
        for (int k = 3; k >= 0; --k) {
            uint32_t i = 0;
            // The top byte of t names the one table entry used in that step.
            while ((Table(i) >> 24) != (t >> 24))
                ++i;
            index[k] = i;
            t = (t ^ Table(i)) << 8;
        }
        uint32_t s = Register(name);
        std::string tail;
        for (int k = 0; k < 4; ++k) {
            tail.push_back(static_cast<char>((s ^ index[k]) & 0xFF));
            s = (s >> 8) ^ Table(index[k]);
        }
        // Lower-case bytes would be folded and a zero byte would end the C string, so another
        // prefix is tried.
        const bool usable = tail.find_first_of(std::string("abcdefghijklmnopqrstuvwxyz\0", 27)) ==
                            std::string::npos;
        if (usable && Register(name + tail) == target) return name + tail;
    }
    return {};
}

TEST(NameHashTest, RegisterOfZeroBecomesOneAndLowBitsMayBeZero) {
    const std::string zero = NameWithRegister(0);
    ASSERT_FALSE(zero.empty());
    // The zero test looks at the whole register, before the cut.
    EXPECT_EQ(HashName(zero.c_str()), 1u);

    const std::string high = NameWithRegister(0x08000000);
    ASSERT_FALSE(high.empty());
    // 0x08000000 is bit 27 alone: not zero, so not replaced, yet nothing remains after the cut.
    EXPECT_EQ(HashName(high.c_str()), 0u);
}

}  // namespace
