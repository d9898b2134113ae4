/*
 * Reads bounded whole numbers and lists the numbers of a range.
 */
#include "elgtool/command_line/parse_number.hpp"

#include <charconv>

bool parse_number(const std::string& text, std::uint64_t low, std::uint64_t high,
                  std::uint64_t& value) {
    const char* end = text.data() + text.size();
    // `value` is written before the range check: "12" for 1 to 9 leaves 12 there although the
    // result is false.
    const auto [at, error] = std::from_chars(text.data(), end, value);
    return error == std::errc() && at == end && !text.empty() && value >= low && value <= high;
}

std::string number_choices(std::uint64_t low, std::uint64_t high) {
    std::string text;
    for (std::uint64_t n = low; n <= high; ++n)
        text += (text.empty() ? "" : " ") + std::to_string(n);
    return text;
}
