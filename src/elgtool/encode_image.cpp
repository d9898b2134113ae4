#include "elgtool/encode_image.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <new>
#include <string>

#include "elg/elg.h"
#include "imageio/io.hpp"
#include "imageio/read_bmp.hpp"
#include "imageio/read_png.hpp"

namespace {

constexpr std::uint8_t png_start[4] = {0x89, 'P', 'N', 'G'};

bool starts_with(std::span<const std::uint8_t> input, std::span<const std::uint8_t> magic) {
    if (input.size() < magic.size()) return false;
    for (std::size_t i = 0; i < magic.size(); ++i)
        if (input[i] != magic[i]) return false;
    return true;
}

ReadResult read_image(std::span<const std::uint8_t> input, std::uint64_t max_pixels) {
    static constexpr std::uint8_t bmp_start[2] = {'B', 'M'};
    ReadLimits limits;
    constexpr std::uint64_t rgba_bytes = 4;
    limits.max_bytes = max_pixels == 0 ? ~std::uint64_t{0} : max_pixels * rgba_bytes;
    if (starts_with(input, png_start)) return read_png(input, limits);
    if (starts_with(input, bmp_start)) return read_bmp(input, limits);
    ReadResult r;
    r.error = "not a PNG or BMP file";
    return r;
}

bool opaque(const Image& image) {
    for (std::size_t i = 3; i < image.rgba.size(); i += 4)
        if (image.rgba[i] != 0xFF) return false;
    return true;
}

// The encoder's work buffer, kept from file to file by each thread.
thread_local std::vector<std::uint8_t> work;

// Whether the ELG file at `path` decodes to the image's pixels (alpha 0xFF throughout for
// `opaque`, as --depth 24 writes them): then encoding again would only rewrite it. A file that
// cannot be read or decoded differs.
bool same_pixels(const std::string& path, const Image& image, bool opaque) {
    const int fd = open(path.c_str(), O_RDONLY | binary_mode);
    if (fd < 0) return false;
    std::vector<std::uint8_t> file;
    const int error = read_all(fd, file);
    close(fd);
    elg_info info{};
    if (error != 0 || elg_read_info(file.data(), file.size(), &info) != ELG_OK ||
        info.width != image.width || info.height != image.height) {
        return false;
    }
    const elg_decode_options options{ELG_RGBA, 0, 0};
    const std::size_t stride = std::size_t{info.width} * 4;
    std::vector<std::uint8_t> pixels(stride * info.height);
    std::vector<std::uint8_t> scratch(elg_work_size(&info, &options, stride));
    // Pixels as decoded, a stream that stops short included: such a file stays as it is too.
    if (elg_decode(file.data(), file.size(), &options, pixels.data(), pixels.size(), stride,
                   scratch.data(), scratch.size(), nullptr) != ELG_OK) {
        return false;
    }
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        const bool alpha = i % 4 == 3;
        const std::uint8_t want = alpha && opaque ? 0xFF : image.rgba[i];
        if (pixels[i] != want) return false;
    }
    return true;
}

void convert(std::span<const std::uint8_t> input, const EncodeSettings& settings,
             std::span<const std::uint8_t> like, const std::string& existing, Converted& out) {
    const ReadResult read = read_image(input, settings.max_pixels);
    if (!read.error.empty()) {
        out.failure = read.error;
        return;
    }
    const Image& image = read.image;
    if (!read.warning.empty()) out.warnings.push_back(read.warning);
    if (settings.depth == 24 && !opaque(image))
        out.warnings.push_back("alpha dropped: --depth 24 keeps colour only");
    if (!existing.empty() && same_pixels(existing, image, settings.depth == 24)) {
        out.unchanged = true;
        return;
    }

    elg_encode_options options{};
    options.layout = ELG_RGBA;
    options.depth = settings.depth;
    options.level = settings.level;
    options.form = settings.form;
    options.aux1 = settings.aux1;
    options.aux2 = settings.aux2;
    if (!like.empty()) {
        options.like = like.data();
        options.like_size = like.size();
    }
    const std::size_t bound = elg_encode_bound(image.width, image.height, &options);
    work.resize(elg_encode_work_size(image.width, image.height, &options));
    out.bytes.resize(bound);
    std::size_t size = 0;
    const elg_status status =
        elg_encode(image.rgba.data(), image.rgba.size(), image.width, image.height,
                   std::size_t{image.width} * 4, &options, work.data(), work.size(),
                   out.bytes.data(), out.bytes.size(), &size);
    if (status != ELG_OK) {
        out.bytes.clear();
        out.failure = std::string("could not encode (") + elg_status_text(status) + ")";
        return;
    }
    out.bytes.resize(size);
    out.pixels = std::uint64_t{image.width} * image.height;
}

}  // namespace

void encode_image(std::span<const std::uint8_t> input, const EncodeSettings& settings,
                  std::span<const std::uint8_t> like, const std::string& existing, Converted& out) {
    try {
        convert(input, settings, like, existing, out);
    } catch (const std::bad_alloc&) {
        out.bytes = {};
        work = {};
        out.failure = "not enough memory";
    }
}
