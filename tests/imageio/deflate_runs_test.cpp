// The literals-and-runs coder: every stream inflates with zlib to the bytes given, in each form
// of block it writes (Huffman codes of its own, stored where those are larger), with runs
// longer than one match and across blocks, and codes deeper than deflate allows cut to 15 bits.
#include "imageio/deflate_runs.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>

#include "support/bytes.hpp"

namespace {

// Bytes where each of `symbols` values appears as often as the Fibonacci numbers say (1, 1, 2,
// 3, 5, ...), never twice in a row: their optimal code is as deep as there are values.
Bytes fibonacci_bytes(int symbols) {
    std::vector<std::size_t> left(symbols);
    std::size_t a = 1, b = 1;
    for (int s = 0; s < symbols; ++s, std::swap(a, b), b += a)
        left[s] = a;
    Bytes out;
    int last = -1;
    for (;;) {
        int pick = -1;  // the value with the most left that is not the last one
        for (int s = 0; s < symbols; ++s)
            if (s != last && left[s] != 0 && (pick < 0 || left[s] > left[pick])) pick = s;
        if (pick < 0) break;
        out.push_back(std::uint8_t(pick * 7));
        --left[pick];
        last = pick;
    }
    return out;
}

Bytes inflated(const Bytes& stream, std::size_t size) {
    Bytes out(size + 1);
    uLongf got = uLongf(out.size());
    if (uncompress(out.data(), &got, stream.data(), uLong(stream.size())) != Z_OK) return {1, 2, 3};
    out.resize(got);
    return out;
}

TEST(DeflateRuns, EveryStreamInflatesToItsBytes) {
    std::mt19937 random(35);
    const auto bytes = [&](std::size_t n, auto byte) {
        Bytes out(n);
        for (std::size_t i = 0; i < n; ++i)
            out[i] = byte(i);
        return out;
    };
    const struct {
        const char* name;
        Bytes in;
        bool stored;  // whether no stream can be much smaller than its bytes
    } cases[] = {
        {"nothing", {}, true},
        {"one byte", {42}, true},
        {"two bytes", {42, 42}, true},
        {"a run longer than a match", Bytes(1000, 9), false},
        {"runs of every length",
         bytes(200000, [](std::size_t i) { return std::uint8_t((i / (i % 300 + 1)) & 3); }), false},
        {"small numbers, as filtered rows are",
         bytes(300000,
               [&](std::size_t) {
                   return std::uint8_t(std::binomial_distribution<int>(8, 0.5)(random) - 4);
               }),
         false},
        // Random bytes, more than one block and more than one stored block's 65535 bytes.
        {"noise", bytes(150000, [&](std::size_t) { return std::uint8_t(random()); }), true},
        {"a code deeper than 15 bits", fibonacci_bytes(21), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes stream(deflate_runs_bound(c.in.size()));
        const std::size_t size =
            deflate_runs(c.in.data(), c.in.size(), stream.data(), stream.size());
        ASSERT_NE(size, 0u);
        stream.resize(size);
        EXPECT_TRUE(inflated(stream, c.in.size()) == c.in);
        EXPECT_EQ(stream[0], 0x78);
        EXPECT_EQ((stream[0] << 8 | stream[1]) % 31, 0);
        if (!c.stored) {
            EXPECT_LT(size, c.in.size() * 3 / 4);
        }
    }
}

// Noise takes about its own size: in a room of less, nothing is written past its end (the
// sanitizers' build sees to that) and the coder gives 0.
TEST(DeflateRuns, GivesNothingWhereTheRoomIsTooSmall) {
    std::mt19937 random(36);
    Bytes in(5000);
    for (auto& b : in)
        b = std::uint8_t(random());
    for (const std::size_t room : {std::size_t{5}, std::size_t{4000}}) {
        Bytes stream(room);
        EXPECT_EQ(deflate_runs(in.data(), in.size(), stream.data(), stream.size()), 0u);
    }
}

}  // namespace
