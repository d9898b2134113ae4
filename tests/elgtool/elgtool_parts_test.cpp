// Parts of elgtool's batch runner as plain functions: the order the threads take the jobs in,
// the model of the time left, the console's lines within 80 columns, and how much of an ELG
// file is read.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <random>

#include "elg/elg.h"
#include "elgtool/batch/job_order.hpp"
#include "elgtool/batch/time_left.hpp"
#include "elgtool/batch/wrap_line.hpp"
#include "elgtool/commands/read_elg_file.hpp"
#include "support/elg_files.hpp"
#include "support/files.hpp"
#include "support/stream_generator.hpp"

namespace {

std::vector<Job> jobs_of(const std::vector<std::uint64_t>& sizes) {
    std::vector<Job> jobs;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        Job job;
        job.input = "in/" + std::to_string(i) + ".elg";
        job.input_size = sizes[i];
        jobs.push_back(job);
    }
    return jobs;
}

// The order of jobs that cost what their inputs' sizes say.
std::vector<std::size_t> order_by_size(const std::vector<Job>& jobs, unsigned threads) {
    std::vector<std::uint64_t> costs;
    for (const Job& job : jobs)
        costs.push_back(job.input_size);
    return job_order(jobs, costs, threads);
}

TEST(JobOrder, SmallRunsGoLargestFirst) {
    const struct {
        std::vector<std::uint64_t> sizes;
        unsigned threads;
        std::vector<std::size_t> order;
    } cases[] = {
        {{}, 1, {}},
        {{5}, 4, {0}},
        // One thread: by size alone, equal sizes in their given order.
        {{10, 300, 20, 300, 7}, 1, {1, 3, 2, 0, 4}},
        // Several: by size class (300 and 257 are one), the classes largest first.
        {{10, 3000, 300, 257, 1}, 4, {1, 2, 3, 0, 4}},
    };
    for (const auto& c : cases) {
        std::vector<std::size_t> order = order_by_size(jobs_of(c.sizes), c.threads);
        if (c.threads > 1 && c.sizes.size() == 5) {
            // Within a class the order is the names' hashes': either way round.
            if (order[1] == 3) std::swap(order[1], order[2]);
        }
        EXPECT_EQ(order, c.order) << c.sizes.size() << " jobs, " << c.threads << " threads";
    }
}

