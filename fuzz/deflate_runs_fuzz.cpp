// The PNG writer's literals-and-runs coder on any bytes: in the bound's room, a zlib stream that
// inflates to them; in a room of any smaller size (from the last byte), that stream or nothing,
// and no byte written past the room.
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "imageio/deflate_runs.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::uint8_t> in(data, data + size);  // exact length
    std::vector<std::uint8_t> stream(deflate_runs_bound(size));
    const std::size_t made = deflate_runs(in.data(), size, stream.data(), stream.size());
    if (made == 0 || made > stream.size()) std::abort();
    std::vector<std::uint8_t> back(size + 1);
    uLongf got = uLongf(back.size());
    if (uncompress(back.data(), &got, stream.data(), uLong(made)) != Z_OK || got != size ||
        (size != 0 && std::memcmp(back.data(), in.data(), size) != 0)) {
        std::abort();
    }
    const std::size_t room = size == 0 ? 0 : made * data[size - 1] / 256;
    std::vector<std::uint8_t> small(room);  // exact length: the sanitizers see any write past it
    const std::size_t again = deflate_runs(in.data(), size, small.data(), room);
    if (again != 0 && (again != made || std::memcmp(small.data(), stream.data(), made) != 0))
        std::abort();
    return 0;
}
