// Writes PNG files of every colour type and bit depth, with and without tRNS, interlaced or not,
// in a few sizes, made with libpng: make_png_cases <folder>. .ci/windows.sh has the Linux and
// the Windows elgtool encode them and compares their ELG files byte for byte.
#include <filesystem>
#include <fstream>
#include <string>

#include "support/make_png.hpp"

namespace {

// Binary mode keeps Windows from writing each byte 0x0A as two.
void save(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

}  // namespace

// Goes through the combinations in a fixed order and computes the pixels without any random
// source, so two runs give the same number to the same case. There are 208 files, case_0.png to
// case_207.png.
int main(int argc, char* argv[]) {
    if (argc != 2) return 2;
    const std::filesystem::path root = argv[1];
    std::filesystem::create_directories(root);
    const struct {
        int type;
        std::vector<int> depths;
    } kinds[] = {
        {PNG_COLOR_TYPE_GRAY, {1, 2, 4, 8, 16}}, {PNG_COLOR_TYPE_PALETTE, {1, 2, 4, 8}},
        {PNG_COLOR_TYPE_RGB, {8, 16}},           {PNG_COLOR_TYPE_GRAY_ALPHA, {8, 16}},
        {PNG_COLOR_TYPE_RGBA, {8, 16}},
    };
    // Odd widths leave rows that end inside a byte at the low depths: 33 pixels of one bit take
    // four bytes and one bit of a fifth.
    const std::pair<std::uint32_t, std::uint32_t> sizes[] = {{1, 1}, {7, 5}, {33, 17}, {300, 41}};
    int n = 0;
    for (const auto& kind : kinds) {
        for (const int depth : kind.depths) {
            for (const bool interlaced : {false, true}) {
                for (const bool transparency : {false, true}) {
                    // PNG forbids tRNS for the colour types that carry an alpha channel.
                    if (transparency && (kind.type & PNG_COLOR_MASK_ALPHA)) continue;
                    for (const auto& [width, height] : sizes) {
                        PngForm form;
                        form.color_type = kind.type;
                        form.bit_depth = depth;
                        form.interlaced = interlaced;
                        // The largest sample value: 1 at depth 1, 65535 at depth 16.
                        const std::uint32_t top = (1u << depth) - 1;
                        std::uint32_t range = top + 1;
                        if (kind.type == PNG_COLOR_TYPE_PALETTE) {
                            // The whole palette: libpng writes no index past it.
                            const std::uint32_t colours = range;
                            // The products wrap at 256, so entry 7 has 7 * 37 = 259, stored as 3.
                            for (std::uint32_t i = 0; i < colours; ++i)
                                form.palette.push_back({std::uint8_t(i * 37), std::uint8_t(i * 11),
                                                        std::uint8_t(255 - i)});
                            // tRNS may be shorter than the palette, and the entries past it are
                            // opaque. At depth 1 both colours get 90, at depth 8 only the first
                            // five of 256.
                            if (transparency)
                                form.palette_alpha = Bytes(std::min<std::size_t>(colours, 5), 90);
                        } else if (transparency) {
                            // At depth 8 the key is 85, 127, 255; a grey image uses the first
                            // value alone.
                            form.with_key = true;
                            form.key = {std::uint16_t(top / 3), std::uint16_t(top / 2),
                                        std::uint16_t(top)};
                        }
                        const int channels = png_channels(kind.type);
                        std::vector<std::uint16_t> samples;
                        // The product wraps at 32 bits, and the shift leaves 25, enough for a
                        // 16-bit sample. At depth 8, i = 1 gives 20737779 % 256 = 243.
                        for (std::uint32_t i = 0; i < width * height * std::uint32_t(channels); ++i)
                            samples.push_back(std::uint16_t((i * 2654435761u >> 7) % range));
                        // Some pixels equal to the key, so that it shows.
                        if (form.with_key)
                            for (std::size_t i = 0; i + channels <= samples.size();
                                 i += 5 * channels)
                                for (int c = 0; c < channels; ++c)
                                    samples[i + c] = form.key[channels == 1 ? 0 : c];
                        save(root / ("case_" + std::to_string(n++) + ".png"),
                             make_png(form, width, height, samples));
                    }
                }
            }
        }
    }
    return 0;
}
