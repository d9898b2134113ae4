// Makes ELG files of real images for the elgtool benchmark: png_to_elg <from> <to> walks <from>
// for *.png and writes each as <to>/<same path>.elg with libelg's encoder at its default level
// (a 24-bit file when every pixel is opaque), on every core.
#include <png.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "elg/elg.h"

namespace fs = std::filesystem;

namespace {

bool convert(const fs::path& from, const fs::path& to) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, from.c_str())) return false;
    image.format = PNG_FORMAT_BGRA;
    std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return false;
    const elg_encode_options options{};  // BGRA, top-down, depth by the alpha, default level
    std::vector<std::uint8_t> work(elg_encode_work_size(image.width, image.height, &options));
    std::vector<std::uint8_t> file(elg_encode_bound(image.width, image.height, &options));
    std::size_t size = 0;
    if (elg_encode(pixels.data(), pixels.size(), image.width, image.height,
                   std::size_t{image.width} * 4, &options, work.data(), work.size(), file.data(),
                   file.size(), &size) != ELG_OK) {
        return false;
    }
    fs::create_directories(to.parent_path());
    std::ofstream(to, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), std::streamsize(size));
    return true;
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: png_to_elg <from> <to>\n");
        return 2;
    }
    const fs::path from = argv[1], to = argv[2];
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(from)) {
        if (entry.is_regular_file() && entry.path().extension() == ".png") {
            files.push_back(fs::relative(entry.path(), from));
        }
    }
    std::atomic<std::size_t> next{0}, failed{0};
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < std::max(1u, std::thread::hardware_concurrency()); ++t) {
        pool.emplace_back([&] {
            for (std::size_t i; (i = next++) < files.size();) {
                fs::path out = to / files[i];
                out.replace_extension(".elg");
                if (!convert(from / files[i], out)) ++failed;
            }
        });
    }
    for (std::thread& t : pool)
        t.join();
    std::printf("%zu files, %zu not converted\n", files.size() - failed, std::size_t(failed));
    return 0;
}
