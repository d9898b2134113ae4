/*
 * Settles the depth at which an RGBA layer is written as an ELG file, then encodes it, keeping an
 * original's header when one is given. A caller gets 24 or 32 from export_depth first and hands it
 * to encode_elg_export, which takes no 0. Both pass the same refusal test, so they turn down the
 * same sizes and headers in the same words. A failure comes back as text, an empty text means
 * success, and no state stays between calls.
 */
#include <cstdio>
#include <new>

#include "elg/elg.h"
#include "gimp/elg_layer.hpp"

namespace {

// The text in `refusal` spells this number out, so the two change together.
constexpr std::uint32_t largest_side = 65535;

// Whether `header` is an ELG file's header whole, as the loader gives it: what the encoder can
// keep.
bool keepable(std::span<const std::uint8_t> header) {
    // Reading is not enough: the size the header's own bytes give must equal the span's, so a
    // chunk list cut short or bytes left over refuse it.
    elg_info info{};
    return elg_read_info(header.data(), header.size(), &info) == ELG_OK &&
           elg_header_size(header.data(), header.size()) == header.size();
}

std::string size_text(std::uint32_t width, std::uint32_t height) {
    return std::to_string(width) + "x" + std::to_string(height);
}

// Why `rgba` cannot be exported with `header` at all, or empty.
std::string refusal(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height,
                    std::span<const std::uint8_t> header) {
    // Tested first, as it bounds the byte count below: at most 65535 * 4 * 65535 = 17,179,344,900,
    // beyond 32 bits, hence the std::size_t there.
    if (width > largest_side || height > largest_side) {
        return "ELG images have at most 65535 pixels a side, not " + size_text(width, height);
    }
    if (!header.empty() && !keepable(header)) {
        return std::string("the image's ") + header_parasite_name +
               " parasite is not the header of an ELG file (detach it to export with a new "
               "header)";
    }
    // A 2x3 image needs 2 * 4 * 3 = 24 bytes; a longer buffer passes, and a side of 0 needs none.
    if (rgba.size() < std::size_t{width} * 4 * height) return elg_status_text(ELG_BUFFER_TOO_SMALL);
    return {};
}

// The options point into `header` without copying it, so its bytes must stay in place while the
// options are used. The level stays 0 until encode_elg_export sets it.
elg_encode_options options_for(std::uint32_t depth, std::span<const std::uint8_t> header) {
    elg_encode_options options{};
    options.layout = ELG_RGBA;
    options.depth = depth;
    options.like = header.empty() ? nullptr : header.data();
    options.like_size = header.size();
    return options;
}

}  // namespace

std::string export_depth(std::span<const std::uint8_t> rgba, std::uint32_t width,
                         std::uint32_t height, std::uint32_t asked,
                         std::span<const std::uint8_t> header, ExportDepth& depth) {
    depth = {};
    if (std::string why = refusal(rgba, width, height, header); !why.empty()) return why;
    if (asked != 0 && asked != 24 && asked != 32) {
        return "depth " + std::to_string(asked) + " is not 0 (the original's), 24 or 32";
    }
    const std::size_t stride = std::size_t{width} * 4;
    elg_encode_options options = options_for(asked, header);
    int dropped = 0;
    elg_status status = elg_edit_depth(rgba.data(), rgba.size(), width, height, stride, &options,
                                       &depth.depth, &dropped);
    if (status == ELG_OK && depth.depth == 0) {
        // No original and no depth asked: the encoder's own choice, 24 when every pixel is
        // opaque. Whether one is not, the rule tells for depth 24.
        options.depth = 24;
        // Kept apart from `dropped`, so that this trial at 24 brings no warning: one
        // half-transparent pixel gives depth 32 and an empty warning.
        int transparent = 0;
        status = elg_edit_depth(rgba.data(), rgba.size(), width, height, stride, &options,
                                &depth.depth, &transparent);
        // Replaces whatever depth the trial left; if the trial failed, the reset below clears this
        // too.
        depth.depth = transparent ? 32 : 24;
    }
    if (status != ELG_OK) {
        depth = {};
        return elg_status_text(status);
    }
    if (dropped) {
        depth.warning = asked == 24 ? "alpha dropped: 24-bit keeps colour only"
                                    : "alpha dropped: its original is 24-bit (export at 32-bit "
                                      "to keep it)";
    }
    return {};
}

std::string encode_elg_export(std::span<const std::uint8_t> rgba, std::uint32_t width,
                              std::uint32_t height, std::uint32_t depth,
                              std::span<const std::uint8_t> header, int level,
                              std::vector<std::uint8_t>& out, const elg_progress* progress) {
    // Cleared before any test, so that a refusal never leaves an earlier file's bytes in `out`.
    out.clear();
    if (std::string why = refusal(rgba, width, height, header); !why.empty()) return why;
    if (level < 0 || level > largest_level) {
        return "compression level " + std::to_string(level) + " is not 0 (the default) to " +
               std::to_string(largest_level);
    }
    if (depth != 24 && depth != 32) return elg_status_text(ELG_INVALID_ARGUMENT);
    const std::size_t stride = std::size_t{width} * 4;
    elg_encode_options options = options_for(depth, header);
    // Set before the sizes are asked for, so that they are worked out from the same options as the
    // encoding.
    options.level = level;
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
    // Cuts `out` from the encoder's upper bound to the bytes written; the vector keeps its larger
    // allocation.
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
    // A quote counts as unprintable because the text stands between quotes. One such byte turns
    // all three to hexadecimal: 00 4C 47 is shown as "00 4C 47", not partly as letters.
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
