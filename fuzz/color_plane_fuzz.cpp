// The colour decoder against the reference: same plane, same position, for any input; decoded
// red first, the same plane with bytes 0 and 2 of each pixel swapped.
#include <cstdlib>
#include <utility>
#include <vector>

#include "elg/color_plane.hpp"
#include "fuzz_input.hpp"
#include "support/reference_decoder.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const DecoderInput in = split_input(data, size, true, std::size_t{1} << 20);
    const std::vector<std::uint8_t> stream(in.stream.begin(), in.stream.end());  // exact length
    std::vector<std::uint8_t> fast(in.size * 4, 0xAA);
    std::vector<std::uint8_t> slow(in.size * 4, 0xAA);
    const std::size_t fast_position =
        alpha_stream_start(decode_color_plane(stream, fast, in.width));
    const std::size_t slow_position = reference_color_plane(stream, slow, in.width);
    if (fast != slow || fast_position != slow_position) std::abort();
    std::vector<std::uint8_t> red_first(in.size * 4, 0xAA);
    const std::size_t red_first_position =
        alpha_stream_start(decode_color_plane(stream, red_first, in.width, PixelOrder::rgba));
    for (std::size_t i = 0; i < red_first.size(); i += 4)
        std::swap(red_first[i], red_first[i + 2]);
    if (red_first != slow || red_first_position != slow_position) std::abort();
    return 0;
}
