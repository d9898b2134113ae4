/*
 * Brings an ELG, PNG or BMP file to one form, RGBA with four bytes a pixel, so that images of
 * different formats can be compared byte by byte. read_any_image picks the reader from the file's
 * content and evens out the alpha; compare_images counts the pixels that differ, and
 * difference_text and difference_json put its result into words. These last three expect images
 * whose read gave no error.
 */
#include "elgtool/commands/compare_images.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <span>
#include <vector>

#include "elg/elg.h"
#include "elgtool/command_line/pixel_limit.hpp"
#include "elgtool/commands/input_kind.hpp"
#include "elgtool/commands/json_text.hpp"
#include "elgtool/commands/plane_end_text.hpp"
#include "elgtool/commands/read_elg_file.hpp"
#include "imageio/io.hpp"
#include "imageio/read_bmp.hpp"
#include "imageio/read_png.hpp"

namespace {

constexpr std::uint64_t rgba_bytes = 4;
constexpr std::uint8_t opaque = 0xFF;

// An ELG file's pixels, RGBA and top-down, as decode gives them; a 24-bit image is opaque, as
// decode writes it (the library's rule). A stream that stops short is a warning.
ReadResult read_elg(std::span<const std::uint8_t> file, std::uint64_t max_pixels) {
    ReadResult r;
    elg_info info{};
    const elg_status status = elg_read_info(file.data(), file.size(), &info);
    if (status != ELG_OK) {
        r.error = refusal_text(file);
        return r;
    }
    // Checked before the pixels are allocated, as a few header bytes can claim a huge image.
    if (over_pixel_limit(info, max_pixels)) {
        r.error = pixel_limit_refusal(info, max_pixels);
        return r;
    }
    const elg_decode_options options{ELG_RGBA, 0, 0};
    // Rows have no padding, so pixel i starts at byte 4 * i, which pixel_text and compare_images
    // rely on.
    const std::size_t stride = std::size_t{info.width} * rgba_bytes;
    r.image.width = info.width;
    r.image.height = info.height;
    r.image.rgba.resize(stride * info.height);
    r.image.has_alpha = info.depth == 32;
    std::vector<std::uint8_t> work(elg_work_size(&info, &options, stride));
    elg_report report{};
    const elg_status decoded = elg_decode_with_flags(
        file.data(), file.size(), &options, ELG_DECODE_OPAQUE, r.image.rgba.data(),
        r.image.rgba.size(), stride, work.data(), work.size(), &report);
    if (decoded != ELG_OK) {
        r.error = elg_status_text(decoded);
        return r;
    }
    // A plane that stopped short still leaves an image to compare, so `error` stays empty and the
    // caller goes on.
    const std::vector<std::string> faults = plane_fault_lines(info, report);
    if (!faults.empty()) r.warning = faults.front();  // the first plane that stopped short
    return r;
}

std::string pixel_text(const Image& image, std::uint64_t index, const char* separator) {
    // `index` must be below width * height. Index 5 reads bytes 20 to 23: red, green, blue, alpha.
    const std::uint8_t* p = &image.rgba[index * rgba_bytes];
    return std::to_string(p[0]) + separator + std::to_string(p[1]) + separator +
           std::to_string(p[2]) + separator + std::to_string(p[3]);
}

std::string size_text(const Image& image) {
    return std::to_string(image.width) + " x " + std::to_string(image.height);
}

std::string json_size(const Image& image) {
    // Appended piece by piece: g++ 12 at -O3 warns falsely (-Wrestrict) of "[" + string&&.
    std::string text = "[";
    text += std::to_string(image.width);
    text += ',';
    text += std::to_string(image.height);
    text += ']';
    return text;
}

}  // namespace

