// The encoder: any image with any options encodes, the same file whether by elg_encode or in
// parts, and both the library and the reference decoders give every pixel back; stopped by
// its progress callback it gives ELG_CANCELLED and leaves the size alone.
//
// Input: a level byte, a flags byte (depth, layout, bottom-up, header form, raw pixels, and when
// a progress callback stops a second call), a 2-byte width, a palette of eight pixels, then one
// byte a pixel: below 0x80 a palette entry, else a copy of a pixel close behind or above, so
// that matches of every kind turn up. With the raw flag the rest is taken as pixels as it is.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "elg/elg.h"
#include "support/reference_decoder.hpp"

namespace {

constexpr std::size_t head = 4;
constexpr std::size_t palette_bytes = 32;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < head + palette_bytes) return 0;
    elg_encode_options o{};
    o.level = data[0] % 10;
    const std::uint8_t flags = data[1];
    const std::uint32_t depths[] = {0, 24, 32, 0};
    o.depth = depths[flags & 3];
    o.layout = (flags & 4) != 0 ? ELG_RGBA : ELG_BGRA;
    o.bottom_up = (flags >> 3) & 1;
    o.form = ((flags >> 4) & 3) % 3;
    if (o.form != 0) o.aux1 = data[0], o.aux2 = data[2];
    const bool raw = (flags & 0x40) != 0;
    const std::uint32_t width = 1 + (data[2] | (data[3] << 8)) % 300;
    const std::uint8_t* palette = data + head;
    const std::uint8_t* rest = data + head + palette_bytes;
    const std::size_t rest_size = size - head - palette_bytes;

    const std::size_t count = raw ? rest_size / 4 : rest_size;
    const std::uint32_t height = std::uint32_t(count / width);
    if (height == 0) return 0;
    const std::size_t n = std::size_t(width) * height;
    std::vector<std::uint8_t> pixels(n * 4);  // exact length
    if (raw) {
        std::memcpy(pixels.data(), rest, n * 4);
    } else {
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint8_t b = rest[i];
            std::size_t from = 0;
            bool copy = false;
            if (b >= 0x80) {
                const std::size_t back =
                    (b & 0x40) != 0 ? width * (1 + (b & 7)) + ((b >> 3) & 3) - 1 : 1 + (b & 0x3F);
                if (back <= i) from = i - back, copy = true;
            }
            if (copy) {
                std::memcpy(&pixels[i * 4], &pixels[from * 4], 4);
            } else {
                std::memcpy(&pixels[i * 4], palette + (b & 7) * 4, 4);
            }
        }
    }

    std::vector<std::uint8_t> work(elg_encode_work_size(width, height, &o));
    std::vector<std::uint8_t> out(elg_encode_bound(width, height, &o));
    std::size_t out_size = 0;
    if (elg_encode(pixels.data(), pixels.size(), width, height, std::size_t(width) * 4, &o,
                   work.data(), work.size(), out.data(), out.size(), &out_size) != ELG_OK)
        std::abort();
    out.resize(out_size);  // exact length for the decoders

    // The same file through the parts, last part first, each buffer of exact length.
    elg_encode_parts parts{};
    if (elg_plan_encode_parts(width, height, &o, &parts) != ELG_OK) std::abort();
    std::vector<std::uint8_t> shared(parts.shared_size), part_work(parts.work_size);
    std::vector<std::uint8_t> part_out(parts.out_size);
    if (elg_prepare_encode(pixels.data(), pixels.size(), width, height, std::size_t(width) * 4, &o,
                           shared.data(), shared.size(), part_out.data(),
                           part_out.size()) != ELG_OK)
        std::abort();
    for (std::size_t k = parts.count; k-- > 0;) {
        if (elg_encode_part(shared.data(), shared.size(), k, part_work.data(), part_work.size(),
                            part_out.data(), part_out.size()) != ELG_OK)
            std::abort();
    }
    std::size_t parts_size = 0;
    if (elg_finish_encode(shared.data(), shared.size(), part_out.data(), part_out.size(),
                          &parts_size) != ELG_OK ||
        parts_size != out.size() || std::memcmp(part_out.data(), out.data(), parts_size) != 0)
        std::abort();

    // The same call stopped by its progress callback: at its first call or its last, as the
    // flags' top bit says; nothing is written to the size, and the work ends there.
    struct Stop {
        std::uint64_t calls, at;
    } stop{0, (flags & 0x80) != 0 ? 0u : ~std::uint64_t{0}};
    const elg_progress progress{sizeof progress,
                                [](void* user, std::uint64_t done, std::uint64_t total) {
                                    auto* s = static_cast<Stop*>(user);
                                    return (s->calls++ == s->at || done == total) ? 1 : 0;
                                },
                                &stop};
    std::vector<std::uint8_t> stopped(elg_encode_bound(width, height, &o));
    std::size_t untouched = 7;
    if (elg_encode_with_progress(
            pixels.data(), pixels.size(), width, height, std::size_t(width) * 4, &o, work.data(),
            work.size(), stopped.data(), stopped.size(), &untouched, &progress) != ELG_CANCELLED ||
        untouched != 7)
        std::abort();

    // What the file must decode to: top-down BGRA, alpha 0xFF in a 24-bit file.
    std::vector<std::uint8_t> expected(n * 4);
    bool opaque = true;
    for (std::uint32_t y = 0; y < height; ++y) {
        const std::uint32_t row = o.bottom_up ? height - 1 - y : y;
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::uint8_t* p = &pixels[(std::size_t(row) * width + x) * 4];
            std::uint8_t* q = &expected[(std::size_t(y) * width + x) * 4];
            q[0] = o.layout == ELG_RGBA ? p[2] : p[0];
            q[1] = p[1];
            q[2] = o.layout == ELG_RGBA ? p[0] : p[2];
            q[3] = p[3];
            opaque = opaque && p[3] == 0xFF;
        }
    }
    elg_info info{};
    if (elg_read_info(out.data(), out.size(), &info) != ELG_OK) std::abort();
    const bool is_24 = o.depth == 24 || (o.depth == 0 && opaque);
    if (info.depth != (is_24 ? 24u : 32u) || info.width != width || info.height != height)
        std::abort();
    if (is_24) {
        for (std::size_t i = 3; i < expected.size(); i += 4)
            expected[i] = 0xFF;
    }

    std::vector<std::uint8_t> decoded(n * 4);
    std::vector<std::uint8_t> decode_work(elg_work_size(&info, nullptr, width * 4));
    elg_report report{};
    if (elg_decode(out.data(), out.size(), nullptr, decoded.data(), decoded.size(), width * 4,
                   decode_work.data(), decode_work.size(), &report) != ELG_OK)
        std::abort();
    if (decoded != expected || report.color.stop != ELG_STOP_FULL) std::abort();

    const std::vector<std::uint8_t> payload(out.begin() + std::ptrdiff_t(info.payload_offset),
                                            out.end());
    std::vector<std::uint8_t> plane(n * 4);
    const std::size_t alpha_start = reference_color_plane(payload, plane, width);
    std::vector<std::uint8_t> alpha(n, 0xFF);
    if (!is_24) {
        if (alpha_start > payload.size()) std::abort();
        const std::vector<std::uint8_t> stream(payload.begin() + std::ptrdiff_t(alpha_start),
                                               payload.end());
        reference_alpha_plane(stream, alpha);
    }
    for (std::size_t i = 0; i < n; ++i)
        plane[i * 4 + 3] = alpha[i];
    if (plane != expected) std::abort();
    return 0;
}
