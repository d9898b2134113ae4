// elg_encode_with_progress: when the callback is called and with what, what a nonzero return
// does at every point of the work, and how a record shorter than today's is read.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <vector>

#include "encode_support.hpp"

namespace {

// Runs the encoder with a progress callback and checks the calls it gets and the file it gives.
// encode_watched does one encoding with fresh buffers; record_call logs the reports into a Calls
// and asks to stop at a chosen call. The tests compare the reports with the pixel count, cancel at
// chosen points, pass records with a shortened size, and pass a bad option. The out size is set to
// this marker first, so a write to it by a cancelled or refused call shows.
constexpr std::size_t sentinel = 0x5EED;

// 600 x 200: several checks in each plane at every level, and more than one optimal block.
TestImage noisy(bool with_alpha) {
    TestImage im{"noisy", 600, 200, Bytes(std::size_t(600) * 200 * 4)};
    std::uint32_t state = 12345;
    for (std::size_t i = 0; i < std::size_t(im.width) * im.height; ++i) {
        // Unsigned arithmetic wraps modulo 2^32, which gives the same sequence on each run. Colour
        // and alpha come from the upper bits, as the low bits of such a generator repeat with
        // short periods.
        state = state * 1103515245u + 12345u;
        const std::uint32_t bgr = (i % 9 < 4) ? (state >> 8) & 0xFFFFFF : std::uint32_t(i / 50);
        // The alpha is at most 0xF0, so with_alpha gives an image with no opaque pixel; otherwise
        // it is opaque throughout.
        set_pixel(im, i, bgr, with_alpha ? std::uint8_t(state >> 24 & 0xF0) : 0xFF);
    }
    return im;
}

struct Calls {
    std::vector<std::uint64_t> done;
    std::uint64_t total = 0;
    std::size_t stop_at = ~std::size_t{0};  // the call (counted from 0) that asks to stop
};

extern "C" int record_call(void* user, std::uint64_t done, std::uint64_t total) {
    auto* calls = static_cast<Calls*>(user);
    calls->done.push_back(done);
    calls->total = total;
    // The call is logged first, so its own index is size - 1: stop_at 0 stops at the first call,
    // and the default, the greatest size_t, is not reached.
    return calls->done.size() - 1 >= calls->stop_at ? 1 : 0;
}

// A global, since the callback that counts here gets a null user pointer and has nowhere else to
// count.
int calls_without_user = 0;

extern "C" int count_without_user(void* user, std::uint64_t, std::uint64_t) {
    EXPECT_EQ(user, nullptr);
    ++calls_without_user;
    return 0;
}

struct Watched {
    elg_status status;
    Bytes file;
    std::size_t out_size;
};

Watched encode_watched(const TestImage& im, const elg_encode_options& o, const elg_progress* p) {
    std::vector<std::uint8_t> work(elg_encode_work_size(im.width, im.height, &o));
    Bytes out(elg_encode_bound(im.width, im.height, &o));
    std::size_t size = sentinel;
    const elg_status status = elg_encode_with_progress(
        im.pixels.data(), im.pixels.size(), im.width, im.height, im.width * 4, &o, work.data(),
        work.size(), out.data(), out.size(), &size, p);
    out.resize(status == ELG_OK ? size : 0);
    return {status, out, size};
}

TEST(EncodeProgress, EveryLevelReportsOftenFromZeroToTotalAndWritesTheSameFile) {
    for (const bool with_alpha : {false, true}) {
        const TestImage im = noisy(with_alpha);
        const std::uint64_t count = std::uint64_t{im.width} * im.height;
        for (int level = 1; level <= 9; ++level) {
            SCOPED_TRACE("level " + std::to_string(level) + (with_alpha ? ", alpha" : ""));
            elg_encode_options o{};
            o.level = level;
            Calls calls;
            const elg_progress p{sizeof(elg_progress), record_call, &calls};
            const Watched run = encode_watched(im, o, &p);
            ASSERT_EQ(run.status, ELG_OK);
            EXPECT_EQ(run.file, encode_image(im.pixels, im.width, im.height, im.width * 4, o).file);
            // An opaque image has one plane to report, 120000 pixels; one with alpha has two,
            // 240000.
            EXPECT_EQ(calls.total, with_alpha ? 2 * count : count);
            ASSERT_GE(calls.done.size(), 3u);
            EXPECT_EQ(calls.done.front(), 0u);
            EXPECT_EQ(calls.done.back(), calls.total);
            // A copy may carry a check past the interval; an optimal block is 32768 long.
            const std::uint64_t longest_gap = level >= 8 ? 32768 + 16384 : 16384 + 65535;
            for (std::size_t i = 1; i < calls.done.size(); ++i) {
                EXPECT_LE(calls.done[i - 1], calls.done[i]);
                EXPECT_LE(calls.done[i] - calls.done[i - 1], longest_gap) << "call " << i;
            }
        }
    }
}

TEST(EncodeProgress, ANonzeroReturnAnywhereCancelsAndLeavesOutSizeAlone) {
    const TestImage im = noisy(true);
    for (const int level : {1, 3, 5, 9}) {
        elg_encode_options o{};
        o.level = level;
        Calls all;
        const elg_progress count_them{sizeof(elg_progress), record_call, &all};
        ASSERT_EQ(encode_watched(im, o, &count_them).status, ELG_OK);
        // The first call, one in the colour plane, one in the alpha plane, the last.
        const std::size_t n = all.done.size();
        // Walks back from the last call but one to the first call at or past half the total, where
        // the colour plane ends. With reports 0, 60000, 120000, 120000, 180000, 240000, in_alpha
        // goes 4, 3, 2, and in_alpha + 1 = 3 is one call after the end of that plane is first
        // reported. At least two calls are needed, as n - 2 would otherwise wrap.
        std::size_t in_alpha = n - 2;
        while (in_alpha > 0 && all.done[in_alpha - 1] >= all.total / 2)
            --in_alpha;
        // n - 1 is the report of the finished total: a nonzero return there must still cancel.
        for (const std::size_t stop_at : {std::size_t{0}, n / 4, in_alpha + 1, n - 1}) {
            SCOPED_TRACE("level " + std::to_string(level) + ", stop at call " +
                         std::to_string(stop_at) + " of " + std::to_string(n));
            Calls calls;
            calls.stop_at = stop_at;
            const elg_progress p{sizeof(elg_progress), record_call, &calls};
            const Watched run = encode_watched(im, o, &p);
            EXPECT_EQ(run.status, ELG_CANCELLED);
            EXPECT_EQ(run.out_size, sentinel);
            EXPECT_EQ(calls.done.size(), stop_at + 1) << "called again after it asked to stop";
        }
    }
}

TEST(EncodeProgress, ANullZeroOrShortRecordIsReadOnlyAsFarAsItReaches) {
    const TestImage im = noisy(false);
    elg_encode_options o{};
    const Bytes plain = encode_image(im.pixels, im.width, im.height, im.width * 4, o).file;
    const elg_progress zero{};
    EXPECT_EQ(encode_watched(im, o, nullptr).file, plain);
    EXPECT_EQ(encode_watched(im, o, &zero).file, plain);

    // A record whose size ends before `user`: the callback is called, with a null user pointer.
    Calls unused;
    // The user field is filled in on purpose: a reader that ignored the size would pass it on, and
    // count_without_user would fail on it.
    const elg_progress shorter{offsetof(elg_progress, user), count_without_user, &unused};
    calls_without_user = 0;
    EXPECT_EQ(encode_watched(im, o, &shorter).file, plain);
    EXPECT_GT(calls_without_user, 0);
    EXPECT_TRUE(unused.done.empty());
    // A size that reaches no further than itself: no callback at all.
    const elg_progress size_only{sizeof(std::size_t), record_call, &unused};
    EXPECT_EQ(encode_watched(im, o, &size_only).file, plain);
    EXPECT_TRUE(unused.done.empty());
}

TEST(EncodeProgress, ArgumentErrorsComeBeforeAnyCall) {
    const TestImage im = noisy(false);
    elg_encode_options o{};
    o.level = 10;
    Calls calls;
    // A complete record, so a call made before the arguments are checked would be logged.
    const elg_progress p{sizeof(elg_progress), record_call, &calls};
    Bytes out(64);
    std::size_t size = sentinel;
    EXPECT_EQ(
        elg_encode_with_progress(im.pixels.data(), im.pixels.size(), im.width, im.height,
                                 im.width * 4, &o, nullptr, 0, out.data(), out.size(), &size, &p),
        ELG_INVALID_ARGUMENT);
    EXPECT_TRUE(calls.done.empty());
    EXPECT_EQ(size, sentinel);
}

}  // namespace
