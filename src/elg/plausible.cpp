/*
 * Judges by a file's first bytes whether it can be an ELG image, and words the reason when it is
 * refused. Reading an ELG header tests little more than its type byte, its length and its depth,
 * so the PNG and BMP tests come first in naming a kind, and a BMP is never called plausible.
 */
#include <cstdint>
#include <span>

#include "elg/elg.h"
#include "elg/header_rules.hpp"
#include "elg/text_out.hpp"

namespace {

constexpr std::uint8_t png_signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// The BMP info headers: core (12), info (40), V2 (52), V3 (56), V4 (108), V5 (124).
constexpr std::uint32_t bmp_header_sizes[] = {12, 40, 52, 56, 108, 124};
constexpr std::size_t bmp_reserved_at = 6;  // two 16-bit fields that writers leave zero
constexpr std::size_t bmp_header_size_at = 14;

bool starts_like_png(std::span<const std::uint8_t> head) {
    if (head.size() < sizeof png_signature) return false;
    for (std::size_t i = 0; i < sizeof png_signature; ++i)
        if (head[i] != png_signature[i]) return false;
    return true;
}

// A BMP's fourth byte is part of its file size, so that a BMP can pass for an ELG header.
bool starts_like_bmp(std::span<const std::uint8_t> head) {
    // Ten bytes reach the end of the reserved fields. A BMP of 566 bytes (0x0236) has 2 as its
    // fourth byte, which would select form 2.
    if (head.size() < bmp_reserved_at + 4 || head[0] != 'B' || head[1] != 'M') return false;
    if (le32(head.data() + bmp_reserved_at) == 0) return true;
    // With the reserved fields in use, a known info header size must confirm the BMP, and that
    // takes 18 bytes.
    if (head.size() < bmp_header_size_at + 4) return false;
    const std::uint32_t size = le32(head.data() + bmp_header_size_at);
    for (const std::uint32_t known : bmp_header_sizes)
        if (size == known) return true;
    return false;
}

std::span<const std::uint8_t> bytes_of(const void* data, size_t size) {
    // A null pointer becomes an empty head whatever `size` says, so it is reported as a truncated
    // header, not as an invalid argument.
    if (data == nullptr) return {};
    return {static_cast<const std::uint8_t*>(data), size};
}

}  // namespace

int elg_plausible(const void* data, size_t size) {
    const std::span<const std::uint8_t> head = bytes_of(data, size);
    elg_info info{};
    return elg_read_info(head.data(), head.size(), &info) == ELG_OK && !starts_like_bmp(head);
}

const char* elg_file_kind(const void* data, size_t size) {
    const std::span<const std::uint8_t> head = bytes_of(data, size);
    if (starts_like_png(head)) return "PNG";
    if (starts_like_bmp(head)) return "BMP";
    if (elg_plausible(head.data(), head.size())) return "ELG";
    return nullptr;
}

size_t elg_refusal_text(const void* data, size_t size, char* text, size_t text_size) {
    // A null `text` with size 0 is allowed: it only measures the text.
    if (text == nullptr && text_size != 0) return 0;
    const std::span<const std::uint8_t> head = bytes_of(data, size);
    TextOut out{text, text_size, 0};
    const char* kind = elg_file_kind(head.data(), head.size());
    // Only "ELG" starts with E. A null kind goes on, so that the header's status gives the reason.
    if (kind != nullptr && kind[0] != 'E') {
        put_text(out, "not an ELG file: it starts like a ");
        put_text(out, kind);
        return finish_text(out);
    }
    elg_info info{};
    const elg_status status = elg_read_info(head.data(), head.size(), &info);
    switch (status) {
        // A readable header gives an empty text and length 0.
        case ELG_OK: break;
        case ELG_UNSUPPORTED_TYPE:
            put_text(out, "unsupported type/depth ");
            // The header reader stores the type byte before it rejects it, so it is there to
            // print.
            put_number(out, info.type_depth);
            break;
        case ELG_UNSUPPORTED_DEPTH:
            put_text(out, "unsupported depth ");
            put_number(out, info.depth);
            break;
        default: put_text(out, elg_status_text(status));
    }
    return finish_text(out);
}
