/*
 * Compares an image's dimensions with the limits in a fixed order and words the first one broken
 * as a message that quotes the size.
 */
#include <string>

#include "imageio/image.hpp"

std::string check_image_size(std::uint64_t width, std::uint64_t height, const ReadLimits& limits) {
    const std::string size = std::to_string(width) + " x " + std::to_string(height);
    if (width == 0 || height == 0) return "image has no pixels (" + size + ")";
    // Has to come before the tests below: it bounds both sides, which keeps their products within
    // 64 bits.
    if (width > limits.max_side || height > limits.max_side) {
        return "image too large (" + size + ", at most " + std::to_string(limits.max_side) +
               " pixels a side)";
    }
    if (limits.max_pixels != 0 && width * height > limits.max_pixels) {
        return "image too large (" + size + ", more than " + std::to_string(limits.max_pixels) +
               " pixels; --max-pixels raises the limit)";
    }
    // Four bytes a pixel: the default 1 GiB allows 268435456 pixels, so 16384 x 16384 just fits.
    if (width * height > limits.max_bytes / 4) {  // each side is below 2^32: no overflow
        const std::string limit = limits.max_bytes >= (1 << 20)
                                      ? std::to_string(limits.max_bytes >> 20) + " MiB"
                                      : std::to_string(limits.max_bytes) + " bytes";
        return "image too large (" + size + ", more than the " + limit + " limit for pixels)";
    }
    return "";
}
