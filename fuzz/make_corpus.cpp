// Writes the seed corpus of the fuzz targets: make_corpus <folder>, which gets color/, alpha/
// and convert/ inside it.
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "support/stream_generator.hpp"

namespace fs = std::filesystem;

namespace {

void save(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Keeps only the low `bytes` bytes, lowest first, so the value must fit: 1600 in 2 bytes becomes
// 0x40, 0x06.
void put_le(Bytes& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.push_back(std::uint8_t(value >> (8 * i)));
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc != 2) return 2;
    const fs::path root = argv[1];
    for (const char* sub : {"color", "alpha", "convert"})
        fs::create_directories(root / sub);
    for (std::uint64_t seed = 0; seed < 32; ++seed) {
        std::mt19937_64 rng(seed);
        // Sides of 1 to 40 give at most 1600 pixels, which the 2-byte size field below holds
        // without loss.
        const std::uint32_t width = 1 + std::uint32_t(rng() % 40);
        const std::uint32_t height = 1 + std::uint32_t(rng() % 40);
        const std::size_t pixels = std::size_t(width) * height;
        const StreamKind kind = random_kind(rng);
        Bytes colour = make_color_stream(rng, width, pixels, kind);
        Bytes alpha = make_alpha_stream(rng, pixels, kind);
        // Hits seeds 5, 11, 17, 23 and 29. All are odd and leave 2 when divided by 3, so the
        // damaged whole files are 32-bit with header form 2.
        if (seed % 6 == 5) {
            colour = damage_stream(rng, colour, true);
            alpha = damage_stream(rng, alpha, false);
        }
        const std::string name = "seed_" + std::to_string(seed);

        // The prefix follows the order in which split_input takes it apart: width, size, scale. A
        // scale below 0xF0 leaves the size unmultiplied.
        Bytes c;
        put_le(c, width, 2);
        put_le(c, pixels, 2);
        c.push_back(0);  // scale
        c.insert(c.end(), colour.begin(), colour.end());
        save(root / "color" / name, c);

        Bytes a;
        put_le(a, pixels, 2);
        a.push_back(0);
        a.insert(a.end(), alpha.begin(), alpha.end());
        save(root / "alpha" / name, a);

        // Whole files in each header form, 24- and 32-bit.
        const std::uint8_t depth = seed % 2 ? 32 : 24;
        Bytes f = {'E', 'L', 'G'};
        switch (seed % 3) {
            case 0:
                f.push_back(depth);
                put_le(f, width, 2);
                put_le(f, height, 2);
                break;
            case 1:
                f.insert(f.end(), {1, depth, 0, 0, 0, 0});
                put_le(f, width, 2);
                put_le(f, height, 2);
                break;
            default:
                f.insert(f.end(), {2, depth});
                put_le(f, width, 2);
                put_le(f, height, 2);
                // Four zero bytes complete the 13-byte fixed header. Then comes one chunk, id 9,
                // whose length 6 counts its own 4 bytes and the body 'a', 'b'; the last 0 ends the
                // list, so the payload starts at byte 21.
                f.insert(f.end(), {0, 0, 0, 0, 9, 6, 0, 0, 0, 'a', 'b', 0});
                break;
        }
        f.insert(f.end(), colour.begin(), colour.end());
        if (depth == 32) {
            f.push_back(0);
            f.insert(f.end(), alpha.begin(), alpha.end());
        }
        save(root / "convert" / name, f);
    }
    return 0;
}
