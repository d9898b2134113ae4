// Writes large ELG files for timing whole runs: make_bench_files <folder> [width height]
// gives <kind>_24.elg and <kind>_32.elg for each kind of stream, and 32-bit files whose alpha
// planes are chains of short references (short_c0_32.elg: 0xC0, the byte before, for every
// pixel; short_runs_32.elg: runs of one short reference each, of every distance).
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "elg/color_plane.hpp"
#include "support/elg_files.hpp"
#include "support/stream_generator.hpp"

namespace {

// A literal run of 32 bytes, then short references: `runs` gives the next code and how many
// of it.
template <typename Runs>
Bytes short_ref_alpha(std::size_t pixels, Runs runs) {
    Bytes alpha = {0x1F};
    for (int i = 0; i < 32; ++i)
        alpha.push_back(std::uint8_t(i * 8));
    std::size_t n = 32;
    while (n < pixels) {
        const auto [code, length] = runs();
        const std::size_t count = code >= 0xE0 ? 2 : 1;
        for (std::size_t i = 0; i < length && n < pixels; ++i, n += count)
            alpha.push_back(code);
    }
    alpha.push_back(0xFF);
    return alpha;
}

void write_file(const std::filesystem::path& path, const Bytes& header, const Bytes& colour,
                const Bytes* alpha) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(header.data()), std::streamsize(header.size()));
    out.write(reinterpret_cast<const char*>(colour.data()), std::streamsize(colour.size()));
    if (alpha) {
        out.put(0);  // passed over after a full colour plane
        out.write(reinterpret_cast<const char*>(alpha->data()), std::streamsize(alpha->size()));
    }
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc != 2 && argc != 4) return 2;
    const std::filesystem::path dir = argv[1];
    const std::uint32_t width = argc == 4 ? std::uint32_t(std::stoul(argv[2])) : 4096;
    const std::uint32_t height = argc == 4 ? std::uint32_t(std::stoul(argv[3])) : 4096;
    const std::size_t pixels = std::size_t(width) * height;
    std::filesystem::create_directories(dir);
    const std::pair<const char*, Mix> kinds[] = {{"noise", Mix::noise},
                                                 {"flat", Mix::flat},
                                                 {"row_refs", Mix::row_refs},
                                                 {"mix", Mix::every_form}};
    for (const auto& [name, mix] : kinds) {
        std::mt19937_64 rng(11);
        Bytes colour = make_color_stream(rng, width, pixels, {mix, Ending::fill_exactly});
        // The generator may leave stray bytes after the last code; the alpha stream of a 32-bit
        // file starts one byte past that code, so the strays are dropped.
        Bytes plane(pixels * 4);
        colour.resize(decode_color_plane(colour, plane, width).position);
        const Bytes alpha = make_alpha_stream(rng, pixels, {mix, Ending::fill_exactly});
        for (const std::uint8_t depth : {24, 32})
            write_file(dir / (std::string(name) + "_" + std::to_string(depth) + ".elg"),
                       short_header(depth, width, height), colour, depth == 32 ? &alpha : nullptr);
        if (mix != Mix::row_refs) continue;
        const Bytes c0 = short_ref_alpha(pixels, [] {
            return std::pair{std::uint8_t(0xC0), std::size_t{64}};
        });
        write_file(dir / "short_c0_32.elg", short_header(32, width, height), colour, &c0);
        const Bytes runs = short_ref_alpha(pixels, [&rng] {
            const auto code = std::uint8_t(0xC0 + rng() % 0x3F);
            return std::pair{code, std::size_t(1 + rng() % 64)};
        });
        write_file(dir / "short_runs_32.elg", short_header(32, width, height), colour, &runs);
    }
    return 0;
}
