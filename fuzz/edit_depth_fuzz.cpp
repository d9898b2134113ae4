// The depth of an edit over its original: any bytes as the original (`like`) and as the pixels,
// each in a buffer of its exact length. The original's header decides exactly when no depth is
// asked for, a refused one gives elg_read_info's status, and alpha is said dropped exactly when
// the depth is 24 and a pixel is not opaque.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "elg/elg.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::uint32_t asked_depths[] = {0, 24, 32, 0};
    const std::uint32_t asked = asked_depths[data[size - 1] & 3];
    const std::vector<std::uint8_t> like(data, data + size);  // exact length
    // The same bytes as pixels, in rows of one to seven pixels.
    const std::uint32_t width = 1 + std::uint32_t(size % 7);
    const std::uint32_t height = std::uint32_t(size / 4 / width);
    const std::vector<std::uint8_t> pixels(data, data + std::size_t(width) * height * 4);

    elg_encode_options o{};
    o.depth = asked;
    o.like = like.data();
    o.like_size = like.size();
    std::uint32_t depth = 99;
    int dropped = 7;
    const elg_status status = elg_edit_depth(pixels.data(), pixels.size(), width, height,
                                             std::size_t(width) * 4, &o, &depth, &dropped);
    elg_info info{};
    const elg_status header = elg_read_info(like.data(), like.size(), &info);
    if (asked == 0 && header != ELG_OK) {
        if (status != header || depth != 99 || dropped != 7) std::abort();
        return 0;
    }
    if (status != ELG_OK || depth != (asked != 0 ? asked : info.depth)) std::abort();
    bool opaque = true;
    for (std::size_t i = 3; i < pixels.size(); i += 4)
        opaque = opaque && pixels[i] == 0xFF;
    if (dropped != (depth == 24 && !opaque ? 1 : 0)) std::abort();
    return 0;
}
