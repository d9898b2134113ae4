// Decoder throughput, in bytes of output a second, beside a memcpy of the same size: read each
// result as a ratio to its baseline. elg_decode in every layout stands beside the conversion's
// earlier decode-then-assemble pipeline on the same files.
// With ELG_BENCH_CORPUS=<folder of .elg files> it also decodes a real corpus, all of it and its
// dense images (32-bit, payload at least 0.2 of raw), with elg_decode and with QOI's decoder on
// the same pixels (checked equal once), both from memory into a buffer of their own, one thread.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

// QOI decodes into a buffer it allocates: it is given the bench's buffer instead, as elg_decode
// is, so that neither pays for fresh pages.
namespace {
void* qoi_lent = nullptr;  // the buffer qoi_decode's next allocation gets, when set
void* qoi_malloc(std::size_t size) {
    if (qoi_lent == nullptr) return std::malloc(size);
    void* p = qoi_lent;
    qoi_lent = nullptr;
    return p;
}
void qoi_free(void* p, void* lent) {
    if (p != lent) std::free(p);
}
}  // namespace
#define QOI_IMPLEMENTATION
#define QOI_NO_STDIO
#define QOI_MALLOC(sz) qoi_malloc(sz)
#define QOI_FREE(p) std::free(p)
#include <qoi.h>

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
        // The alpha stream starts one byte past the last colour code: stray bytes after it go.
        Bytes colour = color_stream(mix), plane(pixels * 4);
        colour.resize(decode_color_plane(colour, plane, width).position);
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

// One image of the corpus: its ELG file and the same pixels as a QOI file.
struct CorpusImage {
    std::vector<std::uint8_t> elg, qoi;
    std::uint32_t width, height;
    bool dense;
};

struct Corpus {
    std::vector<CorpusImage> images;
    std::size_t largest = 0;  // pixels
};

bool is_elg(const std::filesystem::path& p) {
    std::string ext = p.extension().string();
    for (char& c : ext)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".elg";
}

const Corpus& corpus() {
    static Corpus c = [] {
        Corpus c;
        const char* folder = std::getenv("ELG_BENCH_CORPUS");
        if (folder == nullptr) return c;
        std::vector<std::filesystem::path> paths;
        for (const auto& e : std::filesystem::recursive_directory_iterator(folder))
            if (e.is_regular_file() && is_elg(e.path())) paths.push_back(e.path());
        std::sort(paths.begin(), paths.end());
        const elg_decode_options rgba{ELG_RGBA, 0, 0};
        for (const auto& path : paths) {
            std::ifstream in(path, std::ios::binary);
            CorpusImage image{{std::istreambuf_iterator<char>(in), {}}, {}, 0, 0, false};
            elg_info info{};
            if (elg_read_info(image.elg.data(), image.elg.size(), &info) != ELG_OK) continue;
            if (info.width == 0 || info.height == 0) continue;
            image.width = info.width;
            image.height = info.height;
            const std::size_t pixels = std::size_t(info.width) * info.height;
            image.dense = info.depth == 32 && info.payload_size * 5 >= pixels * 4;
            Bytes decoded(pixels * 4), work(elg_work_size(&info, &rgba, info.width * 4));
            elg_decode(image.elg.data(), image.elg.size(), &rgba, decoded.data(), decoded.size(),
                       info.width * 4, work.data(), work.size(), nullptr);
            const qoi_desc desc{info.width, info.height, 4, QOI_SRGB};
            int size = 0;
            void* q = qoi_encode(decoded.data(), &desc, &size);
            image.qoi.assign(static_cast<std::uint8_t*>(q), static_cast<std::uint8_t*>(q) + size);
            std::free(q);
            qoi_desc back{};
            void* again = qoi_decode(image.qoi.data(), size, &back, 4);
            if (again == nullptr || std::memcmp(again, decoded.data(), decoded.size()) != 0) {
                std::fprintf(stderr, "%s: QOI gives other pixels\n", path.c_str());
                std::exit(1);
            }
            std::free(again);
            c.largest = std::max(c.largest, pixels);
            c.images.push_back(std::move(image));
        }
        return c;
    }();
    return c;
}

// Pixels of the images of a set (0 every image, 1 the dense ones).
std::size_t corpus_pixels(bool dense) {
    std::size_t total = 0;
    for (const CorpusImage& image : corpus().images)
        if (image.dense || !dense) total += std::size_t(image.width) * image.height;
    return total;
}

void corpus_elg_decode(benchmark::State& state) {
    const bool dense = state.range(0) != 0;
    if (corpus().images.empty()) state.SkipWithError("no corpus: set ELG_BENCH_CORPUS");
    const elg_decode_options rgba{ELG_RGBA, 0, 0};
    Bytes pixels(corpus().largest * 4), work(corpus().largest);
    for (auto _ : state) {
        for (const CorpusImage& image : corpus().images) {
            if (dense && !image.dense) continue;
            elg_decode(image.elg.data(), image.elg.size(), &rgba, pixels.data(), pixels.size(),
                       image.width * 4, work.data(), work.size(), nullptr);
            benchmark::ClobberMemory();
        }
    }
    state.counters["MP/s"] = benchmark::Counter(double(corpus_pixels(dense)) / 1e6,
                                                benchmark::Counter::kIsIterationInvariantRate);
}

void corpus_qoi_decode(benchmark::State& state) {
    const bool dense = state.range(0) != 0;
    if (corpus().images.empty()) state.SkipWithError("no corpus: set ELG_BENCH_CORPUS");
    Bytes pixels(corpus().largest * 4);
    for (auto _ : state) {
        for (const CorpusImage& image : corpus().images) {
            if (dense && !image.dense) continue;
            qoi_desc desc{};
            qoi_lent = pixels.data();
            void* out = qoi_decode(image.qoi.data(), int(image.qoi.size()), &desc, 4);
            qoi_free(out, pixels.data());
            benchmark::ClobberMemory();
        }
    }
    state.counters["MP/s"] = benchmark::Counter(double(corpus_pixels(dense)) / 1e6,
                                                benchmark::Counter::kIsIterationInvariantRate);
}

void corpus_sets(benchmark::internal::Benchmark* b) {
    b->ArgNames({"dense"})->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
}

}  // namespace

BENCHMARK(corpus_elg_decode)->Apply(corpus_sets);
BENCHMARK(corpus_qoi_decode)->Apply(corpus_sets);
BENCHMARK(memcpy_baseline)->Arg(pixels * 4)->Arg(pixels)->ArgNames({"bytes"});
BENCHMARK(color_plane)->Apply(mixes);
BENCHMARK(alpha_plane)->Apply(mixes);
BENCHMARK(previous_decode_and_assemble)->Apply(mixes);
BENCHMARK(decode_file)->Apply(layouts);

BENCHMARK_MAIN();
