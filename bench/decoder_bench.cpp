// Decoder and assembly throughput, in bytes of output a second, beside a memcpy of the same
// size: read each result as a ratio to its baseline.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>

#include "cli/assemble_image.hpp"
#include "elg/alpha_plane.hpp"
#include "elg/color_plane.hpp"
#include "support/stream_generator.hpp"

namespace {

constexpr std::uint32_t width = 4096;
constexpr std::uint32_t height = 1024;
constexpr std::size_t pixels = std::size_t(width) * height;

const Bytes& color_stream(Mix mix) {
    static Bytes streams[4];
    Bytes& s = streams[int(mix)];
    if (s.empty()) {
        std::mt19937_64 rng(7);
        s = make_color_stream(rng, width, pixels, {mix, Ending::fill_exactly});
    }
    return s;
}

const Bytes& alpha_stream(Mix mix) {
    static Bytes streams[4];
    Bytes& s = streams[int(mix)];
    if (s.empty()) {
        std::mt19937_64 rng(8);
        s = make_alpha_stream(rng, pixels, {mix, Ending::fill_exactly});
    }
    return s;
}

void color_plane(benchmark::State& state) {
    const Mix mix = Mix(state.range(0));
    const Bytes& stream = color_stream(mix);
    Bytes plane(pixels * 4);
    for (auto _ : state) {
        benchmark::DoNotOptimize(decode_color_plane(stream, plane, width));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations() * plane.size()));
    state.counters["stream_bytes_per_pixel"] = double(stream.size()) / double(pixels);
}

void alpha_plane(benchmark::State& state) {
    const Bytes& stream = alpha_stream(Mix(state.range(0)));
    Bytes plane(pixels);
    for (auto _ : state) {
        decode_alpha_plane(stream, plane);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations() * plane.size()));
    state.counters["stream_bytes_per_byte"] = double(stream.size()) / double(pixels);
}

void memcpy_baseline(benchmark::State& state) {
    const std::size_t size = std::size_t(state.range(0));
    Bytes from(size, 1), to(size);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), size);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations() * size));
}

void assemble(benchmark::State& state) {
    const bool with_alpha = state.range(0) != 0;
    Bytes colour(pixels * 4, 3), alpha(with_alpha ? pixels : 0, 5), image(pixels * 4);
    for (auto _ : state) {
        assemble_image(colour, alpha, image, width, height);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations() * image.size()));
}

void mixes(benchmark::internal::Benchmark* b) {
    b->ArgNames({"mix"});
    for (int m = 0; m < 4; ++m)
        b->Arg(m);  // every_form, noise, flat, row_refs
}

}  // namespace

BENCHMARK(memcpy_baseline)->Arg(pixels * 4)->Arg(pixels)->ArgNames({"bytes"});
BENCHMARK(color_plane)->Apply(mixes);
BENCHMARK(alpha_plane)->Apply(mixes);
BENCHMARK(assemble)->Arg(0)->Arg(1)->ArgNames({"alpha"});

BENCHMARK_MAIN();
