// Writes large ELG files for timing whole runs: make_bench_files <folder> [width height]
// gives <kind>_24.elg and <kind>_32.elg for each kind of stream.
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "elg/color_plane.hpp"
#include "support/elg_files.hpp"
#include "support/stream_generator.hpp"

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
        for (const std::uint8_t depth : {24, 32}) {
            std::ofstream out(dir / (std::string(name) + "_" + std::to_string(depth) + ".elg"),
                              std::ios::binary);
            const Bytes header = short_header(depth, width, height);
            out.write(reinterpret_cast<const char*>(header.data()), std::streamsize(header.size()));
            out.write(reinterpret_cast<const char*>(colour.data()), std::streamsize(colour.size()));
            if (depth == 32) {
                out.put(0);  // passed over after a full colour plane
                out.write(reinterpret_cast<const char*>(alpha.data()),
                          std::streamsize(alpha.size()));
            }
        }
    }
    return 0;
}
