#include <cstdio>
#include <new>

#include "elg/elg.h"
#include "gimp/elg_layer.hpp"

namespace {

constexpr std::uint32_t largest_side = 65535;

// Whether `header` is an ELG file's header whole, as the loader gives it: what the encoder can
// keep.
bool keepable(std::span<const std::uint8_t> header) {
    elg_info info{};
    return elg_read_info(header.data(), header.size(), &info) == ELG_OK &&
           elg_header_size(header.data(), header.size()) == header.size();
}

std::string size_text(std::uint32_t width, std::uint32_t height) {
    return std::to_string(width) + "x" + std::to_string(height);
}

}  // namespace

std::uint32_t export_depth(bool has_alpha, std::span<const std::uint8_t> /*header*/) {
    return has_alpha ? 32 : 24;
}

std::string encode_elg_export(std::span<const std::uint8_t> rgba, std::uint32_t width,
                              std::uint32_t height, bool has_alpha,
                              std::span<const std::uint8_t> header, int level,
                              std::vector<std::uint8_t>& out, const elg_progress* progress) {
    out.clear();
    if (width > largest_side || height > largest_side) {
        return "ELG images have at most 65535 pixels a side, not " + size_text(width, height);
    }
    if (level < 0 || level > largest_level) {
        return "compression level " + std::to_string(level) + " is not 0 (the default) to " +
               std::to_string(largest_level);
    }
    if (!header.empty() && !keepable(header)) {
        return std::string("the image's ") + header_parasite_name +
               " parasite is not the header of an ELG file (detach it to export with a new "
               "header)";
    }
    const std::size_t stride = std::size_t{width} * 4;
    if (rgba.size() < stride * height) return elg_status_text(ELG_BUFFER_TOO_SMALL);

    elg_encode_options options{};
    options.layout = ELG_RGBA;
    options.depth = export_depth(has_alpha, header);
    options.level = level;
    options.like = header.empty() ? nullptr : header.data();
    options.like_size = header.size();
    std::vector<std::uint8_t> work;
    try {
        work.resize(elg_encode_work_size(width, height, &options));
        out.resize(elg_encode_bound(width, height, &options));
    } catch (const std::bad_alloc&) {
        out.clear();
        return "not enough memory to encode " + size_text(width, height) + " pixels";
    }
    std::size_t size = 0;
    const elg_status status =
        elg_encode_with_progress(rgba.data(), rgba.size(), width, height, stride, &options,
                                 work.data(), work.size(), out.data(), out.size(), &size, progress);
    if (status != ELG_OK) {
        out.clear();
        return elg_status_text(status);
    }
    out.resize(size);
    return {};
}

std::string describe_header(std::span<const std::uint8_t> header) {
    elg_info info{};
    if (header.empty() || elg_read_info(header.data(), header.size(), &info) != ELG_OK)
        return "none: a new short header";
    std::string text = info.form == 0 ? "short form" : "form " + std::to_string(info.form);
    // Bytes 0-2 as they stand when they are printable, else in hexadecimal.
    bool printable = true;
    for (std::size_t i = 0; i < 3; ++i)
        printable = printable && header[i] >= 0x20 && header[i] < 0x7F && header[i] != '"';
    text += ", bytes 0-2 ";
    if (printable) {
        text += '"' + std::string(header.begin(), header.begin() + 3) + '"';
    } else {
        char hex[16];
        std::snprintf(hex, sizeof hex, "%02X %02X %02X", header[0], header[1], header[2]);
        text += hex;
    }
    if (info.form != 0)
        text += ", aux " + std::to_string(info.aux1) + " and " + std::to_string(info.aux2);
    if (info.form == 2) {
        text += info.chunk_count == 0   ? std::string(", no chunks")
                : info.chunk_count == 1 ? std::string(", 1 chunk")
                                        : ", " + std::to_string(info.chunk_count) + " chunks";
    }
    return text;
}
