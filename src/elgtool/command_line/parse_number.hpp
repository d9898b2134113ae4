#pragma once

#include <cstdint>
#include <string>

// An unsigned number in [low, high], the whole text.
bool parse_number(const std::string& text, std::uint64_t low, std::uint64_t high,
                  std::uint64_t& value);

// "1 2 ... 12": the numbers from `low` to `high`, as completion offers them.
std::string number_choices(std::uint64_t low, std::uint64_t high);
