// The page's PNG image data (web/png_image_data.cpp, built here for the host): any pixels of
// any size give, within the bound and the work memory said, a zlib stream that zlib inflates
// to the rows filtered as they must be (Sub for the first row, Up for the others).
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" std::size_t web_png_data_work_size(std::uint32_t width, std::uint32_t height,
                                              std::uint32_t channels);
extern "C" std::size_t web_png_data_bound(std::uint32_t width, std::uint32_t height,
                                          std::uint32_t channels);
extern "C" std::size_t web_png_data(const std::uint8_t* rgba, std::uint32_t width,
                                    std::uint32_t height, std::uint32_t channels,
                                    std::uint8_t* work, std::uint8_t* out);

// The first three bytes pick the width (1 to 256), height (1 to 128), RGB or RGBA and whether
// noise is mixed in; the rest, repeated, are the pixels: repeats make matches, the fuzzer
// shapes the counts, and noise makes images of more than one block of literals.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    const std::uint32_t width = data[0] + 1u, height = (data[1] & 127) + 1u;
    const std::uint32_t channels = data[2] & 1 ? 4 : 3;
    const std::uint8_t* bytes = data + 3;
    const std::size_t count = size - 3;
    std::vector<std::uint8_t> rgba(std::size_t(width) * height * 4);  // each buffer exact
    std::uint32_t noise = data[2] & 2 ? 2463534242u : 0;
    for (std::size_t i = 0; i < rgba.size(); i++) {
        if (noise) {
            noise ^= noise << 13;
            noise ^= noise >> 17;
            noise ^= noise << 5;
        }
        rgba[i] = std::uint8_t(bytes[i % count] ^ (noise >> 24));
    }
    std::vector<std::uint8_t> work(web_png_data_work_size(width, height, channels));
    std::vector<std::uint8_t> out(web_png_data_bound(width, height, channels));
    const std::size_t made =
        web_png_data(rgba.data(), width, height, channels, work.data(), out.data());
    if (made == 0 || made > out.size()) std::abort();

    const std::size_t row_bytes = std::size_t(width) * channels;
    std::vector<std::uint8_t> wanted((row_bytes + 1) * height);
    for (std::uint32_t y = 0; y < height; y++) {
        std::uint8_t* row = &wanted[y * (row_bytes + 1)];
        row[0] = y == 0 ? 1 : 2;
        for (std::uint32_t x = 0; x < width; x++) {
            for (std::uint32_t c = 0; c < channels; c++) {
                const std::size_t at = (std::size_t(y) * width + x) * 4 + c;
                const std::uint8_t before = y   ? rgba[at - std::size_t(width) * 4]
                                            : x ? rgba[at - 4]
                                                : 0;
                row[1 + x * channels + c] = std::uint8_t(rgba[at] - before);
            }
        }
    }
    std::vector<std::uint8_t> back(wanted.size() + 1);
    uLongf back_size = back.size();
    if (uncompress(back.data(), &back_size, out.data(), uLong(made)) != Z_OK) std::abort();
    if (back_size != wanted.size() || std::memcmp(back.data(), wanted.data(), wanted.size()) != 0)
        std::abort();
    return 0;
}
