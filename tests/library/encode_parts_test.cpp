// Encoding one image in parts, on several threads: the file is byte for byte elg_encode's, in
// whatever order the parts run, and every pixel comes back; the misuses have their statuses.
#include <gtest/gtest.h>

#include <random>
#include <span>
#include <thread>

#include "encode_support.hpp"
#include "support/reference_decoder.hpp"

namespace {

// Checks that encoding an image in parts gives the same bytes as encoding it whole. The path under
// test is plan, prepare, encode the parts, finish: the plan gives the buffer sizes and the number
// of parts, the later calls pass along one shared buffer and one output buffer, and finish gives
// the file's size. encode_in_parts runs that path for the first two tests, which compare its file
// with encode_image's under the same options. The last test makes the calls itself, too early or
// with bad arguments, and checks the statuses.
constexpr std::size_t part_pixels = std::size_t{1} << 18;  // as libelg's elg.h says

// Large images, a few parts each, whose matches reach far across the parts' edges: tiles copied
// from far back, rows copied from up to 1039 rows up (a narrow image, where the one-pixel codes
// reach farther than the two-pixel hash's window), noise, long runs and soft alpha.
std::vector<TestImage> large_images() {
    std::mt19937 rng(17);
    std::vector<TestImage> images;
    {
        TestImage im{"tiles", 600, 520, Bytes(600 * 520 * 4)};
        std::vector<std::uint32_t> tile(96 * 96);
        for (auto& t : tile)
            t = rng() % 5 == 0 ? rng() & 0xFFFFFF : 0x305070 + (rng() % 4) * 0x010101;
        for (std::uint32_t y = 0; y < im.height; ++y)
            for (std::uint32_t x = 0; x < im.width; ++x) {
                const std::size_t i = std::size_t(y) * im.width + x;
                // Each band of 96 rows shows the tile moved 7 pixels further along, so the
                // matching pixel 96 rows up sits 7 columns to the right, not straight above.
                std::uint32_t c = tile[(y % 96) * 96 + (x + y / 96 * 7) % 96];
                // The second part begins at pixel 262144, which is row 436, column 544, inside
                // these 14 rows of one colour.
                if (y > 430 && y < 445) c = 0x102030;  // a long run across a part's edge
                if (rng() % 50 == 0) c = rng() & 0xFFFFFF;
                const int a = 255 - int(std::min<std::uint32_t>(255, (x + y) / 6));
                // Columns 0 to 149 and 300 to 449 fade by one alpha step for every 6 pixels of x +
                // y, down to 94 at the bottom; the other columns stay at 255, which puts alpha
                // runs beside slow ramps.
                set_pixel(im, i, c, std::uint8_t(std::max(a, x % 300 < 150 ? 0 : 255)));
            }
        images.push_back(im);
    }
    {
        TestImage im{"1039 rows up", 250, 1200, Bytes(250 * 1200 * 4)};
        // 1039 rows of 250 pixels is a distance of 259750, just short of a part, so the copies in
        // the second part read from the first: pixel 262144 looks back to about pixel 2394.
        const std::size_t up = 1039 * std::size_t(im.width);
        for (std::size_t i = 0; i < std::size_t(im.width) * im.height; ++i) {
            // The test is i > up and not i >= up because the source may be one pixel further back:
            // at i == up + 1 the least index is 0, while at i == up it would wrap below zero.
            if (i > up && rng() % 8 != 0) {  // a pixel above left, above or above right
                std::copy_n(&im.pixels[(i - up + (rng() % 3) - 1) * 4], 4, &im.pixels[i * 4]);
            } else {
                set_pixel(im, i, rng() & 0xFFFFFF, std::uint8_t(rng() % 3 * 127));
            }
        }
        images.push_back(im);
    }
    return images;
}

struct PartsRun {
    elg_status status;
    Bytes file;
};

// Encodes `im` through the parts, in the order `order` gives (part numbers), each on a thread of
// its own when `threads` is set; every buffer of exact length.
PartsRun encode_in_parts(const TestImage& im, const elg_encode_options& o,
                         const std::vector<std::size_t>& order, bool threads) {
    elg_encode_parts parts{};
    EXPECT_EQ(elg_plan_encode_parts(im.width, im.height, &o, &parts), ELG_OK);
    std::vector<std::uint8_t> shared(parts.shared_size);
    Bytes out(parts.out_size);
    elg_status status =
        elg_prepare_encode(im.pixels.data(), im.pixels.size(), im.width, im.height, im.width * 4,
                           &o, shared.data(), shared.size(), out.data(), out.size());
    if (status != ELG_OK) return {status, {}};
    // One slot for each part, sized before the threads start: the threads write different
    // elements, so they need no lock.
    std::vector<elg_status> statuses(parts.count, ELG_OK);
    const auto run = [&](std::size_t k) {
        // Each run has its own scratch memory, since parts may run at the same time.
        std::vector<std::uint8_t> work(parts.work_size);
        statuses[k] = elg_encode_part(shared.data(), shared.size(), k, work.data(), work.size(),
                                      out.data(), out.size());
    };
    if (threads) {
        std::vector<std::thread> pool;
        for (std::size_t k : order)
            pool.emplace_back(run, k);
        // The joins come before the statuses are read and before finish, which needs the parts
        // done.
        for (std::thread& t : pool)
            t.join();
    } else {
        for (std::size_t k : order)
            run(k);
    }
    for (elg_status s : statuses)
        if (s != ELG_OK) return {s, {}};
    std::size_t size = 0;
    status = elg_finish_encode(shared.data(), shared.size(), out.data(), out.size(), &size);
    // Cut to the written size so that comparing files compares exact lengths; a failed finish
    // gives an empty file.
    out.resize(status == ELG_OK ? size : 0);
    return {status, out};
}

std::vector<std::size_t> reversed(std::size_t count) {
    std::vector<std::size_t> order;
    // The decrement sits in the condition because k is unsigned: a count of 4 gives 3, 2, 1, 0 and
    // a count of 0 gives an empty list.
    for (std::size_t k = count; k-- > 0;)
        order.push_back(k);
    return order;
}

TEST(EncodeParts, EveryOrderOnAnyThreadsGivesElgEncodesFileWhichDecodesToThePixels) {
    for (const TestImage& im : large_images()) {
        const std::size_t pixels = std::size_t(im.width) * im.height;
        for (int level : {3, 8, 9}) {
            elg_encode_options o{};
            o.level = level;
            const Encoded whole = encode_image(im.pixels, im.width, im.height, im.width * 4, o);
            ASSERT_EQ(whole.status, ELG_OK);
            elg_encode_parts parts{};
            ASSERT_EQ(elg_plan_encode_parts(im.width, im.height, &o, &parts), ELG_OK);
            // Rounded up: 312000 pixels give (312000 + 262143) / 262144 = 2 parts a plane, so 4 in
            // all; at level 3 a plane is one part, so 2 in all.
            const std::size_t per_plane = level >= 8 ? (pixels + part_pixels - 1) / part_pixels : 1;
            EXPECT_EQ(parts.count, 2 * per_plane) << im.name << ", level " << level;
            EXPECT_EQ(parts.out_size, elg_encode_bound(im.width, im.height, &o));

            // The parts are started last to first, so a part that relied on an earlier one would
            // show; at level 9 they also run on threads.
            const PartsRun run = encode_in_parts(im, o, reversed(parts.count), level == 9);
            ASSERT_EQ(run.status, ELG_OK) << im.name << ", level " << level;
            EXPECT_EQ(run.file, whole.file) << im.name << ", level " << level;

            elg_info info{};
            ASSERT_EQ(elg_read_info(run.file.data(), run.file.size(), &info), ELG_OK);
            const std::span<const std::uint8_t> payload(run.file.data() + info.payload_offset,
                                                        run.file.size() - info.payload_offset);
            EXPECT_EQ(reference_image(payload, im.width, im.height, true), im.pixels)
                << im.name << ", level " << level;
        }
    }
}

TEST(EncodeParts, OpaqueImagesAndTheHeaderOptionsAsElgEncode) {
    TestImage im = large_images().front();
    for (std::size_t i = 3; i < im.pixels.size(); i += 4)
        im.pixels[i] = 0xFF;
    const Bytes like = {'A', 'B', 'C', 2, 32, 0, 1, 0,   1,   7, 0,
                        9,   0,   5,   6, 0,  0, 0, 'x', 'y', 0};  // form 2 with one chunk
    for (int variant = 0; variant < 3; ++variant) {
        elg_encode_options o{};
        o.level = 8;
        o.layout = ELG_RGBA;
        if (variant == 1) o.depth = 32;  // kept although opaque
        // The comma operator keeps both assignments under the if; o.like points into `like`, which
        // outlives the loop.
        if (variant == 2) o.like = like.data(), o.like_size = like.size();
        const Encoded whole = encode_image(im.pixels, im.width, im.height, im.width * 4, o);
        ASSERT_EQ(whole.status, ELG_OK);
        std::vector<std::size_t> order;
        elg_encode_parts parts{};
        ASSERT_EQ(elg_plan_encode_parts(im.width, im.height, &o, &parts), ELG_OK);
        for (std::size_t k = 0; k < parts.count; ++k)
            order.push_back(k);
        const PartsRun run = encode_in_parts(im, o, order, false);
        ASSERT_EQ(run.status, ELG_OK) << variant;
        EXPECT_EQ(run.file, whole.file) << variant;
    }
}

TEST(EncodeParts, MisusesHaveTheirStatuses) {
    const TestImage im = large_images().front();
    elg_encode_options o{};
    o.level = 9;
    elg_encode_parts parts{};
    EXPECT_EQ(elg_plan_encode_parts(im.width, im.height, &o, nullptr), ELG_INVALID_ARGUMENT);
    EXPECT_EQ(elg_plan_encode_parts(65536, 1, &o, &parts), ELG_INVALID_ARGUMENT);
    o.level = 10;
    EXPECT_EQ(elg_plan_encode_parts(im.width, im.height, &o, &parts), ELG_INVALID_ARGUMENT);
    o.level = 9;
    ASSERT_EQ(elg_plan_encode_parts(im.width, im.height, &o, &parts), ELG_OK);

    // The vectors start zero-filled, so the next two calls see a shared buffer that no prepare has
    // written.
    std::vector<std::uint8_t> shared(parts.shared_size), work(parts.work_size);
    Bytes out(parts.out_size);
    // Nothing prepared yet.
    EXPECT_EQ(elg_encode_part(shared.data(), shared.size(), 0, work.data(), work.size(), out.data(),
                              out.size()),
              ELG_INVALID_ARGUMENT);
    // A marker value: both refused finishes must leave it as it is, which the last line checks.
    std::size_t size = 12345;
    EXPECT_EQ(elg_finish_encode(shared.data(), shared.size(), out.data(), out.size(), &size),
              ELG_INVALID_ARGUMENT);
    // One byte less than the plan asked for is refused, first for the shared buffer, then for the
    // output; the full sizes must still work afterwards with the same buffers.
    EXPECT_EQ(
        elg_prepare_encode(im.pixels.data(), im.pixels.size(), im.width, im.height, im.width * 4,
                           &o, shared.data(), shared.size() - 1, out.data(), out.size()),
        ELG_BUFFER_TOO_SMALL);
    EXPECT_EQ(
        elg_prepare_encode(im.pixels.data(), im.pixels.size(), im.width, im.height, im.width * 4,
                           &o, shared.data(), shared.size(), out.data(), out.size() - 1),
        ELG_BUFFER_TOO_SMALL);
    ASSERT_EQ(
        elg_prepare_encode(im.pixels.data(), im.pixels.size(), im.width, im.height, im.width * 4,
                           &o, shared.data(), shared.size(), out.data(), out.size()),
        ELG_OK);
    EXPECT_EQ(elg_encode_part(shared.data(), shared.size(), parts.count, work.data(), work.size(),
                              out.data(), out.size()),
              ELG_INVALID_ARGUMENT);
    EXPECT_EQ(elg_encode_part(shared.data(), shared.size(), 0, work.data(), work.size() - 1,
                              out.data(), out.size()),
              ELG_BUFFER_TOO_SMALL);
    EXPECT_EQ(elg_encode_part(shared.data(), shared.size(), 0, nullptr, work.size(), out.data(),
                              out.size()),
              ELG_INVALID_ARGUMENT);
    // Part 1 is left out: the file cannot be finished.
    EXPECT_EQ(elg_encode_part(shared.data(), shared.size(), 0, work.data(), work.size(), out.data(),
                              out.size()),
              ELG_OK);
    EXPECT_EQ(elg_finish_encode(shared.data(), shared.size(), out.data(), out.size(), &size),
              ELG_INVALID_ARGUMENT);
    EXPECT_EQ(size, 12345u);
}

}  // namespace
