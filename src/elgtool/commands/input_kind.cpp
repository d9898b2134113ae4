/*
 * Tells what a file is and how large its image claims to be, from its first bytes alone. The kind
 * comes from the library's own detection, narrowed to the three formats handled here; the refusal
 * wording and the size reading both start from that kind. Sizes are then taken from fixed offsets
 * in the PNG or BMP header, or from the library for ELG. Nothing is kept between calls.
 */
#include "elgtool/commands/input_kind.hpp"

#include <algorithm>
#include <iterator>
#include <string_view>

#include "elg/elg.h"

namespace {

// Does no bounds check: the caller makes sure that `at + 4` bytes are there. Bytes 0C 00 00 00
// give 12.
std::uint32_t le32(std::span<const std::uint8_t> b, std::size_t at) {
    return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
           std::uint32_t(b[at + 3]) << 24;
}

std::uint32_t be32(std::span<const std::uint8_t> b, std::size_t at) {
    return std::uint32_t(b[at]) << 24 | std::uint32_t(b[at + 1]) << 16 |
           std::uint32_t(b[at + 2]) << 8 | std::uint32_t(b[at + 3]);
}

std::uint32_t le16(std::span<const std::uint8_t> b, std::size_t at) {
    return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8;
}

// A PNG has an 8-byte signature and a 4-byte chunk length before the type, hence 12; width and
// height follow it at 16 and 20.
constexpr std::size_t png_type_at = 12, png_size_at = 16;  // the first chunk's type, IHDR's size
constexpr std::size_t bmp_header_size_at = 14, bmp_size_at = 18;
constexpr std::uint32_t bmp_core_header = 12;  // 16-bit sizes

}  // namespace

InputKind input_kind(std::span<const std::uint8_t> head) {
    const char* kind = elg_file_kind(head.data(), head.size());
    if (kind == nullptr) return InputKind::unknown;
    const std::string_view name = kind;  // the library names other formats too
    if (name == "ELG") return InputKind::elg;
    if (name == "PNG") return InputKind::png;
    if (name == "BMP") return InputKind::bmp;
    return InputKind::unknown;
}

const char* input_kind_name(InputKind kind) {
    switch (kind) {
        case InputKind::elg: return "ELG";
        case InputKind::png: return "PNG";
        case InputKind::bmp: return "BMP";
        case InputKind::unknown: break;
    }
    return "unknown";
}

std::string wrong_kind_reason(std::span<const std::uint8_t> head, InputKind wanted,
                              const char* wanted_name) {
    const InputKind kind = input_kind(head);
    if (kind == wanted) return "";
    if (wanted == InputKind::png && kind == InputKind::bmp) return "";  // encode reads both
    if (wanted == InputKind::bmp && kind == InputKind::png) return "";
    if (kind != InputKind::unknown) {
        const char* article = kind == InputKind::elg ? "an" : "a";
        return std::string("not ") + wanted_name + ": it starts like " + article + " " +
               input_kind_name(kind);
    }
    // Another format that the library names (a JPEG, a PPM, ...), in its words.
    if (elg_file_kind(head.data(), head.size()) == nullptr) return "";
    char text[128];
    elg_refusal_text(head.data(), head.size(), text, sizeof text);
    const std::string_view refusal = text;
    // Only the tail of the library's sentence is kept, since its opening names the ELG format
    // while the caller may have wanted another; `wanted_name` goes in front instead.
    const std::size_t like = refusal.find("it starts like ");
    if (like == std::string_view::npos) return "";
    return std::string("not ") + wanted_name + ": " + std::string(refusal.substr(like));
}

InputSize input_size(std::span<const std::uint8_t> head) {
    InputSize size{input_kind(head), false, 0, 0};
    switch (size.kind) {
        case InputKind::elg: {
            elg_info info{};
            elg_read_info(head.data(), head.size(), &info);
            return {size.kind, true, info.width, info.height};
        }
        case InputKind::png: {
            static constexpr std::uint8_t ihdr[4] = {'I', 'H', 'D', 'R'};
            // Width and height take four bytes each, so 24 bytes must be there before anything is
            // read.
            if (head.size() < png_size_at + 8 ||
                !std::equal(std::begin(ihdr), std::end(ihdr), head.begin() + png_type_at)) {
                return size;
            }
            return {size.kind, true, be32(head, png_size_at), be32(head, png_size_at + 4)};
        }
        case InputKind::bmp: {
            if (head.size() < bmp_header_size_at + 4) return size;
            if (le32(head, bmp_header_size_at) == bmp_core_header) {
                if (head.size() < bmp_size_at + 4) return size;
                // Both sizes fit in four bytes here, at 18 and 20, so this form needs 22 bytes
                // where the later one needs 26.
                return {size.kind, true, le16(head, bmp_size_at), le16(head, bmp_size_at + 2)};
            }
            if (head.size() < bmp_size_at + 8) return size;
            const auto width = std::int32_t(le32(head, bmp_size_at));
            const auto height = std::int32_t(le32(head, bmp_size_at + 4));
            if (width < 0) return size;
            // Widened to 64 bits before negating, because the lowest 32-bit value has no positive
            // counterpart in 32 bits: -4 gives 4 rows, and -2147483648 gives 2147483648.
            const std::uint64_t rows =
                height < 0 ? 0 - std::uint64_t(std::int64_t(height)) : std::uint64_t(height);
            return {size.kind, true, std::uint64_t(width), rows};
        }
        case InputKind::unknown: break;
    }
    return size;
}

std::uint64_t input_pixels(std::span<const std::uint8_t> head) {
    const InputSize size = input_size(head);
    // Two full 32-bit sizes, the most a PNG can claim, still multiply without wrapping in 64 bits.
    return size.known ? size.width * size.height : 0;
}
