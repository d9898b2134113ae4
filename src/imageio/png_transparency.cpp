#include "imageio/png_transparency.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>

namespace {

constexpr std::size_t signature_size = 8;
constexpr std::size_t chunk_overhead = 12;  // length, type, CRC
constexpr std::size_t ihdr_size = 13;
constexpr std::size_t bit_depth_at = 8, color_type_at = 9;  // in IHDR's data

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
    const unsigned bit_depth = file[signature_size + 8 + bit_depth_at];

    // Every chunk after IHDR to IEND (or where the file is cut), and what becomes of it.
    struct Walked {
        Chunk chunk;
        bool dropped = false;
    };
    std::vector<Walked> chunks;
    std::size_t plte = 0, trns = 0;  // 1 + their index in `chunks`; 0 for none
    bool image_data = false;
    std::vector<std::string> warnings;
    std::size_t at = signature_size + chunk_overhead + ihdr_size;
    while (file.size() - at >= chunk_overhead) {
        const std::uint64_t length = big_endian_32(file.data() + at);
        if (length > file.size() - at - chunk_overhead) break;  // cut: the reader says so
        if (is_type(file, at, "IEND")) break;
        const std::span<const std::uint8_t> typed = file.subspan(at + 4, 4 + std::size_t(length));
        Walked w{{at, typed.subspan(4),
                  crc32_of(typed) == big_endian_32(typed.data() + typed.size()), true}};
        if (is_type(file, at, "IDAT")) {
            image_data = true;
        } else if (is_type(file, at, "PLTE")) {
            if (plte != 0) {
                result.error = bad("duplicate PLTE chunk");
                return result;
            }
            // A suggested palette after an RGB image's data, or any in a grey image, says nothing
            // of the pixels (libpng ignores the one in a grey image).
            const bool grey_image = color_type == grey || color_type == grey_alpha;
            if (grey_image || (image_data && color_type != palette))
                w.dropped = true;
            else
                plte = chunks.size() + 1;
        } else if (is_type(file, at, "tRNS")) {
            if (color_type == palette && length == 0 && !image_data) {
                w.dropped = true;  // no entry: it says nothing, and a later tRNS is the one
            } else if (image_data) {
                w.dropped = true;
                warnings.push_back("tRNS chunk after the image data passed over");
            } else if (trns != 0) {
                w.dropped = true;
                warnings.push_back("second tRNS chunk passed over");
            } else {
                trns = chunks.size() + 1;
            }
        }
        chunks.push_back(w);
        at += chunk_overhead + std::size_t(length);
    }

    // The first tRNS, kept as it is, cut to the palette, moved after PLTE, or passed over.
    std::span<const std::uint8_t> kept;
    std::vector<std::uint8_t> masked_key;
    bool mended = false, moved = false;
    if (trns != 0 && chunks[trns - 1].chunk.crc_ok) {
        const Chunk& t = chunks[trns - 1].chunk;
        switch (color_type) {
            case palette:
                if (plte == 0 || !chunks[plte - 1].chunk.crc_ok || t.data.empty()) break;
                kept =
                    t.data.first(std::min(t.data.size(), chunks[plte - 1].chunk.data.size() / 3));
                moved = trns < plte;
                mended = moved || kept.size() != t.data.size();
                break;
            case grey:
            case rgb: {
                if (t.data.size() != key_length(color_type)) {
                    warnings.push_back(
                        "tRNS chunk of " + std::to_string(t.data.size()) +
                        (t.data.size() == 1 ? " byte" : " bytes") +
                        " passed over: the colour key of " +
                        (color_type == grey ? "a grey image has 2" : "an RGB image has 6"));
                    mended = true;
                    break;
                }
                // A key above the samples' bits: its low bits are the key, as libpng and Pillow
                // take it.
                if (bit_depth >= 16 || bit_depth == 0) break;
                const std::uint32_t most = (1u << bit_depth) - 1;
                bool out_of_range = false;
                for (std::size_t i = 0; i + 1 < t.data.size(); i += 2) {
                    const std::uint32_t v = std::uint32_t{t.data[i]} << 8 | t.data[i + 1];
                    out_of_range = out_of_range || v > most;
                    masked_key.push_back(0);
                    masked_key.push_back(std::uint8_t(v & most));
                }
                if (!out_of_range) {
                    masked_key.clear();
                    break;
                }
                kept = masked_key;
                mended = true;
                warnings.push_back("tRNS colour key beyond " + std::to_string(bit_depth) +
                                   "-bit samples: its low bits taken");
                break;
            }
            case grey_alpha:
            case rgba:
                warnings.push_back(
                    "tRNS chunk passed over: the image has an alpha channel of its own");
                mended = true;
                break;
            default: break;  // a colour type the reader refuses
        }
    }
    for (const std::string& w : warnings)
        result.warning += (result.warning.empty() ? "" : "; ") + w;
    bool changed = mended;
    for (const Walked& w : chunks)
        changed = changed || w.dropped;
    if (!changed) return result;

    // The file again, without what is dropped, its tRNS (cut to the palette) where it belongs.
    try {
        result.file.reserve(file.size());
        const auto copy = [&](std::size_t from, std::size_t to) {
            result.file.insert(result.file.end(), file.begin() + long(from),
                               file.begin() + long(to));
        };
        copy(0, signature_size + chunk_overhead + ihdr_size);
        for (std::size_t i = 0; i < chunks.size(); ++i) {
            const Chunk& c = chunks[i].chunk;
            const bool is_trns = i + 1 == trns;
            if (!chunks[i].dropped && !(is_trns && mended))
                copy(c.at, c.at + chunk_overhead + c.data.size());
            if (is_trns && mended && !moved && !kept.empty()) put_chunk(result.file, "tRNS", kept);
            if (i + 1 == plte && moved) put_chunk(result.file, "tRNS", kept);
        }
        copy(at, file.size());
    } catch (const std::bad_alloc&) {
        result = {};
        result.error = "not enough memory";
    }
    return result;
}
