#include "imageio/png_transparency.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>

namespace {

constexpr std::size_t signature_size = 8;
constexpr std::size_t chunk_overhead = 12;  // length, type, CRC
constexpr std::size_t ihdr_size = 13;
constexpr std::size_t color_type_at = 9;  // in IHDR's data

enum ColorType : std::uint8_t { grey = 0, rgb = 2, palette = 3, grey_alpha = 4, rgba = 6 };

std::uint32_t big_endian_32(const std::uint8_t* b) {
    return std::uint32_t(b[0]) << 24 | std::uint32_t(b[1]) << 16 | std::uint32_t(b[2]) << 8 | b[3];
}

void put_big_endian_32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(std::uint8_t(v >> shift));
}

// The CRC-32 of PNG chunks: the libraries below have their own, which this code cannot reach.
std::uint32_t crc32_of(std::span<const std::uint8_t> bytes) {
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    std::uint32_t c = 0xFFFFFFFFu;
    for (const std::uint8_t b : bytes)
        c = table[(c ^ b) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

struct Chunk {
    std::size_t at = 0;  // where its length field is
    std::span<const std::uint8_t> data;
    bool crc_ok = false;
    bool found = false;
};

bool is_type(std::span<const std::uint8_t> file, std::size_t at, const char* type) {
    return std::memcmp(file.data() + at + 4, type, 4) == 0;
}

std::string bad(const char* why) {
    return std::string("bad PNG file (") + why + ")";
}

// The colour key's length of each colour type that has one.
std::size_t key_length(std::uint8_t color_type) {
    return color_type == grey ? 2 : 6;
}

void put_chunk(std::vector<std::uint8_t>& out, const char* type,
               std::span<const std::uint8_t> data) {
    put_big_endian_32(out, std::uint32_t(data.size()));
    const std::size_t typed = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    put_big_endian_32(out, crc32_of(std::span(out).subspan(typed)));
}

}  // namespace

PngTransparency mend_png_transparency(std::span<const std::uint8_t> file) {
    PngTransparency result;
    if (file.size() < signature_size + chunk_overhead) return result;
    if (!is_type(file, signature_size, "IHDR")) {
        result.error = bad("missing IHDR chunk");
        return result;
    }
    if (big_endian_32(file.data() + signature_size) != ihdr_size ||
        file.size() < signature_size + chunk_overhead + ihdr_size)
        return result;
    const std::uint8_t color_type = file[signature_size + 8 + color_type_at];

    Chunk plte, trns;
    std::size_t at = signature_size + chunk_overhead + ihdr_size;
    while (file.size() - at >= chunk_overhead) {
        const std::uint64_t length = big_endian_32(file.data() + at);
        if (length > file.size() - at - chunk_overhead) break;  // cut: the reader says so
        if (is_type(file, at, "IDAT") || is_type(file, at, "IEND")) break;
        const std::span<const std::uint8_t> typed = file.subspan(at + 4, 4 + std::size_t(length));
        const Chunk chunk{at, typed.subspan(4),
                          crc32_of(typed) == big_endian_32(typed.data() + typed.size()), true};
        if (is_type(file, at, "PLTE")) {
            if (plte.found) {
                result.error = bad("duplicate PLTE chunk");
                return result;
            }
            plte = chunk;
        } else if (is_type(file, at, "tRNS") && !trns.found) {
            trns = chunk;
        }
        at += chunk_overhead + std::size_t(length);
    }
    if (!trns.found || !trns.crc_ok) return result;

    std::span<const std::uint8_t> kept = trns.data;
    bool moved = false;
    switch (color_type) {
        case palette:
            if (!plte.found || !plte.crc_ok || trns.data.empty()) return result;
            kept = trns.data.first(std::min(trns.data.size(), plte.data.size() / 3));
            moved = trns.at < plte.at;
            if (kept.size() == trns.data.size() && !moved) return result;
            break;
        case grey:
        case rgb:
            if (trns.data.size() == key_length(color_type)) return result;
            result.warning = "tRNS chunk of " + std::to_string(trns.data.size()) +
                             " bytes passed over: the colour key of " +
                             (color_type == grey ? "a grey image has 2" : "an RGB image has 6");
            kept = {};
            break;
        case grey_alpha:
        case rgba:
            result.warning = "tRNS chunk passed over: the image has an alpha channel of its own";
            kept = {};
            break;
        default: return result;  // a colour type the reader refuses
    }

    // The file again, its tRNS left out, or put (cut to the palette) where it belongs.
    const std::size_t trns_end = trns.at + chunk_overhead + trns.data.size();
    const std::size_t plte_end = plte.at + chunk_overhead + plte.data.size();
    try {
        result.file.reserve(file.size());
        const auto copy = [&](std::size_t from, std::size_t to) {
            result.file.insert(result.file.end(), file.begin() + long(from),
                               file.begin() + long(to));
        };
        copy(0, trns.at);
        if (moved) {
            copy(trns_end, plte_end);
            put_chunk(result.file, "tRNS", kept);
            copy(plte_end, file.size());
        } else {
            if (!kept.empty()) put_chunk(result.file, "tRNS", kept);
            copy(trns_end, file.size());
        }
    } catch (const std::bad_alloc&) {
        result = {};
        result.error = "not enough memory";
    }
    return result;
}
