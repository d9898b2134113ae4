// The largest images against the sizes of the address space: where size_t has 32 bits (wasm32,
// i686), a size that does not fit is answered with SIZE_MAX by the size queries and refused by
// decode and encode, never truncated. On 64 bits every size fits and is given exactly.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "elg/elg.h"
#include "support/elg_files.hpp"

namespace {

constexpr std::size_t size_max = std::numeric_limits<std::size_t>::max();
constexpr bool narrow = sizeof(std::size_t) < sizeof(std::uint64_t);

// What a size query answers for `bytes`.
std::size_t answer(std::uint64_t bytes) {
    return bytes > size_max ? size_max : static_cast<std::size_t>(bytes);
}

TEST(SizeLimits, SizeQueriesAnswerSizeMaxWhereTheSizeDoesNotFit) {
    const std::uint64_t side = 65535, pixels = side * side;
    const Bytes file = short_header(32, 65535, 65535);
    elg_info info{};
    ASSERT_EQ(elg_read_info(file.data(), file.size(), &info), ELG_OK);
    // The alpha plane alone fits 32 bits; with the colour plane for padded rows it does not.
    EXPECT_EQ(elg_work_size(&info, nullptr, side * 4), answer(pixels));
    EXPECT_EQ(elg_work_size(&info, nullptr, side * 4 + 4), answer(pixels * 5));

    const elg_encode_options opaque{ELG_RGBA, 0, 24, 1, 0, 0, 0, nullptr, 0};
    const elg_encode_options any{ELG_RGBA, 0, 0, 1, 0, 0, 0, nullptr, 0};
    EXPECT_EQ(elg_encode_bound(65535, 65535, &opaque), answer(14 + pixels * 4));
    EXPECT_EQ(elg_encode_bound(65535, 65535, &any), answer(15 + pixels * 6));
    const std::size_t work = elg_encode_work_size(65535, 65535, &any);
    if (narrow) {
        EXPECT_EQ(work, size_max);
    } else {
        EXPECT_GT(work, pixels * 5);
        EXPECT_LT(work, size_max);
    }
}

// The buffers below are tiny: each call claims a size it would need, and must refuse before it
// reads or writes a byte.
TEST(SizeLimits, DecodeRefusesAnImageLargerThanTheAddressSpace) {
    if (!narrow) GTEST_SKIP() << "every ELG image fits a 64-bit size_t";
    const Bytes file = short_header(32, 65535, 65535);
    Bytes pixels(16, 0xA5), work(16, 0xA5);
    elg_report report{};
    EXPECT_EQ(elg_decode(file.data(), file.size(), nullptr, pixels.data(), size_max, 65535 * 4,
                         work.data(), size_max, &report),
              ELG_BUFFER_TOO_SMALL);
    EXPECT_EQ(pixels, Bytes(16, 0xA5));
    EXPECT_EQ(work, Bytes(16, 0xA5));
}

TEST(SizeLimits, EncodeRefusesPixelsOrWorkLargerThanTheAddressSpace) {
    if (!narrow) GTEST_SKIP() << "every ELG image fits a 64-bit size_t";
    Bytes pixels(16), work(16), out(16, 0xA5);
    std::size_t out_size = 12345;
    const elg_encode_options o{ELG_RGBA, 0, 0, 1, 0, 0, 0, nullptr, 0};
    // 65535 x 65535 pixels are 16 GiB.
    EXPECT_EQ(elg_encode(pixels.data(), size_max, 65535, 65535, 65535 * 4, &o, work.data(),
                         size_max, out.data(), size_max, &out_size),
              ELG_BUFFER_TOO_SMALL);
    // 32767 x 32767 pixels fit in 4 GiB, the planes and tables that encode them do not.
    const std::size_t fits = std::size_t{32767} * 32767 * 4;
    EXPECT_EQ(elg_encode(pixels.data(), fits, 32767, 32767, 32767 * 4, &o, work.data(), size_max,
                         out.data(), size_max, &out_size),
              ELG_BUFFER_TOO_SMALL);
    EXPECT_EQ(out_size, 12345u);
    EXPECT_EQ(out, Bytes(16, 0xA5));
}

}  // namespace
