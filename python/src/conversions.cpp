/*
 * Turns a Python call's integers into the library's types, checks a pixel buffer's size by
 * arithmetic alone, and packs a decode's outcome into a record. The functions keep no state;
 * encode_options passes its unsigned fields through to_u32, and decoding_record leaves the
 * building to make_record.
 */
#include "conversions.hpp"

#include "records.hpp"

std::uint32_t to_u32(Py_ssize_t value) {
    return value < 0 || std::uint64_t(value) > UINT32_MAX ? UINT32_MAX : std::uint32_t(value);
}

elg_encode_options encode_options(int layout, int bottom_up, Py_ssize_t depth, Py_ssize_t level,
                                  Py_ssize_t form, Py_ssize_t aux1, Py_ssize_t aux2) {
    // Level is signed, so out of range it becomes -1 rather than UINT32_MAX; layout is cast as it
    // comes.
    return {elg_layout(layout),
            bottom_up,
            to_u32(depth),
            level < 0 || level > INT32_MAX ? -1 : int(level),
            to_u32(form),
            to_u32(aux1),
            to_u32(aux2),
            nullptr,
            0};
}

int check_pixels(std::size_t size, std::uint32_t width, std::uint32_t height, std::size_t stride) {
    if (width > 65535 || height > 65535) return ELG_INVALID_ARGUMENT;
    if (width == 0 || height == 0) return ELG_OK;
    const std::uint64_t row = std::uint64_t{width} * 4;
    if (stride < row) return ELG_BUFFER_TOO_SMALL;
    // stride fits 64 bits; (height - 1) * stride may not: compare by division first.
    const std::uint64_t rows_before_last = height - 1;
    // A height of 1 skips this test, which would divide by zero.
    if (rows_before_last != 0 && std::uint64_t(stride) > (UINT64_MAX - row) / rows_before_last) {
        return ELG_BUFFER_TOO_SMALL;
    }
    // Width 2, height 3 and stride 12 need 2 * 12 + 8 = 32 bytes, not 36.
    return rows_before_last * stride + row > size ? ELG_BUFFER_TOO_SMALL : ELG_OK;
}

PyObject* decoding_record(int status, PyObject* pixels, const elg_info& info, const elg_report& r,
                          const char* refusal, std::size_t refusal_size, int os_error,
                          const char* kind) {
    // The casts matter: variadic arguments are read back by the format's types, K as unsigned long
    // long and the length after s# as Py_ssize_t.
    return make_record(Record::decoding, "(iNIIIiKKiKKs#iz)", status, pixels, info.depth,
                       info.width, info.height, int(r.color.stop),
                       (unsigned long long)r.color.decoded, (unsigned long long)r.color.stop_offset,
                       int(r.alpha.stop), (unsigned long long)r.alpha.decoded,
                       (unsigned long long)r.alpha.stop_offset, refusal, Py_ssize_t(refusal_size),
                       os_error, kind);
}
