/*
 * Writes any bytes as a JSON string in one pass: ASCII byte by byte, and from 0x80 up by whole
 * sequences that utf8_length accepts.
 */
#include "elgtool/commands/json_text.hpp"

#include <cstdint>
#include <cstdio>

namespace {

constexpr const char* replacement = "\xEF\xBF\xBD";

// The length of the valid UTF-8 sequence at `s[i]`, or 0.
std::size_t utf8_length(const std::string& s, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(s[k]); };
    const std::uint8_t b = byte(i);
    std::size_t n = 0;
    std::uint32_t low = 0;
    if (b >= 0xC2 && b <= 0xDF)
        n = 2, low = 0x80;
    else if (b >= 0xE0 && b <= 0xEF)
        n = 3, low = 0x800;
    else if (b >= 0xF0 && b <= 0xF4)
        n = 4, low = 0x10000;
    else
        return 0;
    if (i + n > s.size()) return 0;
    // Keeps the lead byte's payload bits: n = 2 gives the mask 0x1F, n = 4 gives 0x07.
    std::uint32_t code = b & (0x7F >> n);
    for (std::size_t k = 1; k < n; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        code = code << 6 | (byte(i + k) & 0x3F);
    }
    // `low` refuses overlong forms: E0 80 80 decodes to 0, below 0x800. Surrogates are not valid
    // in UTF-8 either.
    if (code < low || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return n;
}

}  // namespace

std::string json_string(const std::string& text) {
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<std::uint8_t>(text[i]);
        if (c >= 0x80) {
            const std::size_t n = utf8_length(text, i);
            out += n == 0 ? std::string(replacement) : text.substr(i, n);
            // A bad byte is skipped alone, so what follows survives: E2 41 becomes U+FFFD and "A".
            i += n == 0 ? 1 : n;
            continue;
        }
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20) {
            // Six characters and the terminating null fit.
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += char(c);
        }
        ++i;
    }
    return out + "\"";
}
