/*
 * Implements the PNG writer's deflate operations as thin calls into libdeflate. The compressor is
 * allocated once for its level and keeps its working memory, so one PngDeflater serves many
 * buffers in turn, but not two threads at once.
 */
#include <libdeflate.h>

#include <new>

#include "imageio/png_deflate.hpp"

struct PngDeflater {
    libdeflate_compressor* compressor;
};

PngDeflater* png_deflater_new(int level) {
    libdeflate_compressor* compressor = libdeflate_alloc_compressor(level);
    if (compressor == nullptr) return nullptr;
    return new (std::nothrow) PngDeflater{compressor};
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

std::uint32_t png_crc32(std::uint32_t crc, const std::uint8_t* data, std::size_t size) {
    return libdeflate_crc32(crc, data, size);
}
