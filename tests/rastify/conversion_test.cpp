// Whole conversions of generated images through the real executable, checked pixel by pixel
// against the reference decoders: large enough that every buffer is a mapped one.
#include <gtest/gtest.h>

#include <random>

#include "cli/buffers.hpp"
#include "support/elg_files.hpp"
#include "support/files.hpp"
#include "support/reference_decoder.hpp"
#include "support/stream_generator.hpp"

namespace {

// The BMP's pixel bytes as the reference decoders and a plain row reversal give them.
Bytes expected_bmp_pixels(const Bytes& payload, std::uint32_t width, std::uint32_t height,
                          bool with_alpha) {
    // Four bytes per pixel with the top row first; the loop below copies whole rows from last to
    // first.
    const Bytes image = reference_image(payload, width, height, with_alpha);
    Bytes rows;
    // The test comes before the decrement, so y runs from height - 1 down to 0 without wrapping,
    // and a height of 0 gives no rows. As y is a size_t, the offsets are not computed in 32 bits.
    for (std::size_t y = height; y-- > 0;) {
        rows.insert(rows.end(), image.begin() + long(y * width * 4),
                    image.begin() + long((y + 1) * width * 4));
    }
    return rows;
}

TEST(Conversion, LargeGeneratedImagesMatchTheReference) {
    const fs::path dir = make_temp_dir();
    const struct {
        std::uint32_t width, height;
        std::uint8_t depth;
        Mix mix;
        Ending ending;
    } cases[] = {
        {1500, 1200, 32, Mix::every_form, Ending::fill_exactly},
        {1500, 1200, 24, Mix::row_refs, Ending::fill_exactly},
        {2048, 1100, 32, Mix::flat, Ending::terminator},
        {1111, 2222, 32, Mix::noise, Ending::run_out},
    };
    std::uint64_t seed = 5;
    for (const auto& c : cases) {
        // Every case has a generator with its own fixed seed, 5 to 8, so a failure can be repeated
        // and does not depend on how many numbers earlier cases drew.
        std::mt19937_64 rng(seed++);
        const std::size_t pixels = std::size_t(c.width) * c.height;
        Bytes payload = make_color_stream(rng, c.width, pixels, {c.mix, c.ending});
        if (c.depth == 32) {
            // The filler byte that the decoder passes over between the colour and alpha streams.
            payload.push_back(0);
            const Bytes alpha = make_alpha_stream(rng, pixels, {c.mix, Ending::fill_exactly});
            payload.insert(payload.end(), alpha.begin(), alpha.end());
        }
        write_file(dir / "in.elg", concat({short_header(c.depth, c.width, c.height), payload}));
        const RunResult r = run_program(RASTIFY_EXE, {"rastify", "in.elg"}, dir);
        ASSERT_EQ(r.status, 0);
        const Bytes bmp = read_file(dir / "in.bmp");
        // Checked with ASSERT because the next step forms begin() + 54, which needs at least the
        // header to be there.
        ASSERT_EQ(bmp.size(), pixels * 4 + 54);
        // Comparing inside EXPECT_TRUE keeps the byte vectors out of the failure message, which
        // names the image size instead.
        EXPECT_TRUE(Bytes(bmp.begin() + 54, bmp.end()) ==
                    expected_bmp_pixels(payload, c.width, c.height, c.depth == 32))
            << c.width << " x " << c.height;
    }
    fs::remove_all(dir);
}

TEST(Buffers, AreZeroedWritableToTheEndAndFreed) {
    // From a single byte to 8 MiB + 3, whose last bytes lie beyond the last whole page.
    for (std::size_t size :
         {std::size_t{1}, std::size_t{4096}, std::size_t{5} << 20, (std::size_t{8} << 20) + 3}) {
        Buffer b = allocate_buffer(size);
        ASSERT_NE(b.data, nullptr);
        ASSERT_EQ(b.size, size);
        // Counting first makes one check per buffer instead of one for each of millions of bytes.
        std::size_t nonzero = 0;
        for (std::size_t i = 0; i < size; ++i)
            nonzero += b.data[i] != 0;
        EXPECT_EQ(nonzero, 0u) << size;
        // Touches both ends, so a buffer shorter than its stated size is likely to crash here.
        b.data[0] = b.data[size - 1] = 1;
        // Freeing also resets the caller's pointer to null, as the next check shows.
        free_buffer(b);
        EXPECT_EQ(b.data, nullptr);
    }
    Buffer empty = allocate_buffer(0);
    EXPECT_NE(empty.data, nullptr);  // null means "out of memory"
    EXPECT_EQ(empty.size, 0u);
    free_buffer(empty);
}

}  // namespace
