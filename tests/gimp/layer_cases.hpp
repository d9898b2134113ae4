#pragma once

// ELG files of every header form, depth and stream ending, damaged too, and what a GIMP layer of
// each must hold: the reference decoders' pixels, RGBA for a 32-bit file and RGB for a 24-bit
// one. Shared by the plug-in's plain tests and its tests in GIMP.
#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "elg/elg.h"
#include "support/elg_files.hpp"
#include "support/reference_decoder.hpp"
#include "support/stream_generator.hpp"

struct LayerKind {
    std::uint32_t width, height;
    std::uint8_t depth;
    int form;  // 0 short header, 1 or 2 long forms (2 with two chunks)
    Mix mix;
    Ending ending;
    bool damaged;  // both streams passed through damage_stream
};

inline const LayerKind layer_kinds[] = {
    {37, 23, 24, 0, Mix::every_form, Ending::fill_exactly, false},
    {37, 23, 32, 1, Mix::every_form, Ending::fill_exactly, false},
    {64, 64, 32, 2, Mix::flat, Ending::terminator, false},
    {64, 64, 24, 0, Mix::row_refs, Ending::overrun, false},
    {200, 3, 32, 1, Mix::noise, Ending::run_out, false},
    {3, 200, 32, 2, Mix::row_refs, Ending::fill_exactly, false},
    {1, 1, 32, 0, Mix::every_form, Ending::fill_exactly, false},
    {129, 65, 24, 2, Mix::flat, Ending::run_out, false},
    {50, 40, 32, 0, Mix::every_form, Ending::fill_exactly, true},
    {77, 31, 24, 1, Mix::noise, Ending::fill_exactly, true},
    {90, 60, 32, 2, Mix::flat, Ending::fill_exactly, true},
    {300, 200, 32, 0, Mix::every_form, Ending::fill_exactly, false},
};

inline Bytes make_layer_file(std::uint64_t seed, const LayerKind& k) {
    std::mt19937_64 rng(seed);
    const std::size_t pixels = std::size_t(k.width) * k.height;
    Bytes payload = make_color_stream(rng, k.width, pixels, {k.mix, k.ending});
    if (k.damaged) payload = damage_stream(rng, payload, true);
    if (k.depth == 32) {
        payload.push_back(0x00);  // passed over when the colour codes fill the plane
        Bytes alpha = make_alpha_stream(rng, pixels, {k.mix, Ending::fill_exactly});
        if (k.damaged) alpha = damage_stream(rng, alpha, false);
        payload.insert(payload.end(), alpha.begin(), alpha.end());
    }
    Bytes header;
    switch (k.form) {
        case 0: header = short_header(k.depth, k.width, k.height); break;
        case 1: header = form1_header(k.depth, k.width, k.height, 5, 6); break;
        default:
            header = concat({form2_header(k.depth, k.width, k.height, 7, 8),
                             chunk(3, {1, 2, 0, 4}),
                             chunk(200, {}),
                             {0}});
    }
    return concat({header, payload});
}

// The layer that the reference decoders give for the ELG file `file` (whose header is
// supported): red, green, blue and alpha for a 32-bit file, red, green and blue for a 24-bit
// one, rows top-down.
inline Bytes reference_layer(std::span<const std::uint8_t> file) {
    elg_info info{};
    elg_read_info(file.data(), file.size(), &info);
    const std::span<const std::uint8_t> payload = info.payload_offset < file.size()
                                                      ? file.subspan(info.payload_offset)
                                                      : std::span<const std::uint8_t>();
    const Bytes bgra = reference_image(payload, info.width, info.height, info.depth == 32);
    Bytes layer;
    for (std::size_t i = 0; i < bgra.size(); i += 4) {
        layer.insert(layer.end(), {bgra[i + 2], bgra[i + 1], bgra[i]});
        if (info.depth == 32) layer.push_back(bgra[i + 3]);
    }
    return layer;
}

// The lines a load of `file` warns with: one for each plane whose stream ran out or met a
// damaged code, in the library's words.
inline std::vector<std::string> expected_faults(std::span<const std::uint8_t> file) {
    elg_info info{};
    elg_read_info(file.data(), file.size(), &info);
    const std::size_t bytes = std::size_t{info.width} * info.height * 4;
    Bytes pixels(bytes), work(bytes);
    elg_report report{};
    elg_decode(file.data(), file.size(), nullptr, pixels.data(), bytes, info.width * 4, work.data(),
               work.size(), &report);
    std::vector<std::string> lines;
    const std::uint64_t total = std::uint64_t{info.width} * info.height;
    const std::pair<const char*, elg_plane_report> planes[] = {{"colour", report.color},
                                                               {"alpha", report.alpha}};
    for (const auto& [name, plane] : planes) {
        if (std::string(name) == "alpha" && info.depth != 32) continue;
        if (!elg_stop_is_fault(plane.stop)) continue;
        char text[128];
        elg_plane_end_text(&plane, total, text, sizeof text);
        lines.push_back(std::string(name) + " plane " + text);
    }
    return lines;
}

// The bytes of `file` up to its payload, its header with the chunk list.
inline Bytes header_of(const Bytes& file) {
    elg_info info{};
    elg_read_info(file.data(), file.size(), &info);
    return Bytes(file.begin(), file.begin() + std::ptrdiff_t(info.payload_offset));
}
