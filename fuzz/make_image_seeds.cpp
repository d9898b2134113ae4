// Writes the seeds of the image reader fuzz targets: make_image_seeds <folder>, which gets bmp/
// and png/ inside it: one small file of each kind that the readers take.
#include <filesystem>
#include <fstream>
#include <string>

#include "support/make_bmp.hpp"
#include "support/make_png.hpp"

namespace fs = std::filesystem;

namespace {

void save(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// An odd width makes BMP rows need padding: 7 pixels of 24 bits are 21 bytes, stored as 24. For
// PNG, 7 by 5 is large enough that all seven interlace passes hold pixels.
constexpr std::uint32_t width = 7, height = 5;

// Values stay below `range`, so with a palette's size as the range every index has an entry: for 6
// colours they begin 1, 2, 3.
Bytes pixels(std::uint32_t channels, std::uint32_t range) {
    Bytes out;
    for (std::uint32_t i = 0; i < width * height * channels; ++i)
        out.push_back(std::uint8_t((i * 97 + 13) % range));
    return out;
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc != 2) return 2;
    const fs::path root = argv[1];
    fs::create_directories(root / "bmp");
    fs::create_directories(root / "png");

    // The masks cover channels of 4, 5, 8 and 10 bits; in the last form three masks take ten bits
    // each and 0xC0000000 the remaining two.
    const BmpForm bmp_forms[] = {
        {40, 24},
        {40, 24, 0, {}, true},
        {40, 32, 0, bgra_masks},
        {40, 32, 3, {0xFF0000, 0xFF00, 0xFF, 0}},
        {40, 32, 6, bgra_masks},
        {56, 16, 3, {0xF00, 0xF0, 0xF, 0xF000}},
        {40, 16, 0, {0x7C00, 0x3E0, 0x1F, 0}},
        {108, 32, 3, bgra_masks, true},
        {124, 32, 3, bgra_masks},
        {124, 32, 3, {0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000}},
    };
    // Runs on through both BMP loops, so the palette forms become seed_10 to seed_13 and overwrite
    // nothing.
    int n = 0;
    for (const BmpForm& form : bmp_forms)
        save(root / "bmp" / ("seed_" + std::to_string(n++)),
             make_bmp(form, width, height, pixels(4, 256)));
    for (const BmpForm& form :
         {BmpForm{40, 8, 0, {}, false, 6}, BmpForm{40, 4}, BmpForm{40, 1}, BmpForm{12, 8}}) {
        std::vector<PaletteEntry> palette;
        // Zero colours_used means a full palette of 2^bits entries: 16, 2 and 256 for the last
        // three forms, against 6 for the first.
        const std::uint32_t colours = form.colours_used ? form.colours_used : 1u << form.bits;
        for (std::uint32_t i = 0; i < colours; ++i)
            palette.push_back({std::uint8_t(i * 3), std::uint8_t(i * 5), std::uint8_t(i * 7)});
        save(root / "bmp" / ("seed_" + std::to_string(n++)),
             make_bmp(form, width, height, pixels(1, colours), palette));
    }

    n = 0;
    const std::pair<int, int> png_kinds[] = {
        {PNG_COLOR_TYPE_GRAY, 1},       {PNG_COLOR_TYPE_GRAY, 4},    {PNG_COLOR_TYPE_GRAY, 16},
        {PNG_COLOR_TYPE_GRAY_ALPHA, 8}, {PNG_COLOR_TYPE_PALETTE, 2}, {PNG_COLOR_TYPE_PALETTE, 8},
        {PNG_COLOR_TYPE_RGB, 8},        {PNG_COLOR_TYPE_RGB, 16},    {PNG_COLOR_TYPE_RGBA, 8},
        {PNG_COLOR_TYPE_RGBA, 16},
    };
    for (const auto& [type, depth] : png_kinds) {
        for (bool interlaced : {false, true}) {
            PngForm form;
            form.color_type = type;
            form.bit_depth = depth;
            form.interlaced = interlaced;
            std::uint32_t range = 1u << depth;
            if (type == PNG_COLOR_TYPE_PALETTE) {
                // Matches the three palette entries below; at depth 2 or 8, 1 << depth would let
                // in indices from 3 up, which have no entry.
                range = 3;
                form.palette = {{1, 2, 3}, {200, 100, 50}, {9, 9, 9}};
                // One alpha fewer than there are entries: a PNG palette entry without an alpha is
                // opaque.
                form.palette_alpha = {0, 128};
            }
            if (type == PNG_COLOR_TYPE_RGB && depth == 8) {
                form.with_key = true;
                form.key = {5, 6, 7};
            }
            std::vector<std::uint16_t> samples;
            const std::uint32_t count = width * height * std::uint32_t(png_channels(type));
            // The large factor spreads samples over the whole 16-bit range: at depth 16 they begin
            // 17, 40520, 15487.
            for (std::uint32_t i = 0; i < count; ++i)
                samples.push_back(std::uint16_t((i * 40503u + 17) % range));
            save(root / "png" / ("seed_" + std::to_string(n++)),
                 make_png(form, width, height, samples));
        }
    }
    return 0;
}
