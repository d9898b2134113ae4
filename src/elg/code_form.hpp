#pragma once

#include <cstddef>
#include <cstdint>

// One row of a plane's code table, as doc/format.md tells it: the code bytes of the form, what
// its count copies, and how its count and its distance are made of the code byte's low bits,
// the operand bytes that follow it and a base. The decoders, their fast tables and the encoder
// all read the tables (color_codes.hpp, alpha_codes.hpp) through the functions below.

enum class CodeSource {
    stream,  // literal run: the stored values follow the operands, one for each of count
    stored,  // repeat: one stored value follows the operands
    back,    // back-reference: the value `distance` before, pixels or bytes
    rows,    // row reference: the pixel `distance` rows up, `shift` columns across
};

// A count or a distance: (the code byte's low bits, where `high`) * 256^bytes + the `bytes`
// operand bytes from position `at` (1 for the byte after the code byte), most significant
// first, + `base`.
struct CodeValue {
    std::uint32_t base;
    std::uint8_t at;
    std::uint8_t bytes;
    bool high;
};

// The low bits plus a base: n + base.
constexpr CodeValue low_plus(std::uint32_t base) {
    return {base, 0, 0, true};
}
// The low bits over operand bytes from `at`: h * 256^bytes + operands + base.
constexpr CodeValue high_over(std::uint8_t at, std::uint8_t bytes, std::uint32_t base) {
    return {base, at, bytes, true};
}
// An operand byte alone: operand + base.
constexpr CodeValue operand_plus(std::uint8_t at, std::uint32_t base) {
    return {base, at, 1, false};
}
// A fixed value.
constexpr CodeValue always(std::uint32_t value) {
    return {value, 0, 0, false};
}

struct CodeForm {
    const char* name;          // as doc/format.md names it
    std::uint8_t first, last;  // its code bytes; the low bits are code - first
    CodeSource source;
    CodeValue count;
    CodeValue distance = {};  // back: values back; rows: rows up; else unused
    std::int8_t shift = 0;    // rows: -1 a column left, +1 right
};

// Operand bytes after the code byte (a literal run's and a repeat's stored values not counted).
constexpr std::size_t operand_bytes(const CodeForm& f) {
    const auto end = [](const CodeValue& v) { return v.bytes == 0 ? 1 : v.at + v.bytes; };
    const std::size_t count_end = end(f.count), distance_end = end(f.distance);
    return (count_end > distance_end ? count_end : distance_end) - 1;
}

// The code byte and its operand bytes: the whole code but for stored values.
constexpr std::size_t head_bytes(const CodeForm& f) {
    return 1 + operand_bytes(f);
}

// The value that the code at `p` (code byte first) gives.
constexpr std::uint32_t value_of(const CodeForm& f, const CodeValue& v, const std::uint8_t* p) {
    std::uint32_t x = v.high ? std::uint32_t(p[0] - f.first) : 0;
    for (std::size_t i = 0; i < v.bytes; ++i)
        x = x * 256 + p[v.at + i];
    return x + v.base;
}

// What an operand byte at position `at` adds to the value for each unit: 0 where it is not
// one of the value's.
constexpr std::uint32_t weight_of(const CodeValue& v, std::size_t at) {
    if (at < v.at || at >= std::size_t{v.at} + v.bytes) return 0;
    std::uint32_t w = 1;
    for (std::size_t i = at + 1; i < std::size_t{v.at} + v.bytes; ++i)
        w *= 256;
    return w;
}

// The value with every operand byte 0, for code byte `code`.
constexpr std::uint32_t value_base(const CodeForm& f, const CodeValue& v, std::uint8_t code) {
    const std::uint8_t p[4] = {code, 0, 0, 0};
    return value_of(f, v, p);
}

constexpr std::uint32_t smallest(const CodeValue& v) {
    return v.base;
}

constexpr std::uint32_t largest(const CodeForm& f, const CodeValue& v) {
    std::uint32_t x = v.high ? std::uint32_t(f.last - f.first) : 0;
    for (std::size_t i = 0; i < v.bytes; ++i)
        x = x * 256 + 255;
    return x + v.base;
}

