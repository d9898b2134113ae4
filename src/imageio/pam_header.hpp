#pragma once

#include <cstdint>
#include <string>

// The header of a netpbm PAM (P7) file of 8-bit samples: TUPLTYPE RGB_ALPHA (4 bytes a pixel:
// red, green, blue, alpha) or RGB (3 bytes), top row first. The samples follow ENDHDR's line end.
std::string pam_header(std::uint32_t width, std::uint32_t height, bool alpha);
