// Writes generated ELG files and what they must decode to, for the test with real BMP readers:
//   make_reader_cases <folder>
// gives case_N.elg and case_N.bgra: the image top-down, 4 bytes a pixel (blue, green, red,
// alpha), decoded by the reference decoders.
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "elg/elg.h"
#include "support/elg_files.hpp"
#include "support/reference_decoder.hpp"
#include "support/stream_generator.hpp"

namespace {

void save(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

struct Case {
    std::uint32_t width, height;
    std::uint8_t depth;
    Mix mix;
    Ending ending;
};

}  // namespace

int main(int argc, char* argv[]) {
    if (argc != 2) return 2;
    const std::filesystem::path dir = argv[1];
    std::filesystem::create_directories(dir);
    const Case cases[] = {
        {37, 23, 24, Mix::every_form, Ending::fill_exactly},
        {37, 23, 32, Mix::every_form, Ending::fill_exactly},
        {64, 64, 32, Mix::flat, Ending::fill_exactly},
        {64, 64, 24, Mix::row_refs, Ending::overrun},
        {200, 3, 32, Mix::noise, Ending::fill_exactly},
        {3, 200, 32, Mix::row_refs, Ending::fill_exactly},
        {1, 1, 32, Mix::every_form, Ending::fill_exactly},
        {50, 40, 32, Mix::every_form, Ending::terminator},  // colour ends early: zero pixels
        {129, 65, 24, Mix::flat, Ending::run_out},
    };
    int index = 0;
    for (const Case& c : cases) {
        std::mt19937_64 rng(1000 + index);
        const std::size_t pixels = std::size_t(c.width) * c.height;
        const Bytes colour = make_color_stream(rng, c.width, pixels, {c.mix, c.ending});
        const Bytes alpha = make_alpha_stream(rng, pixels, {c.mix, Ending::fill_exactly});

        Bytes file;
        switch (index % 3) {
            case 0: file = short_header(c.depth, c.width, c.height); break;
            case 1: file = form1_header(c.depth, c.width, c.height, 5, 6); break;
            default:
                file = concat({form2_header(c.depth, c.width, c.height), chunk(3, {1, 2}), {0}});
        }
        const std::size_t payload_start = file.size();
        file.insert(file.end(), colour.begin(), colour.end());
        if (c.depth == 32) {
            file.push_back(0x00);  // passed over when the colour codes fill the plane
            file.insert(file.end(), alpha.begin(), alpha.end());
        }

        // What the converter must give, decoded the slow way from the same payload.
        const Bytes payload(file.begin() + long(payload_start), file.end());
        Bytes image(pixels * 4, 0);
        const std::size_t alpha_at = reference_color_plane(payload, image, c.width);
        if (c.depth == 32) {
            Bytes plane(pixels, 0);
            if (alpha_at < payload.size()) {
                const Bytes rest(payload.begin() + long(alpha_at), payload.end());
                reference_alpha_plane(rest, plane);
            }
            for (std::size_t i = 0; i < pixels; ++i)
                image[4 * i + 3] = plane[i];
        }
        const std::string name = "case_" + std::to_string(index++);
        save(dir / (name + ".elg"), file);
        save(dir / (name + ".bgra"), image);
        std::ofstream(dir / (name + ".size")) << c.width << " " << c.height << "\n";
    }
    // Images that libelg's encoder makes: grey ones, which the PNG writer stores as grey samples,
    // opaque (24-bit) and with soft alpha in more than 256 pairs of grey and alpha (32-bit); and
    // two of more than 16 KiB of rows, on which the fast levels try filtering on a sample: a
    // gradient, stored filtered, and rows of noise each one of four, stored unfiltered.
    const auto save_encoded = [&](std::uint32_t width, std::uint32_t height, std::uint8_t depth,
                                  const Bytes& image) {
        elg_encode_options options{};
        options.depth = depth;
        Bytes file(elg_encode_bound(width, height, &options));
        std::vector<std::uint8_t> work(elg_encode_work_size(width, height, &options));
        std::size_t size = 0;
        if (elg_encode(image.data(), image.size(), width, height, width * 4, &options, work.data(),
                       work.size(), file.data(), file.size(), &size) != ELG_OK) {
            return false;
        }
        file.resize(size);
        const std::string name = "case_" + std::to_string(index++);
        save(dir / (name + ".elg"), file);
        save(dir / (name + ".bgra"), image);
        std::ofstream(dir / (name + ".size")) << width << " " << height << "\n";
        return true;
    };
    for (const std::uint8_t depth : {24, 32}) {
        const std::uint32_t width = 90, height = 70;
        std::mt19937_64 rng(2000 + index);
        Bytes image(std::size_t(width) * height * 4);
        for (std::uint32_t y = 0; y < height; ++y)
            for (std::uint32_t x = 0; x < width; ++x) {
                std::uint8_t* p = &image[(std::size_t(y) * width + x) * 4];
                const auto grey = std::uint8_t(x * 2 + y + rng() % 9);
                p[0] = p[1] = p[2] = grey;
                p[3] = depth == 24 ? 0xFF : std::uint8_t(y * 3 + x % 7);
            }
        if (!save_encoded(width, height, depth, image)) return 1;
    }
    {
        const std::uint32_t width = 300, height = 200;
        Bytes image(std::size_t(width) * height * 4);
        for (std::uint32_t y = 0; y < height; ++y)
            for (std::uint32_t x = 0; x < width; ++x) {
                std::uint8_t* p = &image[(std::size_t(y) * width + x) * 4];
                p[0] = std::uint8_t(x * 2 + y * 3), p[1] = std::uint8_t(x + y * 2);
                p[2] = std::uint8_t(x * 3 + y), p[3] = 0xFF;  // BGRA
            }
        if (!save_encoded(width, height, 24, image)) return 1;
    }
    {
        const std::uint32_t width = 120, height = 300;
        std::mt19937_64 rng(3000);
        Bytes rows(std::size_t(width) * 4 * 4);
        for (std::uint8_t& b : rows)
            b = std::uint8_t(rng());
        Bytes image;
        for (std::uint32_t y = 0; y < height; ++y) {
            const auto row = rows.begin() + long(rng() % 4 * width * 4);
            image.insert(image.end(), row, row + long(width) * 4);
        }
        if (!save_encoded(width, height, 32, image)) return 1;
    }
    return 0;
}
