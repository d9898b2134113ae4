// Parts of elgtool's batch runner as plain functions: the order the threads take the jobs in,
// the model of the time left, and the console's lines within 80 columns.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

#include "elgtool/job_order.hpp"
#include "elgtool/time_left.hpp"
#include "elgtool/wrap_line.hpp"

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
        std::vector<std::size_t> order = job_order(jobs_of(c.sizes), c.threads);
        if (c.threads > 1 && c.sizes.size() == 5) {
            // Within a class the order is the names' hashes': either way round.
            if (order[1] == 3) std::swap(order[1], order[2]);
        }
        EXPECT_EQ(order, c.order) << c.sizes.size() << " jobs, " << c.threads << " threads";
    }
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
            const std::vector<std::size_t> order = job_order(jobs, threads);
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

}  // namespace