constexpr std::uint32_t min_count(const CodeForm& f) {
    return smallest(f.count);
}
constexpr std::uint32_t max_count(const CodeForm& f) {
    return largest(f, f.count);
}
constexpr std::uint32_t min_distance(const CodeForm& f) {
    return smallest(f.distance);
}
constexpr std::uint32_t max_distance(const CodeForm& f) {
    return largest(f, f.distance);
}
constexpr bool count_fits(const CodeForm& f, std::size_t count) {
    return count >= min_count(f) && count <= max_count(f);
}
constexpr bool distance_fits(const CodeForm& f, std::size_t distance) {
    return distance >= min_distance(f) && distance <= max_distance(f);
}

// A code of up to four bytes.
struct CodeBytes {
    std::uint8_t size;  // 0: no code of this form can say it
    std::uint8_t b[4];
};

// The code of form `f` that gives `count` and `distance`, each within the form's range (a
// value the form does not hold is not looked at); stored values are not included.
constexpr CodeBytes code_bytes(const CodeForm& f, std::size_t count, std::size_t distance = 0) {
    CodeBytes out{std::uint8_t(head_bytes(f)), {f.first, 0, 0, 0}};
    const auto put = [&out](const CodeValue& v, std::size_t value) {
        if (!v.high && v.bytes == 0) return;
        std::size_t x = value - v.base;
        for (std::size_t i = v.bytes; i > 0; --i, x >>= 8)
            out.b[v.at + i - 1] = std::uint8_t(x);
        if (v.high) out.b[0] = std::uint8_t(out.b[0] + x);
    };
    put(f.count, count);
    put(f.distance, distance);
    return out;
}

// Whether `code` is one of the form's code bytes.
constexpr bool has_code(const CodeForm& f, std::uint8_t code) {
    return code >= f.first && code <= f.last;
}

// The forms of a table, in the order of their code bytes, take every byte but the terminator.
template <std::size_t N>
constexpr bool covers_every_code(const CodeForm (&forms)[N]) {
    unsigned next = 0;
    for (const CodeForm& f : forms) {
        if (f.first != next || f.last < f.first) return false;
        next = f.last + 1u;
    }
    return next == 0xFF;
}

// Which form of a table each code byte belongs to (the terminator: none, 0xFF).
struct FormIndex {
    std::uint8_t of[256];
};

template <std::size_t N>
constexpr FormIndex index_forms(const CodeForm (&forms)[N]) {
    FormIndex t{};
    for (std::size_t code = 0; code < 256; ++code) {
        t.of[code] = 0xFF;
        for (std::size_t i = 0; i < N; ++i) {
            if (has_code(forms[i], std::uint8_t(code))) t.of[code] = std::uint8_t(i);
        }
    }
    return t;
}

// The literal runs and repeats of a plane, the codes below its first copy, as numbers for the
// fast loops: the count is base + step * p[1], and the stored pixels or bytes follow the head.
struct RunForm {
    std::uint16_t base;
    std::uint8_t step, head;
};

template <std::size_t first_copy>
struct RunForms {
    RunForm form[first_copy];
};

// From a plane's table (`form_of`, as color_codes.hpp and alpha_codes.hpp give it).
template <std::size_t first_copy, auto form_of>
constexpr RunForms<first_copy> run_forms_of() {
    RunForms<first_copy> t{};
    for (unsigned code = 0; code < first_copy; ++code) {
        const CodeForm& f = form_of(std::uint8_t(code));
        t.form[code] = {std::uint16_t(value_base(f, f.count, std::uint8_t(code))),
                        std::uint8_t(weight_of(f.count, 1)), std::uint8_t(head_bytes(f))};
    }
    return t;
}

// Whether the codes below `first_copy` are what RunForm can hold: literal runs, then repeats
// from `first_repeat`, each count made of the code's bits and at most its first operand byte,
// and no larger than 16 bits.
template <std::size_t first_copy, std::uint8_t first_repeat, auto form_of>
constexpr bool run_forms_fit() {
    for (unsigned code = 0; code < first_copy; ++code) {
        const CodeForm& f = form_of(std::uint8_t(code));
        const CodeSource source = code < first_repeat ? CodeSource::stream : CodeSource::stored;
        if (f.source != source || weight_of(f.count, 2) != 0 || weight_of(f.count, 1) > 1 ||
            max_count(f) > 0xFFFF)
            return false;
    }
    return true;
}
