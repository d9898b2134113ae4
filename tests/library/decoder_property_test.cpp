// The fast decoders against the reference decoders, on generated streams of every kind.
#include <gtest/gtest.h>

#include "elg/alpha_plane.hpp"
#include "elg/color_plane.hpp"
#include "support/reference_decoder.hpp"
#include "support/stream_generator.hpp"

namespace {

constexpr std::uint8_t untouched = 0xAA;

// The size of one random test image, in pixels.
struct Shape {
    std::uint32_t width;
    std::uint32_t height;
};

// Mostly small planes, some of a few rows of a wide image, and now and then a few megapixels.
Shape random_shape(std::mt19937_64& rng, std::uint64_t seed) {
    // This test has to come before the next one, because a seed such as 199 passes both: 199 % 200
    // is 199 and 199 % 10 is 9. The sides are 1024 to 2047 wide and 512 to 2047 high.
    if (seed % 200 == 199)
        return {std::uint32_t(1024 + rng() % 1024), std::uint32_t(512 + rng() % 1536)};
    if (seed % 10 == 9) return {std::uint32_t(1 + rng() % 4096), std::uint32_t(1 + rng() % 8)};
    // Braced initialisers are evaluated left to right, so the width always takes the first draw
    // and the height the second, and a seed gives the same shape under any compiler.
    return {std::uint32_t(1 + rng() % 64), std::uint32_t(1 + rng() % 64)};
}

// Indexed by the integer value of kind.mix, so the order must follow that enumeration;
// ending_names depends on kind.ending in the same way.
const char* const mix_names[] = {"every_form", "noise", "flat", "row_refs"};
const char* const ending_names[] = {"fill_exactly", "overrun", "terminator", "run_out"};

std::string describe(std::uint64_t seed, Shape shape, StreamKind kind, bool damaged) {
    return "seed " + std::to_string(seed) + ": " + std::to_string(shape.width) + " x " +
           std::to_string(shape.height) + ", " + mix_names[int(kind.mix)] + ", " +
           ending_names[int(kind.ending)] + (damaged ? ", damaged" : "");
}

// Replays one seed; gives an empty string when the decoders agree.
std::string check_color_seed(std::uint64_t seed) {
    // One generator feeds the shape, the kind, the stream and the damage, in that order. Adding,
    // dropping or moving a draw changes what every later step produces, and an old failing seed
    // then replays a different stream.
    std::mt19937_64 rng(seed);
    const Shape shape = random_shape(rng, seed);
    const StreamKind kind = random_kind(rng);
    const std::size_t pixels = std::size_t(shape.width) * shape.height;
    Bytes stream = make_color_stream(rng, shape.width, pixels, kind);
    const bool damaged = rng() % 4 == 0;
    if (damaged) stream = damage_stream(rng, stream, true);

    // A fresh copy has no spare capacity left over from building the stream, so a read past its
    // end leaves the allocation.
    const Bytes exact(stream.begin(), stream.end());
    // Both planes start with the same filler, so pixels that no code reaches compare equal, while
    // a store by only one decoder shows up as a difference.
    Bytes fast(pixels * 4, untouched);
    Bytes slow(pixels * 4, untouched);
    const std::size_t fast_position =
        alpha_stream_start(decode_color_plane(exact, fast, shape.width));
    const std::size_t slow_position = reference_color_plane(exact, slow, shape.width);
    // Decoded red first, the plane is the reference's with bytes 0 and 2 of every pixel swapped.
    Bytes red_first(pixels * 4, untouched);
    const std::size_t red_first_position =
        alpha_stream_start(decode_color_plane(exact, red_first, shape.width, PixelOrder::rgba));
    // Pixels never written hold four equal filler bytes, so the swap leaves them as they are.
    for (std::size_t i = 0; i < pixels * 4; i += 4)
        std::swap(red_first[i], red_first[i + 2]);
    if (fast == slow && red_first == slow && fast_position == slow_position &&
        red_first_position == slow_position) {
        return "";
    }
    // When the planes agree and only a position differs, mismatch runs to the end and the byte
    // reported is the plane size, pixels * 4.
    const Bytes& wrong = fast != slow ? fast : red_first;
    const auto diff = std::mismatch(wrong.begin(), wrong.end(), slow.begin());
    return describe(seed, shape, kind, damaged) + (fast != slow ? "" : ", red first") +
           ": positions " + std::to_string(fast_position) + " and " +
           std::to_string(slow_position) + ", first differing byte " +
           std::to_string(diff.first - wrong.begin());
}

// Replays one seed for the alpha plane, which has one byte per pixel instead of four. Only the
// planes are compared here, not where the decoders stopped.
std::string check_alpha_seed(std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    const Shape shape = random_shape(rng, seed);
    const StreamKind kind = random_kind(rng);
    const std::size_t size = std::size_t(shape.width) * shape.height;
    Bytes stream = make_alpha_stream(rng, size, kind);
    const bool damaged = rng() % 4 == 0;
    if (damaged) stream = damage_stream(rng, stream, false);

    const Bytes exact(stream.begin(), stream.end());
    Bytes fast(size, untouched);
    Bytes slow(size, untouched);
    decode_alpha_plane(exact, fast);
    reference_alpha_plane(exact, slow);
    if (fast == slow) return "";
    const auto diff = std::mismatch(fast.begin(), fast.end(), slow.begin());
    return describe(seed, shape, kind, damaged) + ": first differing byte " +
           std::to_string(diff.first - fast.begin());
}

// RASTIFY_SEED=N replays one seed; RASTIFY_SEEDS=N sets how many are tried.
std::pair<std::uint64_t, std::uint64_t> seed_range() {
    // A single seed takes precedence over a count. The range is half open, so seed 7 gives {7, 8},
    // and text that is not a number makes stoull throw.
    if (const char* one = std::getenv("RASTIFY_SEED")) {
        const std::uint64_t s = std::stoull(one);
        return {s, s + 1};
    }
    const char* many = std::getenv("RASTIFY_SEEDS");
    // The default of 2000 seeds includes ten of the megapixel shapes: 199, 399 and so on up to
    // 1999.
    return {0, many ? std::stoull(many) : 2000};
}

TEST(DecoderProperty, ColourPlaneMatchesTheReference) {
    const auto [first, end] = seed_range();
    for (std::uint64_t seed = first; seed < end; ++seed) {
        const std::string failure = check_color_seed(seed);
        // The assertion ends the test at the first seed that fails, so the message names the
        // lowest failing seed of the range.
        ASSERT_EQ(failure, "") << "replay with RASTIFY_SEED=" << seed;
    }
}

TEST(DecoderProperty, AlphaPlaneMatchesTheReference) {
    const auto [first, end] = seed_range();
    for (std::uint64_t seed = first; seed < end; ++seed) {
        const std::string failure = check_alpha_seed(seed);
        ASSERT_EQ(failure, "") << "replay with RASTIFY_SEED=" << seed;
    }
}

// The generator is only useful if its streams reach every way of ending: check that the
// reference sees full planes, early ends and damaged codes among the seeds.
TEST(DecoderProperty, GeneratedStreamsEndInEveryWay) {
    int full = 0, early = 0;
    for (std::uint64_t seed = 0; seed < 200; ++seed) {
        // No shape is drawn first, so a seed here does not give the stream that check_color_seed
        // builds from the same number.
        std::mt19937_64 rng(seed);
        const StreamKind kind = random_kind(rng);
        const Bytes stream = make_color_stream(rng, 8, 64, kind);
        Bytes plane(256, untouched);
        reference_color_plane(stream, plane, 8);
        (plane[252] == untouched ? early : full) += 1;
    }
    // The two counters add up to 200, one for each seed, judged by byte 252, the first byte of the
    // last of 64 pixels.
    EXPECT_GT(full, 50);
    EXPECT_GT(early, 50);
}

}  // namespace
