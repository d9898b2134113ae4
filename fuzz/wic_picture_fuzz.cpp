// The WIC codec's and thumbnail handler's decoding on any bytes (the parts that are plain C++,
// built on Linux for the sanitizers): no fault, a whole picture or a refusal, and thumbnails
// that fit the size asked without ever being larger than the picture.
#include <cstdlib>
#include <vector>

#include "wic/elg_picture.hpp"
#include "wic/thumbnail_size.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::uint8_t> file(data, data + size);  // exact length
    ElgPicture picture;
    // Small images only: the fuzzer's time goes to the bytes, not to clearing large buffers.
    if (read_elg_size(file, picture) != PictureStatus::ok ||
        std::uint64_t{picture.width} * picture.height > (1u << 16))
        return 0;
    if (decode_elg_picture(file, picture) != PictureStatus::ok) std::abort();
    if (picture.bgra.size() != std::size_t{picture.width} * picture.height * 4) std::abort();
    for (std::size_t i = 3; picture.depth == 24 && i < picture.bgra.size(); i += 4)
        if (picture.bgra[i] != 0xFF) std::abort();
    for (const std::uint32_t most : {1u, 7u, 256u}) {
        const ThumbnailSize t = thumbnail_size(picture.width, picture.height, most);
        if (t.width == 0 || t.height == 0 || t.width > most || t.height > most ||
            t.width > picture.width || t.height > picture.height)
            std::abort();
        const std::vector<std::uint8_t> shrunk =
            shrink_bgra(picture.bgra, picture.width, picture.height, t);
        if (shrunk.size() != std::size_t{t.width} * t.height * 4) std::abort();
    }
    return 0;
}
