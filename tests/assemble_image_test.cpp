/*
 * Pins how a colour plane and an optional alpha plane become an image: the rows come out in
 * reverse order, and alpha, when given, replaces each pixel's fourth byte.
 */
#include "cli/assemble_image.hpp"

#include <gtest/gtest.h>

#include "support/bytes.hpp"

namespace {

TEST(AssembleImage, ReversesTheRowsAndMergesAlpha) {
    const Bytes colour = hex("01 02 03 FF 04 05 06 FF 07 08 09 FF 0A 0B 0C FF");
    const Bytes alpha = hex("10 20 30 40");
    // The 0xAA fill differs from every expected byte, so one left unwritten shows.
    Bytes image(16, 0xAA);
    assemble_image(colour, alpha, image, 2, 2);
    EXPECT_EQ(to_hex(image), "07 08 09 30 0A 0B 0C 40 01 02 03 10 04 05 06 20");
}

TEST(AssembleImage, WithoutAlphaKeepsTheColourPlanesFourthByte) {
    const Bytes colour = hex("01 02 03 04 05 06 07 08 09 0A 0B 0C");  // 1 wide, 3 high
    Bytes image(12, 0xAA);
    assemble_image(colour, {}, image, 1, 3);
    EXPECT_EQ(to_hex(image), "09 0A 0B 0C 05 06 07 08 01 02 03 04");
}

TEST(AssembleImage, EmptyImagesTouchNothing) {
    Bytes image;
    assemble_image({}, {}, image, 0, 5);
    assemble_image({}, {}, image, 5, 0);
    EXPECT_TRUE(image.empty());
}

}  // namespace
