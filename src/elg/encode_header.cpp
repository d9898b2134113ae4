/*
 * Builds a new file's header in two steps. plan_header settles the form, magic, aux fields and
 * chunk list, either from the options or from the like file, and reports failure in the plan's
 * status. write_header then lays that plan out as bytes, with the depth and size given by its
 * caller, so the status has to be checked in between.
 */
#include "elg/encode_header.hpp"

#include <algorithm>
#include <span>

#include "elg/header_rules.hpp"
#include "elg/read_header.hpp"

namespace {

constexpr std::uint32_t max_field = 0xFFFF;  // the header's fields are 16 bits
constexpr std::uint8_t end_of_chunks = 0;

// The end of a chunk list that starts at `position` of `data` and ends with its end byte inside
// the data; 0 when it runs off the end, as the reader then takes the rest of the file for it.
std::size_t chunk_list_end(std::span<const std::uint8_t> data, std::size_t position) {
    while (position < data.size()) {
        const std::size_t left = data.size() - position;
        const std::span<const std::uint8_t> head =
            data.subspan(position, std::min(left, chunk_head_size));
        if (head[0] == end_of_chunks) return position + 1;
        const ChunkStep step = next_chunk_step(head);
        // A length above what is left would carry position past the data; one equal to it passes
        // here and ends the loop.
        if (step.ends || step.at_end_of_file || step.length > left) return 0;
        position += static_cast<std::size_t>(step.length);
    }
    // No end byte was met: from position 13 of 20 bytes, a chunk of 7 leads here.
    return 0;
}

// Low byte first: 0x1234 becomes 34 12. Bits above the 16th are dropped.
void put_le16(EncodeOutput& out, std::uint32_t v) {
    put_byte(out, std::uint8_t(v));
    put_byte(out, std::uint8_t(v >> 8));
}

}  // namespace

HeaderPlan plan_header(const elg_encode_options& o) {
    HeaderPlan plan{ELG_OK, int(o.form), {'E', 'L', 'G'}, o.aux1, o.aux2, nullptr, 0};
    if (o.like == nullptr) {
        // Form 0 has no place for aux fields, so non-zero ones are refused.
        if (o.like_size != 0 || o.form > 2 || o.aux1 > max_field || o.aux2 > max_field ||
            (o.form == 0 && (o.aux1 != 0 || o.aux2 != 0))) {
            plan.status = ELG_INVALID_ARGUMENT;
        }
        return plan;
    }
    const std::span<const std::uint8_t> like(static_cast<const std::uint8_t*>(o.like), o.like_size);
    const MemoryHeader h = read_header(like);
    // An unsupported depth is no obstacle, as the plan takes no depth from the like file.
    if (h.status != ELG_OK && h.status != ELG_UNSUPPORTED_DEPTH) {
        plan.status = h.status;
        return plan;
    }
    plan.form = int(h.info.form);
    std::copy_n(like.data(), 3, plan.magic);
    plan.aux1 = h.info.aux1;
    plan.aux2 = h.info.aux2;
    if (plan.form == 2) {
        const std::size_t end = chunk_list_end(like, long_header_size);
        if (end == 0) {
            plan.status = ELG_INVALID_ARGUMENT;
            return plan;
        }
        // Borrowed, not copied: the like file's memory must outlive write_header.
        plan.chunks = like.data() + long_header_size;
        plan.chunks_size = end - long_header_size;
    }
    return plan;
}

void write_header(const HeaderPlan& plan, std::uint32_t depth, std::uint32_t width,
                  std::uint32_t height, EncodeOutput& out) {
    for (std::uint8_t b : plan.magic)
        put_byte(out, b);
    switch (plan.form) {
        case 1:
            put_byte(out, form_1);
            put_byte(out, std::uint8_t(depth));
            put_le16(out, plan.aux1);
            put_le16(out, plan.aux2);
            put_le16(out, width);
            put_le16(out, height);
            break;
        case 2:
            put_byte(out, form_2);
            put_byte(out, std::uint8_t(depth));
            // Here the size precedes the aux fields, the reverse of form 1.
            put_le16(out, width);
            put_le16(out, height);
            put_le16(out, plan.aux1);
            put_le16(out, plan.aux2);
            // The list is copied whole, end byte included, or not at all.
            if (plan.chunks == nullptr) {
                put_byte(out, end_of_chunks);  // an empty chunk list
            } else if (has_room(out, plan.chunks_size)) {
                std::copy_n(plan.chunks, plan.chunks_size, out.data + out.size);
                out.size += plan.chunks_size;
            }
            break;
        default:
            put_byte(out, std::uint8_t(depth));
            put_le16(out, width);
            put_le16(out, height);
            break;
    }
}
