// The PNG reader of a build without libspng: every PNG file is refused, saying why, so that the
// commands that read images still take BMP.
#include "imageio/read_png.hpp"

ReadResult read_png(std::span<const std::uint8_t>, const ReadLimits&) {
    ReadResult result;
    result.error = "PNG input needs libspng, which this build lacks (apt-get install libspng-dev)";
    return result;
}
