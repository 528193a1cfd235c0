// Engine texture state for the texture tests: no textures, shade factors at their start values
// and the spaced grey palette.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/palette.h"
#include "engine/texture.h"
#include "engine/texture_cache.h"
#include "tools/texture_writer.h"

void InstallColours(const std::vector<Rgb>& colours);
// Entry i is (i, i, i). MatchColour over it depends on what its cache met first.
std::vector<Rgb> GreyColours(int32_t count = 255);

// One grey for each cube of the nearest-colour caches along the grey axis: entry i of 10..41 is
// grey 8 (i - 10) + 3, entries 0..9 repeat entry 10. Every colour of a cube has the same nearest
// entry, so MatchColour(g, g, g) is 10 + g / 8 whatever the caches hold.
std::vector<Rgb> SpacedGreys();
constexpr int32_t GreyOf(int32_t index) {
    return 8 * (index - 10) + 3;
}

class TextureTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
};

// A "TEXTURES" section of 20 colours (grey i x 10 at index i) and one 64 x 64 texture for each
// name, without pixel sections.
std::string SectionOf64(const std::vector<std::string>& names);

// A texture's whole pixel block.
std::vector<uint8_t> PixelsOf(const Texture* t);
