#include <zlib.h>

#include <algorithm>
#include <new>

#include "imageio/png_deflate.hpp"

namespace {

constexpr int zlib_smallest_level = 9;
constexpr int zlib_window_bits = 15;
constexpr int zlib_memory_level = 8;
// zlib counts sizes in uInt; larger buffers pass through in pieces of this size.
constexpr std::size_t largest_piece = std::size_t{1} << 30;
// The input given to each deflate call, between which `stop` is asked: a few milliseconds at
// level 9. Feeding it in pieces changes no byte of the stream.
constexpr std::size_t input_piece = std::size_t{1} << 20;

}  // namespace

// The stream is made once and reset for each image, which saves its 256 KiB of tables.
struct PngDeflater {
    z_stream stream;
    bool (*stop)();
    int level;
};

PngDeflater* png_deflater_new(int level) {
    auto* deflater = new (std::nothrow) PngDeflater{};
    if (deflater == nullptr) return nullptr;
    deflater->level = level;
    if (deflateInit2(&deflater->stream, std::min(level, zlib_smallest_level), Z_DEFLATED,
                     zlib_window_bits, zlib_memory_level, Z_DEFAULT_STRATEGY) != Z_OK) {
        delete deflater;
        return nullptr;
    }
    return deflater;
}

void png_deflater_free(PngDeflater* deflater) {
    if (deflater == nullptr) return;
    deflateEnd(&deflater->stream);
    delete deflater;
}

void png_deflater_stop_when(PngDeflater* deflater, bool (*stop)()) {
    deflater->stop = stop;
}

std::size_t png_deflate_bound(PngDeflater* deflater, std::size_t size) {
    // deflateBound's own figure, for each piece, and the stream's header and trailer once more.
    const std::size_t pieces = size / largest_piece + 1;
    return pieces * deflateBound(&deflater->stream, uLong(std::min(size, largest_piece))) + 16;
}

std::size_t png_deflate(PngDeflater* deflater, const std::uint8_t* in, std::size_t in_size,
                        std::uint8_t* out, std::size_t out_room) {
    z_stream& s = deflater->stream;
    if (deflateReset(&s) != Z_OK) return 0;
    std::size_t in_left = in_size, out_left = out_room;
    s.next_in = const_cast<Bytef*>(in);
    s.next_out = out;
    for (;;) {
        if (deflater->stop != nullptr && deflater->stop()) return 0;
        const std::size_t in_piece = std::min(in_left, input_piece);
        const std::size_t out_piece = std::min(out_left, largest_piece);
        s.avail_in = uInt(in_piece);
        s.avail_out = uInt(out_piece);
        const int result = deflate(&s, in_piece == in_left ? Z_FINISH : Z_NO_FLUSH);
        in_left -= in_piece - s.avail_in;
        out_left -= out_piece - s.avail_out;
        if (result == Z_STREAM_END) return out_room - out_left;
        if (result != Z_OK && result != Z_BUF_ERROR) return 0;
        if (out_left == 0) return 0;  // the bound was too small: cannot happen
    }
}

std::uint32_t png_crc32(std::uint32_t crc, const std::uint8_t* data, std::size_t size) {
    return std::uint32_t(crc32_z(crc, data, size));
}

// Large images are deflated here in one stream, as before: a piece bound of 0 says so.
std::size_t png_deflate_piece_bound(PngDeflater*, std::size_t) {
    return 0;
}

std::size_t png_deflate_piece(PngDeflater*, const std::uint8_t*, std::size_t, bool, std::uint8_t*,
                              std::size_t) {
    return 0;
}

void png_zlib_header(PngDeflater*, std::uint8_t (&header)[2]) {
    header[0] = 0x78;
    header[1] = 0x9C;
}

int png_deflater_level(PngDeflater* deflater) {
    return deflater->level;
}

std::uint32_t png_adler32(std::uint32_t adler, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const std::size_t piece = std::min(size, largest_piece);
        adler = std::uint32_t(::adler32(adler, data, uInt(piece)));
        data += piece, size -= piece;
    }
    return adler;
}