// When `error` is set the image is not to be used. The messages leave out the path, which the
// callers put in front.
ReadResult read_any_image(const std::string& path, std::uint64_t max_pixels) {
    ReadResult r;
    const int fd = path == "-" ? 0 : open(path.c_str(), O_RDONLY | binary_mode);
    if (fd < 0) {
        r.error = std::string("could not open (") + std::strerror(errno) + ")";
        return r;
    }
    // An ELG file is read as far as its image can need, as decode reads it.
    std::vector<std::uint8_t> file;
    int error = read_elg_file(fd, file);
    // The kind is known only after the first read. Anything but ELG is then read to its end
    // through the same descriptor, without opening it again, as standard input may be a pipe that
    // cannot be rewound.
    if (error == 0 && input_kind(file) != InputKind::elg) error = read_all(fd, file);
    if (fd != 0) close(fd);
    if (error != 0) {
        r.error = std::string("could not read (") + std::strerror(error) + ")";
        return r;
    }
    ReadLimits limits;
    // The file is in memory already, so only its pixels are limited.
    limits.max_bytes = ~std::uint64_t{0};
    limits.max_pixels = max_pixels;
    try {
        switch (input_kind(file)) {
            case InputKind::elg: r = read_elg(file, max_pixels); break;
            case InputKind::png: r = read_png(file, limits); break;
            case InputKind::bmp: r = read_bmp(file, limits); break;
            case InputKind::unknown: r.error = "not an ELG, PNG or BMP file"; break;
        }
    } catch (const std::bad_alloc&) {
        // Lets go of whatever was half built before the message is stored.
        r = {};
        r.error = "not enough memory";
    }
    // Without alpha, every pixel is opaque, whatever the bytes beneath say.
    if (r.error.empty() && !r.image.has_alpha) {
        // Alpha is every fourth byte, from byte 3. Without this a 24-bit image and its 32-bit copy
        // with alpha 255 could be said to differ in every pixel.
        for (std::size_t i = 3; i < r.image.rgba.size(); i += rgba_bytes)
            r.image.rgba[i] = opaque;
    }
    return r;
}

Difference compare_images(const Image& a, const Image& b) {
    Difference d;
    d.same_size = a.width == b.width && a.height == b.height;
    // The count and the first index mean nothing for different sizes, so users of the result test
    // same_size before them.
    if (!d.same_size) return d;
    // With equal sizes both images have this many pixels, so the one bound serves both.
    const std::size_t pixels = a.rgba.size() / rgba_bytes;
    for (std::size_t i = 0; i < pixels; ++i) {
        if (std::memcmp(&a.rgba[i * rgba_bytes], &b.rgba[i * rgba_bytes], rgba_bytes) == 0)
            continue;
        // The count is tested before it grows, so only the first difference sets `first`, the
        // lowest index as `i` rises.
        if (d.count++ == 0) d.first = i;
    }
    return d;
}

std::string difference_text(const std::string& a_path, const std::string& b_path, const Image& a,
                            const Image& b, const Difference& d) {
    const std::string both = a_path + " and " + b_path;
    if (!d.same_size) return both + " differ in size: " + size_text(a) + " and " + size_text(b);
    if (d.count == 0) return both + " have the same pixels (" + size_text(a) + ")";
    // A pixel differs here, so the width is not 0. With a width of 640, index 1290 is x 10, y 2.
    const std::uint64_t x = d.first % a.width, y = d.first / a.width;
    // Widened before multiplying: 70,000 x 70,000 is 4,900,000,000, which 32 bits cannot hold.
    return both + " differ in " + std::to_string(d.count) + " of " +
           std::to_string(std::uint64_t{a.width} * a.height) + " pixels; the first at x " +
           std::to_string(x) + ", y " + std::to_string(y) + " is RGBA " +
           pixel_text(a, d.first, ",") + " in " + a_path + ", " + pixel_text(b, d.first, ",") +
           " in " + b_path;
}

std::string difference_json(const std::string& a_path, const std::string& b_path, const Image& a,
                            const Image& b, const Difference& d) {
    // The keys are the same in every case. For different sizes the count is null and not 0, since
    // no pixels were compared.
    std::string line = "{\"a\":" + json_string(a_path) + ",\"b\":" + json_string(b_path) +
                       ",\"same\":" + (d.same_size && d.count == 0 ? "true" : "false") +
                       ",\"a_size\":" + json_size(a) + ",\"b_size\":" + json_size(b) +
                       ",\"differing_pixels\":" + (d.same_size ? std::to_string(d.count) : "null") +
                       ",\"first\":";
    if (!d.same_size || d.count == 0) return line + "null}";
    return line + "{\"x\":" + std::to_string(d.first % a.width) +
           ",\"y\":" + std::to_string(d.first / a.width) + ",\"a\":[" +
           pixel_text(a, d.first, ",") + "],\"b\":[" + pixel_text(b, d.first, ",") + "]}}";
}
