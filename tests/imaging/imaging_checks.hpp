#pragma once

// ELG files through the real command-line tools of ImageMagick and libvips, with the build's
// coder and module on their paths, and what they must give: the reference decoders' pixels.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "elg/elg.h"
#include "support/elg_files.hpp"
#include "support/files.hpp"
#include "support/reference_decoder.hpp"
#include "support/reference_rgba.hpp"
#include "support/stream_generator.hpp"

// The pixels that a libvips loader gives for `file`: RGBA for a 32-bit image, RGB otherwise.
inline Bytes reference_bands(const Bytes& file);

// The same pixels without their alpha, 3 bytes each.
inline Bytes rgb_of(const Bytes& rgba) {
    Bytes rgb;
    for (std::size_t i = 0; i < rgba.size(); i += 4)
        rgb.insert(rgb.end(), {rgba[i], rgba[i + 1], rgba[i + 2]});
    return rgb;
}

inline Bytes reference_bands(const Bytes& file) {
    elg_info info{};
    elg_read_info(file.data(), file.size(), &info);
    const Bytes rgba = reference_rgba(file);
    return info.depth == 32 ? rgba : rgb_of(rgba);
}

// Where two images' bytes first differ, as a message.
inline testing::AssertionResult same_bytes(const Bytes& got, const Bytes& want) {
    if (got == want) return testing::AssertionSuccess();
    if (got.size() != want.size()) {
        return testing::AssertionFailure() << got.size() << " bytes, want " << want.size();
    }
    std::size_t i = 0;
    while (got[i] == want[i])
        ++i;
    return testing::AssertionFailure()
           << "byte " << i << " is " << int(got[i]) << ", want " << int(want[i]);
}

struct SampleKind {
    std::uint32_t width, height;
    std::uint8_t depth;
    int form;  // 0 short header, 1 or 2 long forms (2 with chunks)
    Mix mix;
    Ending ending;
};

// A generated file of this kind: every header form, both depths, the streams' endings.
inline Bytes make_sample(std::uint64_t seed, const SampleKind& k) {
    std::mt19937_64 rng(seed);
    const std::size_t pixels = std::size_t(k.width) * k.height;
    Bytes payload = make_color_stream(rng, k.width, pixels, {k.mix, k.ending});
    if (k.depth == 32) {
        payload.push_back(0x00);  // passed over when the colour codes fill the plane
        const Bytes alpha = make_alpha_stream(rng, pixels, {k.mix, Ending::fill_exactly});
        payload.insert(payload.end(), alpha.begin(), alpha.end());
    }
    Bytes header;
    switch (k.form) {
        case 0: header = short_header(k.depth, k.width, k.height); break;
        case 1: header = form1_header(k.depth, k.width, k.height, 5, 6); break;
        default:
            header = concat({form2_header(k.depth, k.width, k.height, 7, 8),
                             chunk(3, {1, 2}),
                             chunk(200, {}),
                             {0}});
    }
    return concat({header, payload});
}

// A sound file that the library's encoder makes of a gradient with soft alpha (32-bit) or
// none (24-bit), with the header form given and aux fields 3 and 4.
inline Bytes encoded(std::uint32_t width, std::uint32_t height, std::uint32_t depth,
                     std::uint32_t form) {
    Bytes rgba(std::size_t(width) * height * 4);
    for (std::size_t i = 0; i < rgba.size(); i += 4) {
        const std::size_t x = i / 4 % width, y = i / 4 / width;
        rgba[i] = std::uint8_t(x * 9), rgba[i + 1] = std::uint8_t(y * 17);
        rgba[i + 2] = 0x80, rgba[i + 3] = std::uint8_t(depth == 32 ? 40 + x * 7 : 0xFF);
    }
    elg_encode_options options{};
    options.layout = ELG_RGBA;
    options.depth = depth;
    options.form = form;
    options.aux1 = form != 0 ? 3 : 0;
    options.aux2 = form != 0 ? 4 : 0;
    Bytes file(elg_encode_bound(width, height, &options));
    Bytes work(elg_encode_work_size(width, height, &options));
    std::size_t size = 0;
    elg_encode(rgba.data(), rgba.size(), width, height, width * 4, &options, work.data(),
               work.size(), file.data(), file.size(), &size);
    file.resize(size);
    return file;
}

// Every header form and depth, with streams of each kind, among them ones that end early.
inline std::vector<SampleKind> sample_kinds() {
    std::vector<SampleKind> kinds;
    const Mix mixes[] = {Mix::every_form, Mix::noise, Mix::flat, Mix::row_refs};
    int i = 0;
    for (const int form : {0, 1, 2}) {
        for (const std::uint8_t depth : {24, 32}) {
            for (const Mix mix : mixes) {
                const std::uint32_t width = 1 + std::uint32_t(i * 37 % 90);
                const std::uint32_t height = 1 + std::uint32_t(i * 53 % 70);
                kinds.push_back({width, height, depth, form, mix, Ending::fill_exactly});
                ++i;
            }
        }
    }
    return kinds;
}

// Bytes as the tools' text has them: lower-case hexadecimal.
inline std::string hex_of(const Bytes& bytes, std::size_t count = SIZE_MAX) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < bytes.size() && i < count; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}

// The header's bytes, up to the payload, in hexadecimal.
inline std::string header_hex(const Bytes& file) {
    elg_info info{};
    elg_read_info(file.data(), file.size(), &info);
    return hex_of(file, std::size_t(info.payload_offset));
}

// In the child, before a tool starts: a sanitized build's module gets the sanitizers' runtime
// preloaded (CHILD_PRELOAD); otherwise the child's address space is limited, so that an
// allocation that a header's size alone would ask for fails where the test sees it instead of
// running the machine out of memory (the sanitizers' shadow memory takes more than any limit).
inline void prepare_child(std::uint64_t address_space) {
    if (*CHILD_PRELOAD != '\0') {
        setenv("LD_PRELOAD", CHILD_PRELOAD, 1);
        setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
        return;
    }
    const rlimit limit{address_space, address_space};
    setrlimit(RLIMIT_AS, &limit);
}
