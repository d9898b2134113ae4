#pragma once

#include <cstddef>
#include <cstdint>

// A text written as snprintf writes it: as much as fits in the caller's `size` bytes with its
// NUL, while the length counts the whole text. Written by hand: the WebAssembly build links no
// C library.
struct TextOut {
    char* text;
    std::size_t size;
    std::size_t length;
};

inline void put_char(TextOut& out, char c) {
    if (out.length + 1 < out.size) out.text[out.length] = c;
    ++out.length;
}

inline void put_text(TextOut& out, const char* part) {
    for (; *part != '\0'; ++part)
        put_char(out, *part);
}

inline void put_number(TextOut& out, std::uint64_t value) {
    char digits[20];
    std::size_t count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (count != 0)
        put_char(out, digits[--count]);
}

// Ends the text with its NUL where there is room and gives its whole length.
inline std::size_t finish_text(TextOut& out) {
    if (out.size != 0) out.text[out.length < out.size ? out.length : out.size - 1] = '\0';
    return out.length;
}
