// The PNG reader on any bytes: no fault, and either a reason or a whole image.
#include <cstdlib>
#include <vector>

#include "imageio/read_png.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::uint8_t> file(data, data + size);  // exact length
    const ReadLimits limits{4096, std::uint64_t{64} << 20};
    const ReadResult r = read_png(file, limits);
    const std::size_t pixels = std::size_t(r.image.width) * r.image.height;
    if (r.error.empty() == r.image.rgba.empty()) std::abort();
    if (r.error.empty() && (pixels == 0 || r.image.rgba.size() != pixels * 4)) std::abort();
    return 0;
}
