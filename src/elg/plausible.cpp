/*
 * Judges from a file's bytes whether they can be ELG, what kind they are, or why they are refused.
 * The three public functions rest on the same two checks, elg_read_info for the header and
 * other_format for a foreign format, and a foreign match outweighs a header that reads well.
 */
#include <cstdint>
#include <span>

#include "elg/elg.h"
#include "elg/other_formats.hpp"
#include "elg/text_out.hpp"

namespace {

std::span<const std::uint8_t> bytes_of(const void* data, size_t size) {
    // A null pointer gives an empty span whatever the size says, so the later checks see no bytes.
    if (data == nullptr) return {};
    return {static_cast<const std::uint8_t*>(data), size};
}

}  // namespace

int elg_plausible(const void* data, size_t size) {
    const std::span<const std::uint8_t> head = bytes_of(data, size);
    elg_info info{};
    return elg_read_info(head.data(), head.size(), &info) == ELG_OK &&
           other_format(head).name == nullptr;
}

const char* elg_file_kind(const void* data, size_t size) {
    const std::span<const std::uint8_t> head = bytes_of(data, size);
    if (const char* name = other_format(head).name) return name;
    if (elg_plausible(head.data(), head.size())) return "ELG";
    return nullptr;
}

size_t elg_refusal_text(const void* data, size_t size, char* text, size_t text_size) {
    if (text == nullptr && text_size != 0) return 0;
    const std::span<const std::uint8_t> head = bytes_of(data, size);
    TextOut out{text, text_size, 0};
    if (const OtherFormat other = other_format(head); other.name != nullptr) {
        put_text(out, "not an ELG file: it starts like ");
        put_text(out, other.article);
        put_text(out, " ");
        put_text(out, other.name);
        return finish_text(out);
    }
    elg_info info{};
    const elg_status status = elg_read_info(head.data(), head.size(), &info);
    switch (status) {
        // A header that reads well adds no words: the text stays empty and its length is 0.
        case ELG_OK: break;
        case ELG_UNSUPPORTED_TYPE:
            put_text(out, "unsupported type/depth ");
            put_number(out, info.type_depth);
            break;
        case ELG_UNSUPPORTED_DEPTH:
            put_text(out, "unsupported depth ");
            put_number(out, info.depth);
            break;
        // The two cases above show the offending number from info; the other statuses have only
        // their fixed text.
        default: put_text(out, elg_status_text(status));
    }
    return finish_text(out);
}
