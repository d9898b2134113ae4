#include <cstdint>
#include <new>

#include "elg/elg.h"
#include "gimp/elg_layer.hpp"

namespace {

constexpr std::size_t rgba_bytes = 4;
constexpr std::size_t rgb_bytes = 3;

// Why the header of `file` cannot load, or empty; `info` is read when it can.
std::string refusal(std::span<const std::uint8_t> file, elg_info& info) {
    std::string why(elg_refusal_text(file.data(), file.size(), nullptr, 0), '\0');
    elg_refusal_text(file.data(), file.size(), why.data(), why.size() + 1);
    if (!why.empty()) return why;
    elg_read_info(file.data(), file.size(), &info);
    // GIMP has no image without pixels; rastify writes such a file as a BMP of none.
    if (info.width == 0 || info.height == 0) {
        return "the image has no pixels (" + std::to_string(info.width) + "x" +
               std::to_string(info.height) + ")";
    }
    if (std::uint64_t{info.width} * info.height > most_layer_pixels) {
        return std::string(elg_status_text(ELG_TOO_LARGE)) + " (" + std::to_string(info.width) +
               "x" + std::to_string(info.height) + ", more than the " +
               std::to_string(most_layer_pixels) + " pixels this plug-in takes)";
    }
    return {};
}

// Packs `count` RGBA pixels into RGB in place, from the front: each write lands at or before
// the bytes still to be read.
void drop_alpha(std::vector<std::uint8_t>& pixels, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        for (std::size_t b = 0; b < rgb_bytes; ++b)
            pixels[i * rgb_bytes + b] = pixels[i * rgba_bytes + b];
    }
    pixels.resize(count * rgb_bytes);
}

}  // namespace

std::string load_elg_layer(std::span<const std::uint8_t> file, ElgLayer& layer) {
    layer = {};
    elg_info info{};
    if (std::string why = refusal(file, info); !why.empty()) return why;

    const std::size_t count = std::size_t{info.width} * info.height;
    const std::size_t stride = std::size_t{info.width} * rgba_bytes;
    const elg_decode_options options{ELG_RGBA, 0, most_layer_pixels};
    std::vector<std::uint8_t> work;
    try {
        layer.pixels.resize(count * rgba_bytes);
        work.resize(elg_work_size(&info, &options, stride));
        // No header for a chunk list that does not end: no encoder could keep it.
        const std::size_t header = elg_header_size(file.data(), file.size());
        if (header != SIZE_MAX) layer.header.assign(file.begin(), file.begin() + long(header));
    } catch (const std::bad_alloc&) {
        layer = {};
        return "not enough memory for " + std::to_string(info.width) + "x" +
               std::to_string(info.height) + " pixels";
    }
    elg_report report{};
    const elg_status status =
        elg_decode(file.data(), file.size(), &options, layer.pixels.data(), layer.pixels.size(),
                   stride, work.data(), work.size(), &report);
    if (status != ELG_OK) {  // the header was read above: not expected
        layer = {};
        return elg_status_text(status);
    }
    layer.width = info.width;
    layer.height = info.height;
    layer.has_alpha = info.depth == 32;
    if (!layer.has_alpha) drop_alpha(layer.pixels, count);
    for (const elg_plane plane : {ELG_PLANE_COLOR, ELG_PLANE_ALPHA}) {
        std::string line(elg_plane_fault_text(&info, &report, plane, nullptr, 0), '\0');
        if (line.empty()) continue;
        elg_plane_fault_text(&info, &report, plane, line.data(), line.size() + 1);
        layer.faults.push_back(line);
    }
    return {};
}
