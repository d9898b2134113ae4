// The PNG reader on stb_image, for builds without libspng (Windows: Debian has no MinGW-w64
// build of it). stb_image checks no CRC and no chunk order, and gives an index past the palette
// whatever its stack held: the file's chunks are walked and checked here first, as libspng
// checks them and with its words, and stb_image is handed a clean stream of the chunks it needs
// (the palette filled to 256 entries of opaque black). The pixels are libspng's to the byte.
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "imageio/png_transparency.hpp"
#include "imageio/read_png.hpp"
#include "imageio/read_png_checks.hpp"

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#include <stb_image.h>

namespace {

constexpr std::uint64_t largest_chunk = std::uint64_t{1} << 24;  // as the libspng reader's limit
constexpr std::uint64_t largest_length = 0x7FFFFFFF;
// stb_image takes its input's size as an int and refuses more than 2^30 samples an image.
constexpr std::uint64_t largest_stream = std::uint64_t{1} << 30;

constexpr std::uint8_t png_signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

std::uint32_t big_endian_32(const std::uint8_t* b) {
    return std::uint32_t(b[0]) << 24 | std::uint32_t(b[1]) << 16 | std::uint32_t(b[2]) << 8 | b[3];
}

bool is_type(const std::uint8_t* type, const char* name) {
    return std::memcmp(type, name, 4) == 0;
}

std::string bad(const char* why) {
    return std::string("bad PNG file (") + why + ")";
}

struct Ihdr {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint8_t bit_depth = 0;
    std::uint8_t color_type = 0;
    std::uint8_t interlace = 0;
};

// libspng's rules for the header, with its words.
std::string check_ihdr(const Ihdr& h, const std::uint8_t* data) {
    if (h.width == 0 || h.width > largest_length) return bad("invalid image width");
    if (h.height == 0 || h.height > largest_length) return bad("invalid image height");
    const unsigned d = h.bit_depth;
    bool depth_known = d == 1 || d == 2 || d == 4 || d == 8 || d == 16;
    if (!depth_known) return bad("invalid bit depth");
    switch (h.color_type) {
        case 0: break;
        case 3: depth_known = d != 16; break;
        case 2:
        case 4:
        case 6: depth_known = d >= 8; break;
        default: return bad("invalid color type");
    }
    if (!depth_known) return bad("invalid bit depth");
    if (data[10] != 0) return bad("invalid compression method");
    if (data[11] != 0) return bad("invalid filter method");
    if (h.interlace > 1) return bad("invalid interlace method");
    return "";
}

// What stb_image is given: the chunks it needs, each as one piece.
struct Chunks {
    std::span<const std::uint8_t> ihdr;
    std::span<const std::uint8_t> plte;
    std::span<const std::uint8_t> trns;
    std::vector<std::span<const std::uint8_t>> idat;
    std::uint64_t idat_bytes = 0;
};

// The header chunk, at the start of the file: its data, where the next chunk starts, and
// whether its CRC holds; "" when it is whole.
struct Chunk {
    const std::uint8_t* type = nullptr;
    std::span<const std::uint8_t> data;
    std::size_t next = 0;
    bool crc_ok = false;
};

std::string read_chunk(std::span<const std::uint8_t> file, std::size_t at, Chunk& chunk) {
    if (file.size() - at < 8) return "truncated PNG file";
    const std::uint64_t length = big_endian_32(file.data() + at);
    if (length > largest_length) return bad("invalid chunk length");
    chunk.type = file.data() + at + 4;
    if (file.size() - at - 8 < length) return "truncated PNG file";
    chunk.data = file.subspan(at + 8, std::size_t(length));
    chunk.next = at + 12 + std::size_t(length);
    // A CRC that the file does not hold is missed later, as truncation, as libspng misses it.
    if (file.size() - at - 8 - length < 4) {
        chunk.crc_ok = true;
        return "";
    }
    const auto computed =
        std::uint32_t(crc32(crc32(0, chunk.type, 4), chunk.data.data(), uInt(chunk.data.size())));
    chunk.crc_ok = computed == big_endian_32(chunk.data.data() + length);
    return "";
}

bool critical(const std::uint8_t* type) {
    return (type[0] & 0x20) == 0;
}

// The chunks after the header, to IEND, checked as libspng checks them and in its order: where
// a chunk stands is judged from its type before its data are read; then its CRC (an error in a
// critical chunk fails, a damaged ancillary one is passed over); then what it holds. PLTE and
// tRNS come before the image data, which is one run of IDAT chunks; unknown critical chunks fail.
std::string walk_chunks(std::span<const std::uint8_t> file, std::size_t at, const Ihdr& h,
                        Chunks& chunks) {
    bool data_ended = false;
    for (;;) {
        if (at > file.size() || file.size() - at < 8) return "truncated PNG file";
        const std::uint64_t length = big_endian_32(file.data() + at);
        if (length > largest_length) return bad("invalid chunk length");
        const std::uint8_t* type = file.data() + at + 4;
        const bool idat = is_type(type, "IDAT");
        if (!chunks.idat.empty() && !idat) data_ended = true;
        if (idat) {
            if (h.color_type == 3 && chunks.plte.empty())
                return bad("missing PLTE for indexed image");
            if (data_ended) return bad("invalid chunk position");
        } else if (is_type(type, "IEND")) {
            if (length != 0) return bad("invalid chunk length");
            if (chunks.idat.empty()) return bad("invalid chunk position");
            // libspng reads no further than IEND's type: a file that ends without its CRC is whole.
            if (file.size() - at - 8 >= 4 &&
                big_endian_32(type + 4) != std::uint32_t(crc32(0, type, 4)))
                return "PNG CRC error";
            return "";
        } else if (is_type(type, "IHDR")) {
            return bad("invalid chunk position");
        } else if (is_type(type, "PLTE")) {
            if (!chunks.idat.empty() || !chunks.trns.empty()) return bad("invalid chunk position");
            if (!chunks.plte.empty()) return bad("duplicate PLTE chunk");
            if (h.color_type == 0 || h.color_type == 4) return bad("invalid chunk position");
        } else if (critical(type)) {
            return bad("unknown critical chunk");
        }

        if (file.size() - at - 8 < length + 4) return "truncated PNG file";
        // An ancillary chunk's place is judged once it is whole.
        if (is_type(type, "tRNS")) {
            if (!chunks.idat.empty()) return bad("invalid chunk position");
            if (!chunks.trns.empty()) return bad("duplicate tRNS chunk");
            if (h.color_type == 4 || h.color_type == 6)
                return bad("tRNS chunk with incompatible color type");
            if (h.color_type == 3 && chunks.plte.empty())
                return bad("missing palette (PLTE) for tRNS chunk");
        }
        const std::span<const std::uint8_t> data = file.subspan(at + 8, std::size_t(length));
        at += 12 + std::size_t(length);
        const auto computed =
            std::uint32_t(crc32(crc32(0, type, 4), data.data(), uInt(data.size())));
        if (computed != big_endian_32(data.data() + data.size())) {
            if (critical(type)) return "PNG CRC error";
            continue;
        }
        if (idat) {
            chunks.idat.push_back(data);
            chunks.idat_bytes += data.size();
        } else if (is_type(type, "PLTE")) {
            const std::size_t entries = data.size() / 3;
            if (data.size() % 3 != 0 || entries == 0 || entries > 256 ||
                (h.color_type == 3 && entries > (std::size_t{1} << h.bit_depth)))
                return bad("invalid chunk length");
            chunks.plte = data;
        } else if (data.size() > largest_chunk) {
            return "PNG metadata beyond the limit of 16 MiB a chunk";
        } else if (is_type(type, "tRNS")) {
            if (h.color_type == 3 ? data.empty() || data.size() > chunks.plte.size() / 3
                                  : data.size() != (h.color_type == 0 ? 2u : 6u))
                return bad("invalid chunk length");
            chunks.trns = data;
        }
    }
}

void put_chunk(std::vector<std::uint8_t>& out, const char* type,
               std::span<const std::uint8_t> data) {
    const auto length = std::uint32_t(data.size());
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(std::uint8_t(length >> shift));
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    out.insert(out.end(), 4, 0);  // stb_image reads no CRC
}

// A key of a grey or RGB image that no sample can equal (above the bit depth) makes every pixel
// opaque, as in libspng; stb_image would take its low byte, so it is left out.
bool key_can_match(std::span<const std::uint8_t> trns, const Ihdr& h) {
    const std::uint32_t most = h.bit_depth == 16 ? 0xFFFF : (1u << h.bit_depth) - 1;
    for (std::size_t i = 0; i + 1 < trns.size(); i += 2)
        if ((std::uint32_t(trns[i]) << 8 | trns[i + 1]) > most) return false;
    return true;
}

// What stb_image is given: the chunks it needs, and the rows' data already inflated by zlib,
// as one IDAT of stored deflate blocks, so that stb_image inflates no more than the rows.
std::vector<std::uint8_t> stream_for_stb(const Chunks& chunks, const Ihdr& h,
                                         std::span<const std::uint8_t> rows) {
    constexpr std::size_t most_stored = 65535;  // bytes of one stored block
    std::vector<std::uint8_t> out(png_signature, png_signature + sizeof png_signature);
    out.reserve(rows.size() + rows.size() / most_stored * 5 + 2048);
    put_chunk(out, "IHDR", chunks.ihdr);
    if (h.color_type == 3) {
        std::uint8_t palette[256 * 3] = {};  // entries past the file's are black
        std::copy(chunks.plte.begin(), chunks.plte.end(), palette);
        put_chunk(out, "PLTE", palette);
    }
    if (!chunks.trns.empty() && (h.color_type == 3 || key_can_match(chunks.trns, h)))
        put_chunk(out, "tRNS", chunks.trns);
    const std::size_t length_at = out.size();
    put_chunk(out, "IDAT", {});
    out.resize(out.size() - 4);
    out.insert(out.end(), {0x78, 0x01});  // a zlib header: deflate, a 32 KiB window
    for (std::size_t at = 0;;) {
        const std::size_t n = std::min(most_stored, rows.size() - at);
        const bool last = at + n == rows.size();
        out.insert(out.end(), {std::uint8_t(last ? 1 : 0), std::uint8_t(n), std::uint8_t(n >> 8),
                               std::uint8_t(~n), std::uint8_t(~n >> 8)});
        out.insert(out.end(), rows.begin() + long(at), rows.begin() + long(at + n));
        at += n;
        if (last) break;
    }
    const auto adler =
        std::uint32_t(adler32(adler32(0, nullptr, 0), rows.data(), uInt(rows.size())));
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(std::uint8_t(adler >> shift));
    const auto length = std::uint32_t(out.size() - length_at - 8);
    for (int i = 0; i < 4; ++i)
        out[length_at + std::size_t(i)] = std::uint8_t(length >> (24 - 8 * i));
    out.insert(out.end(), 4, 0);
    put_chunk(out, "IEND", {});
    return out;
}

// The rows' bytes of the image data, inflated by zlib, as libspng inflates them: into the rows,
// zlib going on through what needs no room past them (a block's end, the stream's checksum), so
// that an error there fails and a stream cut after the rows is whole enough; what follows is not
// inflated. "" when the rows are whole, else why not, in libspng's words.
std::string inflate_rows(const Chunks& chunks, std::vector<std::uint8_t>& rows) {
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return "not enough memory";
    z.next_out = rows.data();
    z.avail_out = uInt(rows.size());
    int status = Z_OK;
    for (std::size_t piece = 0;;) {
        if (z.avail_in == 0) {
            if (piece == chunks.idat.size()) break;  // cut: no end of the stream
            z.next_in = const_cast<Bytef*>(chunks.idat[piece].data());
            z.avail_in = uInt(chunks.idat[piece].size());
            ++piece;
        }
        status = inflate(&z, Z_NO_FLUSH);
        if (status == Z_BUF_ERROR) status = Z_OK;  // no progress: more input, or room, is needed
        if (status != Z_OK) break;                 // the stream's end, or an error
        if (z.avail_out == 0 && z.avail_in != 0) break;  // the rest needs room past the rows
    }
    const bool full = z.avail_out == 0;
    inflateEnd(&z);
    if (status == Z_MEM_ERROR) return "not enough memory";
    if (status != Z_OK && status != Z_STREAM_END) return bad("IDAT stream error");
    return full ? "" : bad("IDAT stream too short");
}

// The bytes of the inflated image data that the rows need: a filter byte and the packed samples
// of each row of each pass.
std::uint64_t inflated_size(const Ihdr& h) {
    static constexpr std::uint32_t passes[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8},
                                                   {2, 0, 4, 4}, {0, 2, 2, 4}, {1, 0, 2, 2},
                                                   {0, 1, 1, 2}};
    static constexpr std::uint32_t whole[1][4] = {{0, 0, 1, 1}};
    const std::uint64_t bits = std::uint64_t{png_channels_of(h.color_type)} * h.bit_depth;
    std::uint64_t size = 0;
    const auto add = [&](const std::uint32_t(&p)[4]) {
        if (h.width <= p[0] || h.height <= p[1]) return;
        const std::uint64_t columns = (h.width - p[0] + p[2] - 1) / p[2];
        const std::uint64_t rows = (h.height - p[1] + p[3] - 1) / p[3];
        size += rows * (1 + (columns * bits + 7) / 8);
    };
    if (h.interlace != 0) {
        for (const auto& p : passes)
            add(p);
    } else {
        add(whole[0]);
    }
    return size;
}

