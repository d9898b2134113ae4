// Decoder throughput, in bytes of output a second, beside a memcpy of the same size: read each
// result as a ratio to its baseline. elg_decode in every layout stands beside the conversion's
// earlier decode-then-assemble pipeline on the same files.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>

#include "elg/alpha_plane.hpp"
#include "elg/color_plane.hpp"
#include "elg/elg.h"
#include "support/elg_files.hpp"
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

// The conversion as it was before decoding moved into the library, kept as the yardstick of
// elg_decode: both planes decoded into buffers of their own, then one pass that reverses the
// rows into a third buffer and merges the alpha.
void previous_assemble_row(const std::uint8_t* colour, const std::uint8_t* alpha,
                           std::uint8_t* image, std::size_t width) {
    for (std::size_t x = 0; x < width; ++x) {
        std::uint32_t pixel;
        std::memcpy(&pixel, colour + x * 4, 4);
        pixel = (pixel & 0x00FFFFFF) | std::uint32_t{alpha[x]} << 24;
        std::memcpy(image + x * 4, &pixel, 4);
    }
}

// A 32-bit file whose colour and alpha streams are of the same mix.
const Bytes& elg_file(Mix mix) {
    static Bytes files[4];
    Bytes& f = files[int(mix)];
    if (f.empty()) {
        const Bytes& colour = color_stream(mix);
        f = concat({short_header(32, width, height), colour, {0}, alpha_stream(mix)});
    }
    return f;
}

void previous_decode_and_assemble(benchmark::State& state) {
    const Bytes& file = elg_file(Mix(state.range(0)));
    const std::span<const std::uint8_t> payload = std::span(file).subspan(8);
    Bytes colour(pixels * 4), alpha(pixels), image(pixels * 4);
    for (auto _ : state) {
        const PlaneEnd end = decode_color_plane(payload, colour, width);
        decode_alpha_plane(payload.subspan(alpha_stream_start(end)), alpha);
        for (std::size_t y = 0; y < height; ++y) {
            previous_assemble_row(colour.data() + y * width * 4, alpha.data() + y * width,
                                  image.data() + (height - 1 - y) * width * 4, width);
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations() * image.size()));
}

// elg_decode of the same files: mix, layout (0 BGRA, 1 RGBA), bottom-up, padded rows.
void decode_file(benchmark::State& state) {
    const Bytes& file = elg_file(Mix(state.range(0)));
    const elg_decode_options options{elg_layout(state.range(1)), int(state.range(2)), 0};
    const std::size_t stride = width * 4 + (state.range(3) ? 64 : 0);
    elg_info info{};
    elg_read_info(file.data(), file.size(), &info);
    Bytes image(stride * height), work(elg_work_size(&info, &options, stride));
    for (auto _ : state) {
        elg_decode(file.data(), file.size(), &options, image.data(), image.size(), stride,
                   work.data(), work.size(), nullptr);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations() * pixels * 4));
}

void layouts(benchmark::internal::Benchmark* b) {
    b->ArgNames({"mix", "rgba", "bottom_up", "padded"});
    for (int m = 0; m < 4; ++m)
        for (int rgba = 0; rgba < 2; ++rgba)
            for (int bottom_up = 0; bottom_up < 2; ++bottom_up)
                for (int padded = 0; padded < 2; ++padded)
                    b->Args({m, rgba, bottom_up, padded});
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
BENCHMARK(previous_decode_and_assemble)->Apply(mixes);
BENCHMARK(decode_file)->Apply(layouts);

BENCHMARK_MAIN();
