// Writes PNG files of every colour type and bit depth, with and without tRNS, interlaced or not,
// in a few sizes, made with libpng: make_png_cases <folder>. .ci/windows.sh has the Linux and
// the Windows elgtool encode them and compares their ELG files byte for byte.
// make_png_cases --hostile <folder>: the hostile PNG files that every reader shares, each NAME.png
// beside NAME.json, what it must give: {"error": "..."} or {"width", "height", "rgba" (hex),
// "has_alpha", "warning"}; for the JavaScript module's tests.
#include <filesystem>
#include <fstream>
#include <string>

#include "support/hostile_pngs.hpp"
#include "support/make_png.hpp"

namespace {

void save(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// The texts of the table are plain ASCII without quotes or backslashes.
void save_hostile(const std::filesystem::path& root) {
    for (const hostile_png::Case& c : hostile_png::cases()) {
        save(root / (std::string(c.name) + ".png"), c.file);
        std::string json = c.error.empty()
                               ? "{\"width\": " + std::to_string(c.width) +
                                     ", \"height\": " + std::to_string(c.height) +
                                     ", \"rgba\": \"" + to_hex(c.rgba) +
                                     "\", \"has_alpha\": " + (c.has_alpha ? "true" : "false") +
                                     ", \"warning\": \"" + c.warning + "\"}\n"
                               : "{\"error\": \"" + c.error + "\"}\n";
        save(root / (std::string(c.name) + ".json"), Bytes(json.begin(), json.end()));
    }
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc == 3 && std::string(argv[1]) == "--hostile") {
        std::filesystem::create_directories(argv[2]);
        save_hostile(argv[2]);
        return 0;
    }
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
    const std::pair<std::uint32_t, std::uint32_t> sizes[] = {{1, 1}, {7, 5}, {33, 17}, {300, 41}};
    int n = 0;
    for (const auto& kind : kinds) {
        for (const int depth : kind.depths) {
            for (const bool interlaced : {false, true}) {
                for (const bool transparency : {false, true}) {
                    if (transparency && (kind.type & PNG_COLOR_MASK_ALPHA)) continue;
                    for (const auto& [width, height] : sizes) {
                        PngForm form;
                        form.color_type = kind.type;
                        form.bit_depth = depth;
                        form.interlaced = interlaced;
                        const std::uint32_t top = (1u << depth) - 1;
                        std::uint32_t range = top + 1;
                        if (kind.type == PNG_COLOR_TYPE_PALETTE) {
                            // The whole palette: libpng writes no index past it.
                            const std::uint32_t colours = range;
                            for (std::uint32_t i = 0; i < colours; ++i)
                                form.palette.push_back({std::uint8_t(i * 37), std::uint8_t(i * 11),
                                                        std::uint8_t(255 - i)});
                            if (transparency)
                                form.palette_alpha = Bytes(std::min<std::size_t>(colours, 5), 90);
                        } else if (transparency) {
                            form.with_key = true;
                            form.key = {std::uint16_t(top / 3), std::uint16_t(top / 2),
                                        std::uint16_t(top)};
                        }
                        const int channels = png_channels(kind.type);
                        std::vector<std::uint16_t> samples;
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
