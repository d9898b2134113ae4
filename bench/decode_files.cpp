// Decodes every ELG file named on standard input (one path a line) with elg_decode on one
// thread, RGBA top-down as the JavaScript module gives them, the files already in memory, and
// prints the megapixels a second of the best of `rounds` passes; the yardstick of
// bench/wasm_run.sh.
//   decode_files [ROUNDS] < list
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "elg/elg.h"

int main(int argc, char* argv[]) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
    std::vector<std::vector<unsigned char>> files;
    for (std::string path; std::getline(std::cin, path);) {
        std::ifstream in(path, std::ios::binary);
        files.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::vector<unsigned char> pixels, work;
    const elg_decode_options options{ELG_RGBA, 0, 0};
    double best = 1e30, megapixels = 0;
    for (int round = 0; round < rounds; ++round) {
        megapixels = 0;
        const auto start = std::chrono::steady_clock::now();
        for (const auto& file : files) {
            elg_info info;
            if (elg_read_info(file.data(), file.size(), &info) != ELG_OK) continue;
            const std::size_t stride = std::size_t{info.width} * 4;
            // A fresh buffer for each image, as the module's caller gets one.
            pixels.assign(stride * info.height, 0);
            work.resize(elg_work_size(&info, &options, stride));
            elg_decode(file.data(), file.size(), &options, pixels.data(), pixels.size(), stride,
                       work.data(), work.size(), nullptr);
            megapixels += double(info.width) * info.height / 1e6;
        }
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (seconds < best) best = seconds;
    }
    std::printf("%zu files, %.1f MP, %.1f MP/s\n", files.size(), megapixels, megapixels / best);
}