// libspng's words for what stb_image found wrong in the image data.
std::string stb_reason(const char* why) {
    const std::string w = why ? why : "";
    if (w == "outofmem") return "not enough memory";
    if (w == "not enough pixels") return bad("IDAT stream too short");
    if (w == "invalid filter") return bad("invalid scanline filter");
    return bad("IDAT stream error");
}

}  // namespace

ReadResult read_png(std::span<const std::uint8_t> file, const ReadLimits& limits) {
    ReadResult result;
    if (file.size() < sizeof png_signature ||
        !std::equal(png_signature, png_signature + sizeof png_signature, file.begin())) {
        result.error = "not a PNG file";
        return result;
    }
    // tRNS and the chunk rules on which the readers would differ, mended or refused first.
    const PngTransparency mended = mend_png_transparency(file);
    if (!mended.error.empty()) {
        result.error = mended.error;
        return result;
    }
    if (!mended.file.empty()) file = mended.file;
    Chunk first;
    if (std::string why = read_chunk(file, sizeof png_signature, first); !why.empty()) {
        result.error = std::move(why);
        return result;
    }
    if (!is_type(first.type, "IHDR")) {
        result.error = bad("missing IHDR chunk");
        return result;
    }
    if (first.data.size() != 13) {
        result.error = bad("invalid IHDR chunk size");
        return result;
    }
    const std::uint8_t* d = first.data.data();
    const Ihdr h{big_endian_32(d), big_endian_32(d + 4), d[8], d[9], d[12]};
    std::string why = check_ihdr(h, d);
    if (why.empty() && !first.crc_ok) why = "PNG CRC error";
    if (why.empty()) why = check_image_size(h.width, h.height, limits);
    if (!why.empty()) {
        result.error = std::move(why);
        return result;
    }
    // A few bytes that claim a huge image are refused before its buffer is allocated.
    const PngShape shape{h.width, h.height, png_channels_of(h.color_type), h.bit_depth,
                         h.interlace != 0};
    if (std::string short_data = png_data_too_short(file, shape); !short_data.empty()) {
        result.error = std::move(short_data);
        return result;
    }
    Chunks chunks;
    chunks.ihdr = first.data;
    if (std::string walk = walk_chunks(file, first.next, h, chunks); !walk.empty()) {
        result.error = std::move(walk);
        return result;
    }
    const std::uint64_t samples = std::uint64_t{h.width} * h.height * 4;
    if (chunks.idat_bytes > largest_stream || samples > largest_stream) {
        result.error = "image too large (" + std::to_string(h.width) + " x " +
                       std::to_string(h.height) + ", more than the " +
                       std::to_string(largest_stream >> 22) + " Mi pixels this build reads)";
        return result;
    }

    std::vector<std::uint8_t> stream;
    try {
        std::vector<std::uint8_t> rows(std::size_t(inflated_size(h)));
        if (std::string why = inflate_rows(chunks, rows); !why.empty()) {
            result.error = std::move(why);
            return result;
        }
        stream = stream_for_stb(chunks, h, rows);
    } catch (const std::bad_alloc&) {
        result.error = "not enough memory";
        return result;
    }
    int width = 0, height = 0, channels = 0;
    stbi__g_failure_reason = nullptr;  // some of its failures name no reason
    stbi_uc* pixels =
        stbi_load_from_memory(stream.data(), int(stream.size()), &width, &height, &channels, 4);
    if (!pixels) {
        result.error = stb_reason(stbi_failure_reason());
        return result;
    }
    stream = {};  // the image's copy below needs its memory more
    try {
        result.image.rgba.assign(pixels, pixels + samples);
    } catch (const std::bad_alloc&) {
        stbi_image_free(pixels);
        result = {};
        result.error = "not enough memory";
        return result;
    }
    stbi_image_free(pixels);
    result.image.width = h.width;
    result.image.height = h.height;
    result.image.has_alpha = h.color_type == 4 || h.color_type == 6 || !chunks.trns.empty();
    result.warning = mended.warning;
    return result;
}
