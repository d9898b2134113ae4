// The alpha decoder against the reference: the same plane for any input.
#include <cstdlib>
#include <vector>

#include "elg/alpha_plane.hpp"
#include "fuzz_input.hpp"
#include "support/reference_decoder.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const DecoderInput in = split_input(data, size, false, std::size_t{1} << 22);
    const std::vector<std::uint8_t> stream(in.stream.begin(), in.stream.end());  // exact length
    std::vector<std::uint8_t> fast(in.size, 0xAA);
    std::vector<std::uint8_t> slow(in.size, 0xAA);
    decode_alpha_plane(stream, fast);
    reference_alpha_plane(stream, slow);
    if (fast != slow) std::abort();
    return 0;
}
