#pragma once

#include <cstdint>
#include <string>

#include "imageio/image.hpp"

// The image in the file at `path` ("-": standard input) as decode and encode read it, told by
// its first bytes (ELG, PNG or BMP): RGBA, top-down, alpha 255 throughout for an image without
// alpha. A stream that stops short is a warning.
ReadResult read_any_image(const std::string& path, std::uint64_t max_pixels);

struct Difference {
    bool same_size = false;
    std::uint64_t count = 0;  // pixels that differ
    std::uint64_t first = 0;  // the index of the first that does
};

Difference compare_images(const Image& a, const Image& b);

inline bool same_pixels(const Difference& d) {
    return d.same_size && d.count == 0;
}

// "A and B have the same pixels (6 x 4)", "A and B differ in size: ...", or "A and B differ in
// 2 of 24 pixels; the first at x 3, y 2 is RGBA ... in A, ... in B".
std::string difference_text(const std::string& a_path, const std::string& b_path, const Image& a,
                            const Image& b, const Difference& d);

// The same as one JSON object: a, b, same, a_size, b_size, differing_pixels, first.
std::string difference_json(const std::string& a_path, const std::string& b_path, const Image& a,
                            const Image& b, const Difference& d);