// A file of a few bytes may hold the largest image: its pixels put it first, on any number of
// threads.
TEST(JobOrder, PixelsCountBeforeBytes) {
    const std::vector<Job> jobs = jobs_of({300, 2'000'000, 800, 50'000});
    const std::vector<std::uint64_t> pixels = {4'000'000, 1'000'000, 64, 20'000};
    std::vector<std::uint64_t> costs;
    for (std::size_t i = 0; i < jobs.size(); ++i)
        costs.push_back(job_cost(pixels[i], jobs[i].input_size));
    for (const unsigned threads : {1u, 4u})
        EXPECT_EQ(job_order(jobs, costs, threads), (std::vector<std::size_t>{0, 1, 3, 2}))
            << threads;
    // No count of pixels or bytes, however large, makes a cost wrap round.
    EXPECT_GT(job_cost(~std::uint64_t{0}, ~std::uint64_t{0}), job_cost(std::uint64_t{1} << 59, 0));
}

// From two samples' worth of jobs on, every sample_stride-th of the plain order goes first: the
// largest job is still the first, and every size is among the first few.
TEST(JobOrder, ASampleOfEverySizeGoesFirst) {
    for (const unsigned threads : {1u, 8u}) {
        SCOPED_TRACE(threads);
        for (const std::size_t count :
             {2 * sample_stride - 1, 2 * sample_stride, std::size_t{1000}}) {
            std::vector<std::uint64_t> sizes(count);
            for (std::size_t i = 0; i < count; ++i)
                sizes[i] = std::uint64_t{1} << (i % 20);  // 1 byte to 512 KiB, mixed
            const std::vector<Job> jobs = jobs_of(sizes);
            const std::vector<std::size_t> order = order_by_size(jobs, threads);
            std::vector<std::size_t> sorted = order;
            std::sort(sorted.begin(), sorted.end());
            std::vector<std::size_t> all(count);
            std::iota(all.begin(), all.end(), 0);
            EXPECT_EQ(sorted, all) << "each job once";
            EXPECT_EQ(jobs[order[0]].input_size, std::uint64_t{1} << 19);
            // The rest in the plain order: from the largest down.
            const std::size_t sampled =
                count < 2 * sample_stride ? 0 : (count + sample_stride - 1) / sample_stride;
            for (std::size_t i = sampled + 1; i < count; ++i)
                EXPECT_GE(size_class(jobs[order[i - 1]].input_size),
                          size_class(jobs[order[i]].input_size))
                    << i;
            EXPECT_EQ(order.size() < 2 * sample_stride,
                      std::is_sorted(order.begin(), order.end(), [&jobs](auto a, auto b) {
                          return size_class(jobs[a].input_size) > size_class(jobs[b].input_size);
                      }));
            // With at least sample_stride jobs of every size, each size is in the sample.
            if (count < 20 * sample_stride) continue;
            std::vector<bool> seen(21, false);
            for (std::size_t i = 0; i < sampled; ++i)
                seen[std::size_t(size_class(jobs[order[i]].input_size))] = true;
            EXPECT_EQ(std::count(seen.begin(), seen.end(), true), 20) << "a class left out";
        }
    }
}

struct File {
    double pixels, bytes, seconds;
};

WorkSums sums_of(const std::vector<File>& files) {
    WorkSums s;
    for (const File& f : files) {
        s.pixels += f.pixels, s.bytes += f.bytes, s.files += 1;
        s.seconds += f.seconds;
    }
    return s;
}

// Everything left in the class of its bytes, as run_batch counts it.
double left_for(const WorkModel& model, const std::vector<File>& left, unsigned threads) {
    WorkSums by_class[size_classes] = {};
    for (const File& f : left) {
        WorkSums& s = by_class[size_class(std::uint64_t(f.bytes))];
        s.pixels += f.pixels, s.bytes += f.bytes, s.files += 1;
    }
    return seconds_left(model, by_class, threads);
}

TEST(TimeLeft, NothingDoneTellsNothingAndNothingLeftIsNoTime) {
    const WorkModel empty;
    EXPECT_LT(left_for(empty, {{100, 100, 0}}, 4), 0);
    WorkModel one;
    add_to_model(one, 1000, 500, 0.01);
    EXPECT_EQ(left_for(one, {}, 4), 0);
    // One file like it: its time, on one thread whatever the run has.
    EXPECT_NEAR(left_for(one, {{1000, 500, 0}}, 4), 0.01, 1e-9);
}

// Files whose time follows pixels, bytes and a cost per file, each exactly, are predicted
// exactly, on as many threads as have files left.
TEST(TimeLeft, ExactWorkIsPredictedExactly) {
    const struct {
        const char* what;
        double per_pixel, per_byte, per_file;
    } cases[] = {
        {"pixels", 2e-8, 0, 0},          {"bytes", 0, 5e-8, 0},
        {"per file", 0, 0, 1e-3},        {"pixels and a cost per file", 1e-8, 0, 4e-4},
        {"all three", 1e-8, 2e-8, 3e-4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto file = [&c](double pixels, double bytes) {
            return File{pixels, bytes, c.per_pixel * pixels + c.per_byte * bytes + c.per_file};
        };
        WorkModel model;
        for (const File& f : {file(4e6, 9e6), file(5184, 3000), file(250000, 40000),
                              file(1e6, 1.2e6), file(700, 2100), file(60000, 90000)})
            add_to_model(model, f.pixels, f.bytes, f.seconds);
        const std::vector<File> left = {file(2e6, 3e6), file(5184, 2900), file(9000, 5000)};
        const double thread_seconds = sums_of(left).seconds;
        EXPECT_NEAR(left_for(model, left, 1), thread_seconds, 1e-6 * thread_seconds);
        EXPECT_NEAR(left_for(model, left, 2), thread_seconds / 2, 1e-6 * thread_seconds);
        EXPECT_NEAR(left_for(model, left, 16), thread_seconds / 3, 1e-6 * thread_seconds);
    }
}

// Art of one size unlike art of another: sprites that take three times what their pixels say
// beside backgrounds that take what theirs say. Each class is corrected by what its own files
// took; a class with none done yet by what all took.
TEST(TimeLeft, EachSizeClassIsCorrectedByItsOwnFiles) {
    const auto background = [](double pixels) { return File{pixels, pixels, 1e-8 * pixels}; };
    const auto sprite = [](double pixels) { return File{pixels, pixels / 4, 3e-8 * pixels}; };
    WorkModel model;
    for (const File& f : {background(2e6), background(3e6), background(1.5e6), background(60000),
                          background(50000), sprite(5184), sprite(5000), sprite(6000)})
        add_to_model(model, f.pixels, f.bytes, f.seconds);
    const std::vector<File> left = {background(2.5e6), sprite(5500), sprite(5300)};
    const double truth = sums_of(left).seconds;
    EXPECT_NEAR(left_for(model, left, 1), truth, 0.05 * truth);
    // Only sprites left: the plain fit, led by the backgrounds' time, would say far less.
    const std::vector<File> sprites = {sprite(5500), sprite(5300), sprite(4800)};
    EXPECT_NEAR(left_for(model, sprites, 1), sums_of(sprites).seconds,
                0.05 * sums_of(sprites).seconds);
}

// Files of a class that take longer now than they did (many threads on small files at the end
// of a run): its latest files tell the time left, not all it has done.
TEST(TimeLeft, AClassFollowsItsLatestFiles) {
    const auto sprite = [](double pixels, double rate) {
        return File{pixels, pixels / 4, rate * pixels};
    };
    WorkModel model;
    for (int i = 0; i < 300; ++i)
        add_to_model(model, 5184, 5184 / 4, 1e-8 * 5184);
    for (int i = 0; i < 300; ++i)
        add_to_model(model, 5184, 5184 / 4, 3e-8 * 5184);
    const std::vector<File> left(100, sprite(5184, 3e-8));
    EXPECT_NEAR(left_for(model, left, 1), sums_of(left).seconds, 0.05 * sums_of(left).seconds);
}

TEST(WrapLine, LinesWiderThanTheTerminalBreakAfterCommasAndBeforeParentheses) {
    const struct {
        std::string line;
        std::size_t columns;
        std::string wrapped;
    } cases[] = {
        {"elgtool: 1 converted, 0 skipped, 0 failed in 0.01 s", 79,
         "elgtool: 1 converted, 0 skipped, 0 failed in 0.01 s"},
        {"a, b, c", 7, "a, b, c"},
        {"a, b, c", 6, "a, b,\n  c"},
        {"aaaa, bb; cc (dd)", 5, "aaaa,\n  bb;\n  cc\n  (dd)"},
        // A part wider than a line stays whole; the rest breaks as it can.
        {"abcdefgh, ij, kl", 6, "abcdefgh,\n  ij,\n  kl"},
        {"no breaks anywhere here", 5, "no breaks anywhere here"},
        {"elgtool: interrupted; 2736 converted, 11236 skipped (outputs exist), 0 failed in 95.21 "
         "s",
         79,
         "elgtool: interrupted; 2736 converted, 11236 skipped (outputs exist),\n  0 failed in "
         "95.21 s"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(wrap_line(c.line, c.columns), c.wrapped) << c.line;
}

struct Decoding {
    elg_status status;
    elg_info info;
    std::vector<elg_chunk> chunks;
    Bytes pixels;
    elg_report report;
};

Decoding decoding(const Bytes& file) {
    Decoding d{};
    d.status = elg_read_info(file.data(), file.size(), &d.info);
    d.info.payload_size = 0;  // runs to the end of what is read
    // A chunk list that is cut or bad ends the header where the data end: there is no payload.
    if (elg_chunk_list_text(file.data(), file.size(), nullptr, 0) != 0) d.info.payload_offset = 0;
    std::uint64_t at = 0;
    elg_chunk chunk{};
    while (elg_read_chunk(file.data(), file.size(), at, &chunk) == ELG_OK &&
           chunk.kind == ELG_CHUNK) {
        d.chunks.push_back(chunk);
        at = chunk.next;
    }
    if (d.status != ELG_OK) return d;
    const std::size_t stride = std::size_t{d.info.width} * 4;
    d.pixels.resize(stride * d.info.height);
    Bytes work(elg_work_size(&d.info, nullptr, stride));
    EXPECT_EQ(elg_decode(file.data(), file.size(), nullptr, d.pixels.data(), d.pixels.size(),
                         stride, work.data(), work.size(), &d.report),
              ELG_OK);
    return d;
}

void expect_same(const Decoding& a, const Decoding& b) {
    EXPECT_EQ(a.status, b.status);
    EXPECT_EQ(std::memcmp(&a.info, &b.info, sizeof a.info), 0);
    ASSERT_EQ(a.chunks.size(), b.chunks.size());
    for (std::size_t i = 0; i < a.chunks.size(); ++i)
        EXPECT_EQ(std::memcmp(&a.chunks[i], &b.chunks[i], sizeof a.chunks[i]), 0) << i;
    EXPECT_EQ(a.pixels, b.pixels);
    for (const auto& [x, y] :
         {std::pair{&a.report.color, &b.report.color}, {&a.report.alpha, &b.report.alpha}}) {
        EXPECT_EQ(x->stop, y->stop);
        EXPECT_EQ(x->decoded, y->decoded);
        EXPECT_EQ(x->stop_offset, y->stop_offset);
    }
}

// What read_elg_file reads of `file` from a file on disk.
Bytes read_through_file(const fs::path& path, const Bytes& file) {
    write_file(path, file);
    const int fd = open_path(path, O_RDONLY);
    Bytes bytes;
    EXPECT_EQ(read_elg_file(fd, bytes), 0);
    close(fd);
    return bytes;
}

// The worst a stream can be: every code but the last a literal run of one, which takes the most
// bytes a pixel (a byte), and the last the longest literal run, larger than the room left.
Bytes longest_stream(std::size_t count, std::size_t literal_bytes) {
    Bytes s;
    for (std::size_t i = 0; i + 1 < count; ++i) {
        s.push_back(0x00);
        s.insert(s.end(), literal_bytes, std::uint8_t(i * 7));
    }
    s = concat({s, literal_run_code(8224), Bytes(8224 * literal_bytes, 0x5A)});
    return s;
}

// Over generated files of every header form, stream kind and ending, damaged ones among them,
// each followed by many stray bytes, and over the longest streams there are, what is read of a
// file decodes as the whole file does; a file longer than its image needs is not read whole.
TEST(ReadElgFile, WhatIsReadDecodesAsTheWholeFile) {
    const fs::path dir = make_temp_dir();
    std::mt19937_64 rng(5);
    std::size_t cut_short = 0;
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::uint32_t width = 1 + std::uint32_t(rng() % 40),
                            height = 1 + std::uint32_t(rng() % 30);
        const std::size_t pixels = std::size_t{width} * height;
        const bool alpha = rng() % 2 != 0;
        const std::uint8_t depth = alpha ? 32 : 24;
        Bytes header;
        switch (rng() % 3) {
            case 0: header = short_header(depth, width, height); break;
            case 1: header = form1_header(depth, width, height, 3, 4); break;
            default:
                header = form2_header(depth, width, height);
                for (std::uint64_t n = rng() % 4; n > 0; --n)
                    header = concat({header, chunk(std::uint8_t(1 + n), Bytes(rng() % 300, 9))});
                header.push_back(0);
        }
        Bytes payload = make_color_stream(rng, width, pixels, random_kind(rng));
        if (alpha)
            payload = concat({payload, {0xFF}, make_alpha_stream(rng, pixels, random_kind(rng))});
        if (rng() % 4 == 0) payload = damage_stream(rng, payload, true);
        Bytes file = concat({header, payload});
        // Stray bytes, up to far more than the image can need.
        file.resize(file.size() + rng() % (std::size_t{200} << 10), std::uint8_t(rng()));
        if (rng() % 8 == 0) file.resize(rng() % (header.size() + 1));  // cut in the header
        const Bytes read = read_through_file(dir / "f.elg", file);
        ASSERT_LE(read.size(), file.size());
        EXPECT_EQ(Bytes(file.begin(), file.begin() + std::ptrdiff_t(read.size())), read);
        cut_short += read.size() < file.size();
        expect_same(decoding(read), decoding(file));
    }
    EXPECT_GT(cut_short, 100u);
    for (const std::uint32_t side : {1u, 7u, 64u}) {
        SCOPED_TRACE("longest streams " + std::to_string(side));
        const std::size_t pixels = std::size_t{side} * side;
        const Bytes file = concat({short_header(32, side, side),
                                   longest_stream(pixels, 3),
                                   {0xFF},
                                   longest_stream(pixels, 1),
                                   Bytes(std::size_t{100} << 10, 0x11)});
        const Bytes read = read_through_file(dir / "f.elg", file);
        EXPECT_LT(read.size(), file.size());
        const Decoding d = decoding(file);
        EXPECT_EQ(d.report.color.stop, ELG_STOP_FULL);
        EXPECT_EQ(d.report.alpha.stop, ELG_STOP_FULL);
        expect_same(decoding(read), d);
    }
    // A chunk list whose length is below 4 leaves no payload: a file of its image's size says
    // where it ends as before.
    const Bytes bad_list =
        concat({form2_header(32, 20, 10), {7}, le32(2), Bytes(std::size_t{5} << 10, 0x33)});
    const Bytes read_bad = read_through_file(dir / "f.elg", bad_list);
    EXPECT_EQ(read_bad.size(), bad_list.size());
    expect_same(decoding(read_bad), decoding(bad_list));
    // A chunk list longer than a first read is read to its end, whatever it holds.
    const Bytes long_list = concat({form2_header(24, 2, 2),
                                    chunk(1, Bytes(100000, 1)),
                                    chunk(2, {}),
                                    {0},
                                    Bytes(20, 0x00),
                                    Bytes(std::size_t{300} << 10, 0x22)});
    const Bytes read = read_through_file(dir / "f.elg", long_list);
    EXPECT_LT(read.size(), long_list.size());
    expect_same(decoding(read), decoding(long_list));
    fs::remove_all(dir);
}

}  // namespace
