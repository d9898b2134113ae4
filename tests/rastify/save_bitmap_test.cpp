/*
 * Saves small bitmaps into a temporary folder and reads them back, checking headers, pixel bytes
 * and permissions; the fixture makes a fresh folder for each test and removes it afterwards.
 */
#include "bmp/save_bitmap.hpp"

#include <gtest/gtest.h>

#include "support/files.hpp"

namespace {

class SaveBitmap : public ::testing::Test {
protected:
    void SetUp() override { dir = make_temp_dir(); }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

TEST_F(SaveBitmap, TwoByTwoImageHasBothHeadersAndThePixelsUnchanged) {
    Bytes pixels;
    for (int i = 0; i < 16; ++i)
        pixels.push_back(std::uint8_t(0xF0 - i));
    save_bitmap((dir / "out.bmp").string(), pixels, 2, 2, 4);
    const Bytes file = read_file(dir / "out.bmp");
    // The size at byte 2 is 0x46 = 70: 54 bytes of headers (30 spelled out, 24 zeros) and 16 of
    // pixels.
    const Bytes want = concat({hex("42 4D 46 00 00 00 00 00 00 00 36 00 00 00 28 00 00 00 02 00"
                                   "00 00 02 00 00 00 01 00 20 00"),
                               Bytes(24, 0), pixels});
    EXPECT_EQ(to_hex(file), to_hex(want));
}

TEST_F(SaveBitmap, SizesFollowTheLengthAndDimensionsAreStoredAsGiven) {
    const struct {
        std::size_t length;
        std::uint32_t width, height;
    } cases[] = {{4, 1, 1}, {0, 7, 9}, {0, 65535, 0}, {0, 0, 65535}};
    // Length and dimensions need not agree: 7 x 9 with no pixels still gives 54 bytes that state 7
    // and 9.
    for (const auto& c : cases) {
        const Bytes pixels(c.length, 0x11);
        save_bitmap((dir / "out.bmp").string(), pixels, c.width, c.height, 4);
        const Bytes file = read_file(dir / "out.bmp");
        ASSERT_EQ(file.size(), c.length + 54);
        EXPECT_EQ(file[2] | file[3] << 8 | file[4] << 16 | file[5] << 24, int(c.length + 54));
        EXPECT_EQ(file[10], 54);
        EXPECT_EQ(file[18] | file[19] << 8 | file[20] << 16 | file[21] << 24, int(c.width));
        EXPECT_EQ(file[22] | file[23] << 8 | file[24] << 16 | file[25] << 24, int(c.height));
    }
}

TEST_F(SaveBitmap, ReplacesAnExistingFileAndCreatesNewOnesForTheOwnerOnly) {
    const fs::path path = dir / "out.bmp";
    write_file(path, Bytes(1000, 0x77));
    save_bitmap(path.string(), Bytes(8, 1), 1, 2, 4);
    // 54 + 8 = 62, so nothing of the old 1000 bytes is left.
    EXPECT_EQ(read_file(path).size(), 62u);

    // With an empty mask the file's mode is what save_bitmap itself asks for; the mask is
    // process-wide, so it is put back.
    const auto old_mask = umask(0);
    save_bitmap((dir / "new.bmp").string(), Bytes(4, 1), 1, 1, 4);
    umask(old_mask);
    EXPECT_TRUE(owners_only(dir / "new.bmp"));
}

}  // namespace
