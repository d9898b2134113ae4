// Writes the folder tree that the browser test gives the page, and what each file must decode to:
//   make_page_cases <folder>
// gives <folder>/cases/...: every header form at both depths, streams that end at a
// terminator, run out, overrun or are damaged (the first seeds of the stream generator that end
// so), a sprite with alpha (colour kept under its
// transparent pixels), an image without pixels, a hostile header and files that are not ELG
// (a PNG and a BMP among them);
// and <folder>/expected/<the same path>.rgba: the image top-down, red, green, blue, alpha,
// decoded by the reference decoders.
#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "elg/elg.h"
#include "support/elg_files.hpp"
#include "support/reference_decoder.hpp"
#include "support/stream_generator.hpp"

namespace {

namespace fs = std::filesystem;

void save(const fs::path& path, const Bytes& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

enum class Form { short_form, form1, form2 };

// Encodes `rgba` (w x h, tight rows) with `options` into cases/NAME and keeps its pixels as
// expected/NAME.rgba; false where the library refuses.
bool save_encoded(const fs::path& cases, const fs::path& expected, const std::string& name,
                  const Bytes& rgba, std::uint32_t w, std::uint32_t h,
                  const elg_encode_options& options) {
    Bytes work(elg_encode_work_size(w, h, &options));
    Bytes out(elg_encode_bound(w, h, &options));
    std::size_t size = 0;
    if (elg_encode(rgba.data(), rgba.size(), w, h, std::size_t{w} * 4, &options, work.data(),
                   work.size(), out.data(), out.size(), &size) != ELG_OK)
        return false;
    out.resize(size);
    save(cases / name, out);
    save(expected / (name + ".rgba"), rgba);
    return true;
}

Bytes header(Form form, std::uint8_t depth, std::uint32_t width, std::uint32_t height) {
    switch (form) {
        case Form::short_form: return short_header(depth, width, height);
        case Form::form1: return form1_header(depth, width, height, 7, 65535);
        case Form::form2:
            return concat({form2_header(depth, width, height, 300, 2),
                           chunk(9, {1, 2, 3}),
                           chunk(4, {}),
                           {0}});
    }
    return {};
}

// The reference decoders' image, as RGBA.
Bytes expected_rgba(const Bytes& file, std::size_t payload_at, std::uint32_t width,
                    std::uint32_t height, bool alpha) {
    const Bytes payload(file.begin() + long(payload_at), file.end());
    Bytes image = reference_image(payload, width, height, alpha);
    for (std::size_t i = 0; i + 3 < image.size(); i += 4)
        std::swap(image[i], image[i + 2]);
    return image;
}

struct Case {
    const char* path;
    Form form;
    std::uint8_t depth;
    std::uint32_t width, height;
    Mix mix;
    Ending colour_ending;
    bool damage_colour, damage_alpha;
    elg_stop colour_stop, alpha_stop;  // how the library must find the planes end
};

// How the library finds each plane of `file` ends.
elg_report report_of(const Bytes& file) {
    elg_info info{};
    elg_report report{};
    if (elg_read_info(file.data(), file.size(), &info) != ELG_OK) return report;
    const std::size_t stride = std::size_t(info.width) * 4;
    Bytes pixels(stride * info.height), work(elg_work_size(&info, nullptr, stride));
    elg_decode(file.data(), file.size(), nullptr, pixels.data(), pixels.size(), stride, work.data(),
               work.size(), &report);
    return report;
}

// A file of the case, from the first seed whose streams end as the case wants.
Bytes make_case(const Case& c, int seed, std::size_t& payload_at) {
    for (;; ++seed) {
        std::mt19937_64 rng(seed);
        const std::size_t pixels = std::size_t(c.width) * c.height;
        Bytes colour = make_color_stream(rng, c.width, pixels, {c.mix, c.colour_ending});
        Bytes alpha = make_alpha_stream(rng, pixels, {c.mix, Ending::fill_exactly});
        if (c.damage_colour) colour = damage_stream(rng, colour, true);
        if (c.damage_alpha) alpha = damage_stream(rng, alpha, false);
        Bytes file = header(c.form, c.depth, c.width, c.height);
        payload_at = file.size();
        file.insert(file.end(), colour.begin(), colour.end());
        if (c.depth == 32) file.insert(file.end(), alpha.begin(), alpha.end());
        const elg_report r = report_of(file);
        if (r.color.stop == c.colour_stop && (c.depth == 24 || r.alpha.stop == c.alpha_stop))
            return file;
    }
}

// A round sprite over a transparent ground whose colour is noise: a round trip through PNG
// that loses the colour under transparent pixels shows at once.
Bytes sprite_pixels(std::uint32_t w, std::uint32_t h, std::mt19937_64& rng) {
    Bytes rgba(std::size_t(w) * h * 4);
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            std::uint8_t* p = &rgba[(std::size_t(y) * w + x) * 4];
            const double dx = x - (w - 1) / 2.0, dy = y - (h - 1) / 2.0;
            const double r = std::hypot(dx, dy) / (w / 2.0);
            const bool ring = r > 0.55 && r < 0.75;
            if (r >= 0.95) {
                for (int c = 0; c < 3; ++c)
                    p[c] = std::uint8_t(rng());
                p[3] = 0;
            } else {
                p[0] = ring ? 250 : std::uint8_t(40 + 200 * x / w);
                p[1] = ring ? 200 : std::uint8_t(60 + 150 * y / h);
                p[2] = ring ? 40 : 180;
                // A soft edge: half-transparent pixels, and a see-through window in the middle.
                p[3] = r > 0.85 ? std::uint8_t(255 * (0.95 - r) * 10) : r < 0.2 ? 96 : 255;
            }
        }
    }
    return rgba;
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc != 2) return 2;
    const fs::path root = argv[1];
    const fs::path cases = root / "cases", expected = root / "expected";
    fs::remove_all(cases);
    fs::remove_all(expected);

    constexpr elg_stop full = ELG_STOP_FULL, terminator = ELG_STOP_TERMINATOR,
                       ran_out = ELG_STOP_END_OF_DATA, damaged = ELG_STOP_DAMAGED;
    const Case table[] = {
        {"forms/short_24.elg", Form::short_form, 24, 37, 23, Mix::every_form, Ending::fill_exactly,
         false, false, full, full},
        {"forms/short_32.elg", Form::short_form, 32, 40, 31, Mix::every_form, Ending::fill_exactly,
         false, false, full, full},
        {"forms/form1_24.elg", Form::form1, 24, 64, 64, Mix::row_refs, Ending::fill_exactly, false,
         false, full, full},
        {"forms/form1_32.elg", Form::form1, 32, 3, 200, Mix::flat, Ending::fill_exactly, false,
         false, full, full},
        {"forms/form2_24.elg", Form::form2, 24, 200, 3, Mix::noise, Ending::fill_exactly, false,
         false, full, full},
        {"forms/deep/er/form2_32.elg", Form::form2, 32, 129, 65, Mix::every_form,
         Ending::fill_exactly, false, false, full, full},
        {"streams/terminator_32.elg", Form::short_form, 32, 50, 40, Mix::every_form,
         Ending::terminator, false, false, terminator, full},
        {"streams/ran_out_24.elg", Form::form1, 24, 129, 65, Mix::flat, Ending::run_out, false,
         false, ran_out, full},
        {"streams/overrun_24.elg", Form::form2, 24, 64, 64, Mix::row_refs, Ending::overrun, false,
         false, full, full},
        {"streams/damaged_colour_32.elg", Form::short_form, 32, 48, 48, Mix::every_form,
         Ending::fill_exactly, true, false, damaged, full},
        {"streams/damaged_alpha_32.elg", Form::form2, 32, 48, 48, Mix::flat, Ending::fill_exactly,
         false, true, full, damaged},
        {"streams/alpha_ran_out_32.elg", Form::form1, 32, 30, 30, Mix::noise, Ending::fill_exactly,
         false, true, full, ran_out},
        {"streams/one_pixel.ELG", Form::short_form, 32, 1, 1, Mix::every_form, Ending::fill_exactly,
         false, false, full, full},
        // Its twin in lower case (broken/twin.elg) is refused: this one's PNG keeps its own name.
        {"broken/TWIN.elg", Form::short_form, 24, 5, 4, Mix::every_form, Ending::fill_exactly,
         false, false, full, full},
    };
    int seed = 7000;
    for (const Case& c : table) {
        std::size_t payload_at = 0;
        const Bytes file = make_case(c, seed, payload_at);
        seed += 1000;
        save(cases / c.path, file);
        save(expected / (std::string(c.path) + ".rgba"),
             expected_rgba(file, payload_at, c.width, c.height, c.depth == 32));
    }

    // The sprite, through the library's encoder into a form 2 file with aux fields and chunks
    // (whose header a PNG brought back keeps).
    {
        std::mt19937_64 rng(42);
        const std::uint32_t w = 48, h = 48;
        const Bytes rgba = sprite_pixels(w, h, rng);
        elg_encode_options options{};
        options.layout = ELG_RGBA;
        options.level = 6;
        const Bytes like = concat({form2_header(32, 1, 1, 513, 77),
                                   chunk(1, {'k', 'e', 'e', 'p'}),
                                   chunk(2, {0xFE}),
                                   {0}});
        options.like = like.data();
        options.like_size = like.size();
        if (!save_encoded(cases, expected, "sprite.elg", rgba, w, h, options)) return 1;
    }

    // A backdrop of a megapixel: its PNG spans many deflate blocks, and in a ZIP of PNG files
    // its batch is cut short by its pixels and sent first.
    {
        std::mt19937_64 rng(43);
        const std::uint32_t w = 1200, h = 900;
        const Bytes rgba = sprite_pixels(w, h, rng);
        elg_encode_options options{};
        options.layout = ELG_RGBA;
        options.level = 1;
        if (!save_encoded(cases, expected, "backdrop.elg", rgba, w, h, options)) return 1;
    }

    // No pixels: shown and described, left out of a ZIP of PNG files.
    save(cases / "forms/no_pixels.elg", short_header(24, 0, 5));
    save(expected / "forms/no_pixels.elg.rgba", {});

    // Refused, each with its reason on its tile.
    save(cases / "broken/truncated.elg", {'E', 'L', 'G', 32, 4});
    save(cases / "broken/twin.elg", {'E', 'L', 'G', 24});
    save(cases / "broken/empty.elg", {});
    save(cases / "broken/hostile.elg",
         concat({short_header(32, 65535, 65535), {0x40, 1, 2, 3, 4}}));
    save(cases / "broken/unknown_type.elg", concat({{'E', 'L', 'G', 7}, le16(4), le16(4)}));
    save(cases / "broken/depth_16.elg", concat({form1_header(16, 4, 4), {0x00, 1, 2, 3, 4}}));
    const std::string text = "This is a text file, named as if it were an image.\n";
    save(cases / "broken/not_an_image.elg", Bytes(text.begin(), text.end()));
    // Files of other kinds renamed .elg: named as such, in elgtool's words.
    save(cases / "broken/renamed_png.elg",
         {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I',  'H',  'D',  'R', 0,
          0,    0,   1,   0,   0,    0,    1,    8,    6, 0, 0, 0,  0x1f, 0x15, 0xc4, 0x89});
    save(
        cases / "broken/renamed_bmp.elg",
        concat(
            {{'B', 'M', 0x3a, 0, 0, 0, 0, 0, 0, 0, 0x36, 0, 0, 0, 40, 0, 0, 0}, le16(1), le16(0)}));
    // Not taken from a folder: neither .elg nor .png.
    save(cases / "notes.txt", Bytes(text.begin(), text.end()));
    return 0;
}
