#pragma once

#include <cstdint>
#include <string>

#include "elg/elg.h"

// The most pixels an image may have unless --max-pixels says otherwise: 1 GiB of RGBA, far above
// any real art, so that a header that claims 65535 x 65535 fails its file instead of taking the
// machine's memory.
constexpr std::uint64_t default_max_pixels = std::uint64_t{1} << 28;

// Whether the image has more pixels than `limit` (0: no limit).
bool over_pixel_limit(const elg_info& info, std::uint64_t limit);

// The failure reason for such an image, after "PATH: ".
std::string pixel_limit_refusal(const elg_info& info, std::uint64_t limit);

// Reads the value of --max-pixels; gives false, with `error` set, when it is not a number.
bool parse_max_pixels(const std::string& value, std::uint64_t& limit, std::string& error);
