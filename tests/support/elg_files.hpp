#pragma once

#include <cstdint>

#include "support/bytes.hpp"

inline Bytes le16(std::uint32_t v) {
    return {std::uint8_t(v), std::uint8_t(v >> 8)};
}
inline Bytes le32(std::uint32_t v) {
    return {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)};
}

// The three header forms; the first three bytes are never looked at.
inline Bytes short_header(std::uint8_t depth, std::uint32_t width, std::uint32_t height) {
    return concat({{'E', 'L', 'G', depth}, le16(width), le16(height)});
}
inline Bytes form1_header(std::uint8_t depth, std::uint32_t width, std::uint32_t height,
                          std::uint32_t aux1 = 0, std::uint32_t aux2 = 0) {
    return concat({{'E', 'L', 'G', 1, depth}, le16(aux1), le16(aux2), le16(width), le16(height)});
}
inline Bytes form2_header(std::uint8_t depth, std::uint32_t width, std::uint32_t height,
                          std::uint32_t aux1 = 0, std::uint32_t aux2 = 0) {
    return concat({{'E', 'L', 'G', 2, depth}, le16(width), le16(height), le16(aux1), le16(aux2)});
}
inline Bytes chunk(std::uint8_t id, const Bytes& body) {
    return concat({{id}, le32(std::uint32_t(body.size() + 4)), body});
}

// The code bytes that open a literal run of `count` (1 to 8224) pixels or bytes: the framing is
// the same in both streams.
inline Bytes literal_run_code(std::size_t count) {
    if (count <= 32) return {std::uint8_t(count - 1)};
    return {std::uint8_t(0x20 | ((count - 33) >> 8)), std::uint8_t(count - 33)};
}
