/*
 * Builds random code streams for a colour or an alpha plane. Each maker loops up to a stop point:
 * it picks a form by the mix, a count that suits the room left and, for copies, a reach into what
 * is already written, then emits the code and moves on by the count. A choice that cannot be met
 * becomes a short literal run, which needs no earlier data. The randomness comes from the caller's
 * generator, so the order of the draws is part of what a seed means. Damage is a separate step on
 * a finished stream.
 */
#include "support/stream_generator.hpp"

#include "support/elg_files.hpp"

#include <algorithm>
#include <array>

namespace {

using Rng = std::mt19937_64;

// Both ends are included and lo must not exceed hi. The standard leaves the distribution's mapping
// to the library, so a seed repeats a stream only with the same standard library.
std::size_t uniform(Rng& rng, std::size_t lo, std::size_t hi) {
    return std::uniform_int_distribution<std::size_t>(lo, hi)(rng);
}

// A value in [lo, hi], at either end half of the time.
std::size_t pick(Rng& rng, std::size_t lo, std::size_t hi) {
    switch (rng() % 4) {
        case 0: return lo;
        case 1: return hi;
        default: return uniform(rng, lo, hi);
    }
}

std::uint8_t byte(Rng& rng) {
    return std::uint8_t(rng());
}

// Takes std::size_t so that callers can pass field arithmetic without narrowing errors. Each value
// is cut to its low 8 bits, so a count or reach outside its form's range would give a wrong code
// silently.
void put(Bytes& out, std::initializer_list<std::size_t> bytes) {
    for (std::size_t b : bytes)
        out.push_back(std::uint8_t(b));
}

// ---- colour codes ----------------------------------------------------------------------------

enum ColorForm {
    // The order matters: the values index color_count and color_reach, the copies are the forms
    // from c_near on, and the three short row forms stay together at the end.
    c_literal_short,
    c_literal_long,
    c_repeat_short,
    c_repeat_long,
    c_near,
    c_far,
    c_farthest,
    c_single_short,
    c_single_long,
    c_row_long_same,
    c_row_long_left,
    c_row_long_right,
    c_far_pixel,
    c_row_short_same,
    c_row_short_left,
    c_row_short_right,
    c_form_count
};

// Both ends are inclusive.
struct Range {
    std::size_t lo, hi;
};

// Distance (or rows) and count ranges of each colour form.
constexpr Range color_count[c_form_count] = {
    {1, 32}, {33, 8224}, {2, 33}, {34, 8225}, {1, 16}, {1, 256}, {1, 256}, {1, 1},
    {1, 1},  {1, 1},     {1, 1},  {1, 1},     {1, 1},  {1, 1},   {1, 1},   {1, 1}};
// For copies, lo is what the decoder adds to the field and hi is that plus the largest field:
// c_far has 12 bits, so 4095 + 2 = 4097. The last form stops at 15 rows because 16 would make its
// byte 0xF0 | 15 = 0xFF, the terminator.
constexpr Range color_reach[c_form_count] = {{0, 0},       {0, 0},     {0, 0},          {0, 0},
                                             {2, 257},     {2, 4097},  {4098, 1052673}, {2, 9},
                                             {10, 2057},   {16, 1039}, {16, 1039},      {16, 1039},
                                             {2058, 3081}, {1, 16},    {1, 16},         {1, 15}};

// Added to the source position: -1 reaches one pixel further back than whole rows do, +1 one pixel
// less.
int row_shift(int form) {
    switch (form) {
        case c_row_long_left:
        case c_row_short_left: return -1;
        case c_row_long_right:
        case c_row_short_right: return +1;
        default: return 0;
    }
}

// Two ranges, because c_far_pixel lies between the long and short row forms. The second needs no
// upper test while the short row forms come last.
bool is_row_ref(int form) {
    return (form >= c_row_long_same && form <= c_row_long_right) || form >= c_row_short_same;
}

void put_colour(Rng& rng, Bytes& out, Mix mix) {
    if (mix == Mix::flat) {  // a few colours only
        // v is 0, 60, 120 or 180, which gives four colours in all.
        const std::uint8_t v = std::uint8_t(rng() % 4 * 60);
        put(out, {v, v, std::size_t(255 - v)});
    } else {
        // A braced list is evaluated left to right, so the three draws have a fixed order; as
        // plain function arguments they would not.
        put(out, {byte(rng), byte(rng), byte(rng)});
    }
}

// Writes one colour code of `form` with `count` pixels and reach `reach`.
void put_color_code(Rng& rng, Bytes& out, int form, std::size_t count, std::size_t reach, Mix mix) {
    switch (form) {
        case c_literal_short:
        case c_literal_long: {  // the count picks the form
            const Bytes code = literal_run_code(count);
            out.insert(out.end(), code.begin(), code.end());
            for (std::size_t i = 0; i < count; ++i)
                put_colour(rng, out, mix);
            break;
        }
        case c_repeat_short:
            put(out, {0x40 | (count - 2)});
            put_colour(rng, out, mix);
            break;
        case c_repeat_long:
            // The shift binds tighter than the bitwise or. A count of 1000 stores 966 = 0x3C6 as
            // 0x63, 0xC6, and the decoder gets back 3 * 256 + 198 + 34 = 1000.
            put(out, {0x60 | (count - 34) >> 8, (count - 34) & 0xFF});
            put_colour(rng, out, mix);
            break;
        case c_near: put(out, {0x80 | (count - 1), reach - 2}); break;
        case c_far: put(out, {0x90 | (reach - 2) >> 8, (reach - 2) & 0xFF, count - 1}); break;
        case c_farthest: {
            // A 20-bit field over three bytes: reach 70000 gives v = 0x1016E, written as 0xA1,
            // 0x01, 0x6E.
            const std::size_t v = reach - 4098;
            put(out, {0xA0 | v >> 16, (v >> 8) & 0xFF, v & 0xFF, count - 1});
            break;
        }
        // From here on the codes carry no count; they copy one pixel, which is why color_count
        // holds {1, 1} for them.
        case c_single_short: put(out, {0xB0 | (reach - 2)}); break;
        case c_single_long: put(out, {0xB8 | (reach - 10) >> 8, (reach - 10) & 0xFF}); break;
        case c_row_long_same: put(out, {0xC0 | (reach - 16) >> 8, (reach - 16) & 0xFF}); break;
        case c_row_long_left: put(out, {0xC4 | (reach - 16) >> 8, (reach - 16) & 0xFF}); break;
        case c_row_long_right: put(out, {0xC8 | (reach - 16) >> 8, (reach - 16) & 0xFF}); break;
        case c_far_pixel: put(out, {0xCC | (reach - 2058) >> 8, (reach - 2058) & 0xFF}); break;
        case c_row_short_same: put(out, {0xD0 | (reach - 1)}); break;
        case c_row_short_left: put(out, {0xE0 | (reach - 1)}); break;
        default: put(out, {0xF0 | (reach - 1)}); break;
    }
}

int pick_color_form(Rng& rng, Mix mix) {
    switch (mix) {
        case Mix::every_form: return int(rng() % c_form_count);
        case Mix::noise: return rng() % 8 ? c_literal_long : c_literal_short;
        case Mix::flat: {
            // Early in a plane many of these cannot be met: c_farthest needs 4098 pixels written
            // before it, and until then make_color_stream writes a short literal run instead.
            static constexpr std::array<int, 6> forms = {
                c_repeat_long, c_repeat_short, c_far, c_farthest, c_near, c_row_long_same};
            return forms[rng() % forms.size()];
        }
        // Relies on the three short row forms having consecutive values.
        case Mix::row_refs: return int(c_row_short_same + rng() % 3);
    }
    return c_literal_short;
}

// The number of the plane's pixels at which generation stops, and whether the last code may
// run past it.
std::size_t stop_point(Rng& rng, std::size_t pixels, Ending ending) {
    if (ending == Ending::terminator || ending == Ending::run_out) {
        // At most pixels - 1, so at least one pixel stays unwritten. An empty plane is handled
        // apart because pixels - 1 would wrap.
        return pixels == 0 ? 0 : uniform(rng, 0, pixels - 1);
    }
    return pixels;
}

// A count for a code whose counts lie in `range`, cut to the room left unless the stream is to
// overrun the plane; false when even the form's smallest count does not fit.
bool pick_count(Rng& rng, Range range, std::size_t room, Ending ending, std::size_t& count) {
    count = pick(rng, range.lo, range.hi);
    // An overrunning stream keeps its count uncut. Only the last code can pass the stop point, as
    // the caller's loop ends there.
    if (ending == Ending::overrun || count <= room) return true;
    // With range 33 to 8224, a draw of 8224 becomes 100 when 100 are left. With 20 left it becomes
    // 33 and the result is false, so the caller must replace both form and count.
    count = std::max(range.lo, room);
    return count <= room;
}

// The terminator, if the stream is to have one, and stray bytes that are never read.
void finish_stream(Rng& rng, Bytes& out, Ending ending) {
    if (ending == Ending::terminator) out.push_back(0xFF);
    // No stray bytes here: the plane is not full and there is no terminator, so a decoder would
    // read them as further codes.
    if (ending == Ending::run_out) return;
    for (std::size_t i = uniform(rng, 0, 3); i > 0; --i)
        out.push_back(byte(rng));
}

// ---- alpha codes -----------------------------------------------------------------------------

enum AlphaForm {
    // As with the colour forms, the values index the two tables below and the copies start at
    // a_near.
    a_literal_short,
    a_literal_long,
    a_repeat_short,
    a_repeat_long,
    a_near,
    a_far_counted,
    a_far3,
    a_far4,
    a_short1,
    a_short2,
    a_form_count
};

constexpr Range alpha_count[a_form_count] = {{1, 32},  {33, 8224}, {3, 34}, {35, 8226}, {2, 17},
                                             {4, 259}, {3, 3},     {4, 4},  {1, 1},     {2, 2}};
// a_short2 stops at 32, not 33, because a field of 31 would make the byte 0xFF, the terminator.
constexpr Range alpha_reach[a_form_count] = {{0, 0},    {0, 0},    {0, 0},    {0, 0},  {2, 257},
                                             {3, 4098}, {3, 4098}, {3, 4098}, {1, 32}, {2, 32}};

void put_alpha_code(Rng& rng, Bytes& out, int form, std::size_t count, std::size_t reach, Mix mix) {
    const auto value = [&] {
        // Outside noise the values are 0, 127 and 254, so repeated bytes are common.
        return mix == Mix::noise ? byte(rng) : std::uint8_t(rng() % 3 * 127);
    };
    switch (form) {
        case a_literal_short:
        case a_literal_long: {  // the count picks the form
            const Bytes code = literal_run_code(count);
            out.insert(out.end(), code.begin(), code.end());
            for (std::size_t i = 0; i < count; ++i)
                out.push_back(value());
            break;
        }
        case a_repeat_short: put(out, {0x40 | (count - 3), value()}); break;
        case a_repeat_long:
            put(out, {0x60 | (count - 35) >> 8, (count - 35) & 0xFF, value()});
            break;
        case a_near: put(out, {0x80 | (count - 2), reach - 2}); break;
        case a_far_counted:
            put(out, {0x90 | (reach - 3) >> 8, (reach - 3) & 0xFF, count - 4});
            break;
        case a_far3: put(out, {0xA0 | (reach - 3) >> 8, (reach - 3) & 0xFF}); break;
        case a_far4: put(out, {0xB0 | (reach - 3) >> 8, (reach - 3) & 0xFF}); break;
        case a_short1: put(out, {0xC0 | (reach - 1)}); break;
        default: put(out, {0xE0 | (reach - 2)}); break;
    }
}

int pick_alpha_form(Rng& rng, Mix mix) {
    switch (mix) {
        case Mix::every_form: return int(rng() % a_form_count);
        case Mix::noise: return rng() % 8 ? a_literal_long : a_literal_short;
        case Mix::flat: {
            static constexpr std::array<int, 4> forms = {a_repeat_long, a_repeat_short,
                                                         a_far_counted, a_near};
            return forms[rng() % forms.size()];
        }
        case Mix::row_refs: return rng() % 2 ? a_short1 : a_short2;
    }
    return a_literal_short;
}

}  // namespace

