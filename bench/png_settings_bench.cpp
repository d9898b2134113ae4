// Measures the PNG writer's settings on real images, one thread: png_settings_bench <folder>
// decodes every .elg file below <folder> once, then for each deflate level and row filter
// writes them all as PNG and prints megapixels a second and the total size against raw RGBA.
#include <libdeflate.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "elg/elg.h"
#include "imageio/png_writer.hpp"

namespace fs = std::filesystem;

namespace {

struct Image {
    std::vector<std::uint8_t> rgba;
    std::uint32_t width, height;
    bool alpha;
};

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
    if (argc != 2) return 2;
    std::vector<Image> images;
    std::uint64_t pixels = 0;
    for (const auto& entry : fs::recursive_directory_iterator(argv[1])) {
        Image image;
        if (entry.path().extension() == ".elg" && decode(entry.path(), image)) {
            pixels += std::uint64_t{image.width} * image.height;
            images.push_back(std::move(image));
        }
    }
    std::printf("%zu images, %.1f MP\n%-6s %-9s %9s %9s\n", images.size(), double(pixels) / 1e6,
                "level", "filter", "MP/s", "size/raw");
    const std::pair<PngFilter, const char*> filters[] = {
        {PngFilter::none, "none"}, {PngFilter::up, "up"}, {PngFilter::adaptive, "adaptive"}};
    PngScratch scratch;
    std::vector<std::uint8_t> out;
    for (int level = 1; level <= 12; ++level) {
        libdeflate_compressor* compressor = libdeflate_alloc_compressor(level);
        for (const auto& [filter, name] : filters) {
            std::uint64_t bytes = 0;
            const auto start = std::chrono::steady_clock::now();
            for (const Image& image : images) {
                write_png(image.rgba, image.width, image.height, image.alpha, filter, compressor,
                          scratch, out);
                bytes += out.size();
            }
            const double seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            std::printf("%-6d %-9s %9.1f %9.3f\n", level, name, double(pixels) / seconds / 1e6,
                        double(bytes) / double(pixels * 4));
            std::fflush(stdout);
        }
        libdeflate_free_compressor(compressor);
    }
}
