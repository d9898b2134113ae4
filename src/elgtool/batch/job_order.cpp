#include "elgtool/batch/job_order.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <string>

namespace {

// A hash of a path that is the same on every platform and in every run.
std::uint64_t path_hash(const std::string& path) {
    std::uint64_t h = 0xcbf29ce484222325;  // FNV-1a
    for (const char c : path)
        h = (h ^ std::uint8_t(c)) * 0x100000001b3;
    return h;
}

// The costliest first; with several threads, by the cost's class and hash.
std::vector<std::size_t> by_cost(const std::vector<Job>& jobs,
                                 const std::vector<std::uint64_t>& costs, unsigned threads) {
    std::vector<std::size_t> order(jobs.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    if (threads <= 1) {
        std::stable_sort(order.begin(), order.end(),
                         [&costs](std::size_t a, std::size_t b) { return costs[a] > costs[b]; });
        return order;
    }
    struct Key {
        int size_class;  // the cost's highest bit
        std::uint64_t hash;
    };
    std::vector<Key> keys(jobs.size());
    for (std::size_t i = 0; i < jobs.size(); ++i)
        keys[i] = {int(std::bit_width(costs[i])), path_hash(jobs[i].input)};
    std::stable_sort(order.begin(), order.end(), [&keys](std::size_t a, std::size_t b) {
        if (keys[a].size_class != keys[b].size_class)
            return keys[a].size_class > keys[b].size_class;
        return keys[a].hash < keys[b].hash;
    });
    return order;
}

}  // namespace

std::uint64_t job_cost(std::uint64_t pixels, std::uint64_t input_size) {
    // Past 2^60 pixels (no file holds so many) every cost is alike: the sum cannot wrap.
    constexpr std::uint64_t most_pixels = std::uint64_t{1} << 60;
    return 4 * std::min(pixels, most_pixels) + std::min(input_size, most_pixels);
}

std::vector<std::size_t> job_order(const std::vector<Job>& jobs,
                                   const std::vector<std::uint64_t>& costs, unsigned threads) {
    const std::vector<std::size_t> sorted = by_cost(jobs, costs, threads);
    // A run too small to tell anything from a sample keeps the plain order.
    if (sorted.size() < 2 * sample_stride) return sorted;
    std::vector<std::size_t> order;
    order.reserve(sorted.size());
    for (std::size_t i = 0; i < sorted.size(); i += sample_stride)
        order.push_back(sorted[i]);
    for (std::size_t i = 0; i < sorted.size(); ++i)
        if (i % sample_stride != 0) order.push_back(sorted[i]);
    return order;
}