Bytes make_color_stream(Rng& rng, std::uint32_t width, std::size_t pixels, StreamKind kind) {
    Bytes out;
    const std::size_t stop = stop_point(rng, pixels, kind.ending);
    std::size_t n = 0;
    while (n < stop) {
        const std::size_t room = stop - n;
        int form = pick_color_form(rng, kind.mix);
        // A left reference of one row reaches width + 1 pixels back, so none could be met before
        // that many are written.
        if (kind.mix == Mix::row_refs && n < width + 1) form = c_literal_short;  // the first row
        std::size_t count = 0;
        if (!pick_count(rng, color_count[form], room, kind.ending, count)) {
            form = c_literal_short;
            count = std::min<std::size_t>(room, 32);
        }
        // A copy must name a written pixel: it reaches back 1 to n pixels. A row reference
        // reaches back rows * width - shift.
        std::size_t reach = 0;
        if (form >= c_near) {
            const Range r = color_reach[form];
            const int shift = row_shift(form);
            std::size_t hi = std::min(r.hi, n);
            if (is_row_ref(form)) {
                // The source n - rows * width + shift must not be negative. With width 10, n = 25
                // and shift -1 this gives 24 / 10 = 2 rows and source 4. Signed, because n + shift
                // is -1 at the start of the plane.
                const std::ptrdiff_t rows = (std::ptrdiff_t(n) + shift) / std::ptrdiff_t(width);
                hi = rows < 0 ? 0 : std::min(r.hi, std::size_t(rows));
            }
            // The second test matters at width 1 with shift +1, where one row back is the pixel
            // being written. hi is at least 1 by then, so the unsigned subtraction cannot wrap.
            const bool possible = hi >= r.lo && !(is_row_ref(form) && hi * width - shift < 1);
            if (possible) {
                reach = pick(rng, r.lo, hi);
                // At width 1 a drawn reach of 1 can still name the current pixel; hi has just been
                // shown to work.
                if (is_row_ref(form) && reach * width - shift < 1) reach = hi;
            } else {
                form = c_literal_short;
                count = std::min<std::size_t>(room, 32);
            }
        }
        put_color_code(rng, out, form, count, reach, kind.mix);
        n += count;
    }
    finish_stream(rng, out, kind.ending);
    return out;
}

