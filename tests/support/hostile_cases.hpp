/*
 * Builds the cases in five groups: cut headers, a form 2 file cut after its header, strange chunk
 * lists, extreme dimensions and random payloads. Each group is a function returning its own
 * vector, and hostile_cases() joins them in a fixed order. Cut headers and 65535 x 65535 images
 * are expected to fail with status 255 and no BMP; the rest go through converts(), which expects
 * status 0, an empty stderr and a BMP of full size. The random group has a fixed seed, so the
 * table is the same on each run.
 */
#pragma once

// Damaged and hostile whole ELG files, with what rastify must make of each: its exit status,
// its message, and the size of the BMP file it leaves. Other front ends read the same files
// against the reference decoders.
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "support/elg_files.hpp"

struct Hostile {
    std::string what;
    Bytes file;
    int status;
    std::string message;      // the whole of stderr
    // 0 is free to mean no output, since even an image without pixels leaves 54 bytes.
    std::uint64_t bmp_bytes;  // the output's size, or 0 for no output at all
};

// 54 is the 14-byte file header plus a 40-byte info header. Pixels of 4 bytes need no row padding,
// so 2 x 1 gives 8 + 54 = 62.
inline std::uint64_t full_bmp(std::uint64_t width, std::uint64_t height) {
    return width * height * 4 + 54;
}

inline Hostile converts(std::string what, Bytes file, std::uint64_t width, std::uint64_t height) {
    return {std::move(what), std::move(file), 0, "", full_bmp(width, height)};
}

inline std::vector<Hostile> truncated_headers() {
    std::vector<Hostile> cases;
    const std::pair<const char*, Bytes> forms[] = {{"short", short_header(32, 3, 3)},
                                                   {"form 1", form1_header(24, 3, 3)},
                                                   {"form 2", form2_header(32, 3, 3)}};
    for (const auto& [name, header] : forms) {
        // Stops one byte short of the whole header: 8 cuts for the short form, 13 for each of the
        // others.
        for (std::size_t size = 0; size < header.size(); ++size) {
            cases.push_back({std::string(name) + " header cut to " + std::to_string(size),
                             Bytes(header.begin(), header.begin() + long(size)), 255,
                             "in.elg: truncated header\n", 0});
        }
    }
    return cases;
}

// A form 2 file cut at every byte of its chunk list and payload: the header stands, the chunk
// list ends where the file does, and whatever payload is left is decoded.
inline std::vector<Hostile> cut_chunk_lists() {
    const Bytes file = concat(
        {form2_header(24, 2, 1), chunk(5, hex("01 02 03")), chunk(6, {}), {0}, hex("40 10 20 30")});
    std::vector<Hostile> cases;
    // 13 is the size of the form 2 header, 5 single bytes and four 16-bit fields; the last case is
    // the uncut file.
    for (std::size_t size = 13; size <= file.size(); ++size) {
        cases.push_back(converts("form 2 file cut to " + std::to_string(size),
                                 Bytes(file.begin(), file.begin() + long(size)), 2, 1));
    }
    return cases;
}

inline std::vector<Hostile> odd_chunk_lists() {
    const Bytes head = form2_header(32, 4, 4);
    const Bytes payload = hex("5F 01 02 03 00 40 80");
    std::vector<Hostile> cases;
    // The length counts its own four bytes, as chunk() writes it: 0, 1 and 3 are too small, 4
    // means no body, 5 takes in the 0 byte that follows, and the last two reach far past the end
    // of the file.
    for (std::uint32_t length : {0u, 1u, 3u, 4u, 5u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
        cases.push_back(converts("chunk length " + std::to_string(length),
                                 concat({head, {9}, le32(length), {0}, payload}), 4, 4));
    }
    cases.push_back(
        converts("chunk id 0xFF", concat({head, chunk(0xFF, {1}), {0}, payload}), 4, 4));
    // Id 9, then only two of the four length bytes.
    cases.push_back(converts("length field cut", concat({head, {9, 1, 0}}), 4, 4));
    Bytes many = head;
    for (int i = 0; i < 20000; ++i)
        many.insert(many.end(), {7, 4, 0, 0, 0});
    cases.push_back(converts("20000 empty chunks", concat({many, {0}, payload}), 4, 4));
    return cases;
}

inline std::vector<Hostile> dimensions() {
    const Bytes payload = hex("7F FF 01 02 03");
    // A zero side expects the bare 54-byte header. At 65535 x 65535 the pixels would take
    // 17,179,344,900 bytes, more than BMP's 32-bit size field can hold.
    return {
        converts("0 x 0", concat({short_header(32, 0, 0), payload}), 0, 0),
        converts("0 x 65535", concat({short_header(24, 0, 65535), payload}), 0, 65535),
        converts("65535 x 0", concat({form1_header(32, 65535, 0), payload}), 65535, 0),
        converts("65535 x 1", concat({short_header(32, 65535, 1), payload}), 65535, 1),
        converts("1 x 65535", concat({short_header(24, 1, 65535), payload}), 1, 65535),
        {"65535 x 65535", concat({short_header(32, 65535, 65535), payload}), 255,
         "in.elg: image too large for BMP (65535x65535)\n", 0},
        {"65535 x 65535 in form 2", concat({form2_header(24, 65535, 65535), {0}}), 255,
         "in.elg: image too large for BMP (65535x65535)\n", 0},
    };
}

inline std::vector<Hostile> random_payloads() {
    std::vector<Hostile> cases;
    std::mt19937_64 rng(42);
    for (int i = 0; i < 30; ++i) {
        // The order of the draws fixes every file: one more or one fewer changes all that come
        // after it.
        const std::uint32_t width = 1 + std::uint32_t(rng() % 64);
        const std::uint32_t height = 1 + std::uint32_t(rng() % 64);
        const std::uint8_t depth = rng() % 2 ? 32 : 24;
        Bytes file = i % 3 == 0   ? short_header(depth, width, height)
                     : i % 3 == 1 ? form1_header(depth, width, height)
                                  : concat({form2_header(depth, width, height), {0}});
        for (std::size_t n = rng() % 5000; n > 0; --n)
            file.push_back(std::uint8_t(rng()));
        cases.push_back(converts("random payload " + std::to_string(i), file, width, height));
    }
    return cases;
}

// Every case of the tables above.
inline std::vector<Hostile> hostile_cases() {
    std::vector<Hostile> cases;
    for (auto make :
         {truncated_headers, cut_chunk_lists, odd_chunk_lists, dimensions, random_payloads}) {
        // The vector from make() lives until this loop ends, so its cases can be moved out.
        for (Hostile& c : make())
            cases.push_back(std::move(c));
    }
    return cases;
}
