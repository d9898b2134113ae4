#pragma once

#include <cstddef>
#include <cstdint>

#include "elg/code_form.hpp"

struct EncodeProgress;

// The encoder's output: a bounded byte buffer. A write that does not fit sets `full` and writes
// nothing more, so that a too-small buffer is found once, at the end, without a check at every
// code's caller.
struct EncodeOutput {
    std::uint8_t* data;
    std::size_t capacity;
    std::size_t size;
    bool full;
    EncodeProgress* progress;  // null: no callback; see encode_progress.hpp
};

inline bool has_room(EncodeOutput& out, std::size_t bytes) {
    if (out.full || out.capacity - out.size < bytes) {
        out.full = true;
        return false;
    }
    return true;
}

inline void put_byte(EncodeOutput& out, std::uint8_t b) {
    if (has_room(out, 1)) out.data[out.size++] = b;
}

inline void put_code(EncodeOutput& out, const CodeBytes& code) {
    if (!has_room(out, code.size)) return;
    for (std::uint8_t i = 0; i < code.size; ++i)
        out.data[out.size++] = code.b[i];
}