Bytes make_alpha_stream(Rng& rng, std::size_t size, StreamKind kind) {
    Bytes out;
    const std::size_t stop = stop_point(rng, size, kind.ending);
    std::size_t n = 0;
    while (n < stop) {
        const std::size_t room = stop - n;
        int form = pick_alpha_form(rng, kind.mix);
        std::size_t count = 0;
        if (!pick_count(rng, alpha_count[form], room, kind.ending, count)) {
            form = a_literal_short;
            count = std::min<std::size_t>(room, 32);
        }
        std::size_t reach = 0;
        if (form >= a_near) {
            const Range r = alpha_reach[form];
            // A reach of n is allowed and names byte 0. At n = 0 no copy is possible, so the
            // literal fallback applies.
            const std::size_t hi = std::min(r.hi, n);
            if (hi >= r.lo) {
                reach = pick(rng, r.lo, hi);
            } else {
                form = a_literal_short;
                count = std::min<std::size_t>(room, 32);
            }
        }
        put_alpha_code(rng, out, form, count, reach, kind.mix);
        n += count;
    }
    finish_stream(rng, out, kind.ending);
    return out;
}

Bytes damage_stream(Rng& rng, Bytes stream, bool colour) {
    switch (rng() % 3) {
        case 0:
            // Drops at least one byte and may leave none.
            if (!stream.empty()) stream.resize(uniform(rng, 0, stream.size() - 1));
            break;
        case 1:
            // The new byte may equal the old one, so the stream can come back unchanged.
            if (!stream.empty()) stream[uniform(rng, 0, stream.size() - 1)] = byte(rng);
            break;
        // The copy's fields are at their maximum: a reach of 4097 pixels or 4098 bytes with just
        // one written, so decoding stops there.
        default: {
            // A literal pixel or byte, then a copy from far before it.
            const Bytes bad = colour ? Bytes{0x00, 0x01, 0x02, 0x03, 0x9F, 0xFF, 0x10}
                                     : Bytes{0x00, 0x01, 0x9F, 0xFF, 0x00};
            stream.insert(stream.begin(), bad.begin(), bad.end());
            break;
        }
    }
    return stream;
}

StreamKind random_kind(Rng& rng) {
    // Both moduli must match the number of enumerators. The mix is drawn before the ending.
    return {Mix(rng() % 4), Ending(rng() % 4)};
}
