#pragma once

#include <cstddef>
#include <cstdint>

// The three operations the PNG writer needs from a deflate library: a zlib stream of a buffer
// at a level, the room that stream may need, and CRC-32. Two backends implement them
// (png_deflate_libdeflate.cpp, png_deflate_zlib.cpp); CMake builds one, libdeflate wherever it
// is found, since it is two to four times as fast at about the same size (see the README).
struct PngDeflater;

// A compressor at `level`, 1 fastest to 12 smallest (zlib, whose range is 1 to 9, takes 10 to 12
// as 9); null when memory runs out.
PngDeflater* png_deflater_new(int level);
void png_deflater_free(PngDeflater* deflater);

// Makes png_deflate give up (giving 0) once `stop` says so, asked between pieces of the input
// where the backend compresses in pieces: zlib's does, every megabyte, so that an interrupt
// stops a level-9 deflate of a large image within milliseconds. libdeflate compresses a buffer
// in one call, which no one can stop or continue: its backend never asks (elgtool's run ends
// without waiting for such a call, see run_batch.cpp).
void png_deflater_stop_when(PngDeflater* deflater, bool (*stop)());

// The most bytes a zlib stream of `size` bytes takes.
std::size_t png_deflate_bound(PngDeflater* deflater, std::size_t size);

// The zlib stream of `in` in `out` (of at least the bound's room); gives its size, 0 on failure.
std::size_t png_deflate(PngDeflater* deflater, const std::uint8_t* in, std::size_t in_size,
                        std::uint8_t* out, std::size_t out_room);

// Deflating in pieces, so that the pieces of one stream go on several threads: the raw deflate
// of `in` at `out` (of at least the piece bound's room), ended on a byte boundary by an empty
// stored block, or, `last`, by a final block. Every piece starts with an empty history, so the
// bytes depend on the pieces alone, never on the threads. The zlib header, these pieces in
// order and the Adler-32 of their inputs are one zlib stream. Gives the piece's size, 0 on
// failure. A piece bound of 0 says that the backend deflates in one stream only (zlib's).
std::size_t png_deflate_piece_bound(PngDeflater* deflater, std::size_t size);
std::size_t png_deflate_piece(PngDeflater* deflater, const std::uint8_t* in, std::size_t in_size,
                              bool last, std::uint8_t* out, std::size_t out_room);
// The two bytes that open the zlib stream of the pieces, and a deflater of the same level for
// another thread (null when memory runs out).
void png_zlib_header(PngDeflater* deflater, std::uint8_t (&header)[2]);
int png_deflater_level(PngDeflater* deflater);

// The Adler-32 of `size` bytes, continuing `adler` (1 to start).
std::uint32_t png_adler32(std::uint32_t adler, const std::uint8_t* data, std::size_t size);

// The CRC-32 of `size` bytes, continuing `crc` (0 to start).
std::uint32_t png_crc32(std::uint32_t crc, const std::uint8_t* data, std::size_t size);
