#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

// The values of option rows, and the usage error for a value that is not one, in one wording
// for every option.

// Reads `value` as a whole number from `low` to `high` into `number`: gives "" or the error
// "--level wants a number from 1 to 9, not 'x'" (`option` as the user names it, "--level").
std::string number_value(std::string_view option, const std::string& value, std::uint64_t low,
                         std::uint64_t high, std::uint64_t& number);

// Finds `value` among `choices`, its place in `index`: gives "" or choice_error's text.
std::string choice_value(std::string_view option, const std::string& value,
                         std::initializer_list<std::string_view> choices, std::size_t& index);

// "--depth wants 24 or 32, not 'x'", "--form wants short, 1 or 2, not 'x'".
std::string choice_error(std::string_view option, const std::string& value,
                         std::span<const std::string_view> choices);
