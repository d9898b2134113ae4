#include "elgtool/commands/input_kind.hpp"

#include <string_view>

#include "elg/elg.h"

namespace {

std::uint32_t le32(std::span<const std::uint8_t> b, std::size_t at) {
    return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
           std::uint32_t(b[at + 3]) << 24;
}

std::uint32_t be32(std::span<const std::uint8_t> b, std::size_t at) {
    return std::uint32_t(b[at]) << 24 | std::uint32_t(b[at + 1]) << 16 |
           std::uint32_t(b[at + 2]) << 8 | std::uint32_t(b[at + 3]);
}

constexpr std::size_t bmp_header_size_at = 14;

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
    const std::size_t like = refusal.find("it starts like ");
    if (like == std::string_view::npos) return "";
    return std::string("not ") + wanted_name + ": " + std::string(refusal.substr(like));
}

std::uint64_t input_pixels(std::span<const std::uint8_t> head) {
    switch (input_kind(head)) {
        case InputKind::elg: {
            elg_info info{};
            elg_read_info(head.data(), head.size(), &info);
            return std::uint64_t{info.width} * info.height;
        }
        case InputKind::png:
            if (head.size() < 24) return 0;
            return std::uint64_t{be32(head, 16)} * be32(head, 20);
        case InputKind::bmp: {
            if (head.size() < bmp_header_size_at + 4) return 0;
            if (le32(head, bmp_header_size_at) == 12) {
                if (head.size() < 22) return 0;
                return std::uint64_t(head[18] | head[19] << 8) * (head[20] | head[21] << 8);
            }
            if (head.size() < 26) return 0;
            const std::int32_t height = std::int32_t(le32(head, 22));
            const std::uint64_t rows =
                height < 0 ? 0 - std::uint64_t(std::int64_t(height)) : std::uint64_t(height);
            return std::uint64_t{le32(head, 18)} * rows;
        }
        case InputKind::unknown: break;
    }
    return 0;
}
