/*
 * Applies the pixel limit to an image's header size and words the refusal, with 0 standing for no
 * limit.
 */
#include "elgtool/command_line/pixel_limit.hpp"

#include <limits>

#include "elgtool/command_line/parse_number.hpp"

bool over_pixel_limit(const elg_info& info, std::uint64_t limit) {
    // Widening one factor makes the product 64-bit; an image of exactly `limit` pixels still
    // passes.
    return limit != 0 && std::uint64_t{info.width} * info.height > limit;
}

std::string pixel_limit_refusal(const elg_info& info, std::uint64_t limit) {
    return "image too large (" + std::to_string(info.width) + "x" + std::to_string(info.height) +
           ", more than " + std::to_string(limit) + " pixels; --max-pixels raises the limit)";
}

bool parse_max_pixels(const std::string& value, std::uint64_t& limit, std::string& error) {
    if (parse_number(value, 0, std::numeric_limits<std::uint64_t>::max(), limit)) return true;
    error = "--max-pixels wants a number of pixels (0: no limit), not '" + value + "'";
    return false;
}
