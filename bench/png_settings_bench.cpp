// Measures the PNG writer's settings on real images, one thread:
//   png_settings_bench <folder> [first level [last level [runs]]]
// decodes every .elg file below <folder> once, then for each deflate level (1 to 12, or those
// given) and row filter writes them all as PNG `runs` times (default 1) and prints megapixels a
// second (of the thread's CPU time, the median run), the total bytes and their size against raw
// RGBA.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "elg/elg.h"
#include "imageio/png_deflate.hpp"
#include "imageio/png_writer.hpp"

namespace fs = std::filesystem;

namespace {

struct Image {
    std::vector<std::uint8_t> rgba;
    std::uint32_t width, height;
    bool alpha;
};

// The time this thread has run: on a shared machine, the wall clock also counts the time that
// other programs had the core.
double thread_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

bool decode(const fs::path& path, Image& image) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> file(std::istreambuf_iterator<char>(in), {});
    elg_info info{};
    if (elg_read_info(file.data(), file.size(), &info) != ELG_OK || info.width == 0 ||
        info.height == 0) {
        return false;
    }
    const elg_decode_options options{ELG_RGBA, 0, 0};
    const std::size_t stride = std::size_t{info.width} * 4;
    image = {std::vector<std::uint8_t>(stride * info.height), info.width, info.height,
             info.depth == 32};
    std::vector<std::uint8_t> work(elg_work_size(&info, &options, stride));
    return elg_decode(file.data(), file.size(), &options, image.rgba.data(), image.rgba.size(),
                      stride, work.data(), work.size(), nullptr) == ELG_OK;
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc < 2 || argc > 5) return 2;
    const int first_level = argc >= 3 ? std::atoi(argv[2]) : 1;
    const int last_level = argc >= 4 ? std::atoi(argv[3]) : argc == 3 ? first_level : 12;
    const int runs = argc == 5 ? std::max(1, std::atoi(argv[4])) : 1;
    std::vector<Image> images;
    std::uint64_t pixels = 0;
    for (const auto& entry : fs::recursive_directory_iterator(argv[1])) {
        Image image;
        if (entry.path().extension() == ".elg" && decode(entry.path(), image)) {
            pixels += std::uint64_t{image.width} * image.height;
            images.push_back(std::move(image));
        }
    }
    std::printf("%zu images, %.1f MP\n%-6s %-11s %9s %12s %9s\n", images.size(),
                double(pixels) / 1e6, "level", "filter", "MP/s", "bytes", "size/raw");
    const std::pair<PngFilter, const char*> filters[] = {{PngFilter::none, "none"},
                                                         {PngFilter::up, "up"},
                                                         {PngFilter::sampled, "sampled"},
                                                         {PngFilter::sampled_all, "sampled_all"},
                                                         {PngFilter::adaptive, "adaptive"}};
    PngScratch scratch;
    std::vector<std::uint8_t> out;
    for (int level = first_level; level <= last_level; ++level) {
        PngDeflater* compressor = png_deflater_new(level);
        for (const auto& [filter, name] : filters) {
            std::uint64_t bytes = 0;
            std::vector<double> seconds;
            for (int run = 0; run < runs; ++run) {
                bytes = 0;
                const double start = thread_seconds();
                for (const Image& image : images) {
                    write_png(image.rgba, image.width, image.height, image.alpha, filter,
                              compressor, scratch, out);
                    bytes += out.size();
                }
                seconds.push_back(thread_seconds() - start);
            }
            std::sort(seconds.begin(), seconds.end());
            std::printf("%-6d %-11s %9.1f %12llu %9.4f\n", level, name,
                        double(pixels) / seconds[seconds.size() / 2] / 1e6,
                        static_cast<unsigned long long>(bytes), double(bytes) / double(pixels * 4));
            std::fflush(stdout);
        }
        png_deflater_free(compressor);
    }
}
