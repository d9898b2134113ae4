// Makes ELG files of real images for the elgtool benchmark: png_to_elg <from> <to> walks <from>
// for *.png and writes each as <to>/<same path>.elg, with literal runs and repeats in both planes
// (a 24-bit file when every pixel is opaque). A sound encoding, not a small one.
#include <png.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "support/elg_files.hpp"

namespace fs = std::filesystem;

namespace {

constexpr std::size_t longest_literal = 8224;
constexpr std::size_t longest_colour_repeat = 8225;
constexpr std::size_t longest_alpha_repeat = 8226;

std::size_t run_length(const std::uint8_t* p, std::size_t i, std::size_t n, std::size_t stride,
                       std::size_t width, std::size_t longest) {
    std::size_t k = i + 1;
    while (k < n && k - i < longest &&
           std::equal(p + k * stride, p + k * stride + width, p + i * stride)) {
        ++k;
    }
    return k - i;
}

// One plane: `stride` bytes a value of which `width` are stored (3 colour bytes, 1 alpha byte).
void encode_plane(Bytes& out, const std::uint8_t* p, std::size_t n, std::size_t stride,
                  std::size_t width, bool colour) {
    const std::size_t shortest_repeat = colour ? 2 : 3;
    const std::size_t longest_repeat = colour ? longest_colour_repeat : longest_alpha_repeat;
    std::size_t literal_start = 0;
    const auto flush = [&](std::size_t end) {
        while (literal_start < end) {
            const std::size_t count = std::min(end - literal_start, longest_literal);
            const Bytes code = literal_run_code(count);
            out.insert(out.end(), code.begin(), code.end());
            for (std::size_t k = literal_start; k < literal_start + count; ++k)
                out.insert(out.end(), p + k * stride, p + k * stride + width);
            literal_start += count;
        }
    };
    for (std::size_t i = 0; i < n;) {
        const std::size_t run = run_length(p, i, n, stride, width, longest_repeat);
        if (run < shortest_repeat) {
            ++i;
            continue;
        }
        flush(i);
        const std::size_t bias = shortest_repeat + 32;  // the long form's smallest count
        if (run < bias) {
            out.push_back(std::uint8_t(0x40 | (run - shortest_repeat)));
        } else {
            out.push_back(std::uint8_t(0x60 | ((run - bias) >> 8)));
            out.push_back(std::uint8_t(run - bias));
        }
        out.insert(out.end(), p + i * stride, p + i * stride + width);
        i += run;
        literal_start = i;
    }
    flush(n);
}

bool convert(const fs::path& from, const fs::path& to) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, from.c_str())) return false;
    image.format = PNG_FORMAT_BGRA;
    std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return false;
    const std::size_t n = std::size_t(image.width) * image.height;
    bool opaque = true;
    for (std::size_t i = 0; i < n && opaque; ++i)
        opaque = pixels[4 * i + 3] == 0xFF;
    Bytes file = short_header(opaque ? 24 : 32, image.width, image.height);
    encode_plane(file, pixels.data(), n, 4, 3, true);
    if (!opaque) {
        file.push_back(0);  // the byte after a full colour plane, passed over
        encode_plane(file, pixels.data() + 3, n, 4, 1, false);
    }
    fs::create_directories(to.parent_path());
    std::ofstream(to, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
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
    std::printf("%zu files, %zu not read\n", files.size() - failed, std::size_t(failed));
    return 0;
}
