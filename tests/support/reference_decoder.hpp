#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// Slow decoders written straight from the code tables, one byte at a time, as the oracle for the
// fast ones. They make the same choices for damaged streams: a code whose bytes run past the end
// of the stream, or that copies a pixel (byte) not yet written, stops decoding before anything
// of it is written, with the read position on its code byte.
std::size_t reference_color_plane(std::span<const std::uint8_t> stream,
                                  std::span<std::uint8_t> plane, std::uint32_t width);
void reference_alpha_plane(std::span<const std::uint8_t> stream, std::span<std::uint8_t> alpha);

// A whole image as the reference decoders give it: `width` x `height` pixels (blue, green, red,
// alpha), rows top to bottom, the alpha plane of a 32-bit image in byte 3, and 0, 0, 0, 0
// wherever no code reaches. `payload` is everything after the header.
std::vector<std::uint8_t> reference_image(std::span<const std::uint8_t> payload,
                                          std::uint32_t width, std::uint32_t height,
                                          bool with_alpha);
