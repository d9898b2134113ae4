/*
 * Turns an option's text into a number or a place among choices, and words the usage error when
 * that fails; an empty result means success. Both errors end in the same quoted value.
 */
#include "elgtool/command_line/option_values.hpp"

#include "elgtool/command_line/parse_number.hpp"

namespace {

std::string not_value(const std::string& value) {
    return ", not '" + value + "'";
}

}  // namespace

std::string number_value(std::string_view option, const std::string& value, std::uint64_t low,
                         std::uint64_t high, std::uint64_t& number) {
    if (parse_number(value, low, high, number)) return "";
    return std::string(option) + " wants a number from " + std::to_string(low) + " to " +
           std::to_string(high) + not_value(value);
}

// After a failure `index` equals the number of choices, so it names no choice and must not be
// used.
std::string choice_value(std::string_view option, const std::string& value,
                         std::initializer_list<std::string_view> choices, std::size_t& index) {
    index = 0;
    for (const std::string_view choice : choices) {
        if (value == choice) return "";
        ++index;
    }
    return choice_error(option, value, {choices.begin(), choices.size()});
}

std::string choice_error(std::string_view option, const std::string& value,
                         std::span<const std::string_view> choices) {
    std::string text = std::string(option) + " wants ";
    std::size_t left = choices.size();
    for (const std::string_view choice : choices) {
        text += choice;
        // What remains after this choice picks the separator: of three, the first leaves 2 and
        // gets ", ", the second leaves 1 and gets " or ", the last gets none.
        --left;
        if (left > 1) text += ", ";
        if (left == 1) text += " or ";
    }
    return text + not_value(value);
}
