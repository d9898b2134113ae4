#include <libdeflate.h>

#include <cstring>
#include <new>

#include "imageio/deflate_last_block.hpp"
#include "imageio/png_deflate.hpp"

struct PngDeflater {
    libdeflate_compressor* compressor;
    int level;
};

namespace {
// The empty stored block after a piece: its LEN and NLEN after the header bits and padding.
constexpr std::uint8_t empty_stored[] = {0x00, 0x00, 0xFF, 0xFF};
constexpr std::size_t stored_header_bits = 3;
}  // namespace

PngDeflater* png_deflater_new(int level) {
    libdeflate_compressor* compressor = libdeflate_alloc_compressor(level);
    if (compressor == nullptr) return nullptr;
    PngDeflater* deflater = new (std::nothrow) PngDeflater{compressor, level};
    if (deflater == nullptr) libdeflate_free_compressor(compressor);
    return deflater;
}

void png_deflater_free(PngDeflater* deflater) {
    if (deflater == nullptr) return;
    libdeflate_free_compressor(deflater->compressor);
    delete deflater;
}

void png_deflater_stop_when(PngDeflater*, bool (*)()) {}

std::size_t png_deflate_bound(PngDeflater* deflater, std::size_t size) {
    return libdeflate_zlib_compress_bound(deflater->compressor, size);
}

std::size_t png_deflate(PngDeflater* deflater, const std::uint8_t* in, std::size_t in_size,
                        std::uint8_t* out, std::size_t out_room) {
    // libdeflate gives 0 when the stream does not fit in out_room, which is also this interface's
    // sign of failure.
    return libdeflate_zlib_compress(deflater->compressor, in, in_size, out, out_room);
}

std::size_t png_deflate_piece_bound(PngDeflater* deflater, std::size_t size) {
    return libdeflate_deflate_compress_bound(deflater->compressor, size) + 1 + sizeof empty_stored;
}

// libdeflate ends every stream with a final block: the piece's is found and made not final, and
// the empty stored block goes from the bit after its end, as a sync flush would end it.
std::size_t png_deflate_piece(PngDeflater* deflater, const std::uint8_t* in, std::size_t in_size,
                              bool last, std::uint8_t* out, std::size_t out_room) {
    const std::size_t spare = 1 + sizeof empty_stored;
    if (out_room < spare) return 0;
    const std::size_t size =
        libdeflate_deflate_compress(deflater->compressor, in, in_size, out, out_room - spare);
    if (size == 0 || last) return size;
    DeflateEnd end;
    if (!find_last_deflate_block({out, size}, end)) return 0;
    out[end.last_block_bit / 8] &= std::uint8_t(~(1u << (end.last_block_bit % 8)));
    const std::size_t at = (end.end_bit + stored_header_bits + 7) / 8;  // after the padding
    if (end.end_bit % 8 != 0) out[end.end_bit / 8] &= std::uint8_t((1u << (end.end_bit % 8)) - 1);
    for (std::size_t i = (end.end_bit + 7) / 8; i < at; ++i)
        out[i] = 0;
    std::memcpy(out + at, empty_stored, sizeof empty_stored);
    return at + sizeof empty_stored;
}

// As libdeflate writes it: deflate with a 32 KiB window, its level's hint, the check bits.
void png_zlib_header(PngDeflater* deflater, std::uint8_t (&header)[2]) {
    const int level = deflater->level;
    const unsigned hint = level < 2 ? 0 : level < 6 ? 1 : level < 8 ? 2 : 3;
    unsigned h = 0x7800 | hint << 6;
    h |= 31 - h % 31;
    header[0] = std::uint8_t(h >> 8);
    header[1] = std::uint8_t(h);
}

int png_deflater_level(PngDeflater* deflater) {
    return deflater->level;
}

std::uint32_t png_adler32(std::uint32_t adler, const std::uint8_t* data, std::size_t size) {
    return libdeflate_adler32(adler, data, size);
}

std::uint32_t png_crc32(std::uint32_t crc, const std::uint8_t* data, std::size_t size) {
    return libdeflate_crc32(crc, data, size);
}
