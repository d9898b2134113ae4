#pragma once

// What the GIMP plug-in does with ELG files, in plain C++ apart from GIMP's calls: a file read
// into one layer with its header, and a layer encoded into a file that keeps an original's
// header. The GIMP 2.10 front end (file_elg_gimp2.cpp) only moves these bytes in and out of
// images, drawables and parasites; it is fuzzed and tested under the sanitizers without GIMP.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "elg/elg.h"

// The most pixels loaded: 2^27, 16384 x 8192 say. The decoded layer then takes 512 MiB at most
// and the alpha plane 128 MiB, whatever size a hostile header claims; GIMP itself takes images
// of up to 524288 pixels a side, more than an ELG header can name.
inline constexpr std::uint64_t most_layer_pixels = std::uint64_t{1} << 27;

// The most bytes of a header with its chunk list that are read: a longer list is not art but a
// hostile file.
inline constexpr std::size_t most_header_bytes = std::size_t{16} << 20;

// The name of the image parasite that carries an ELG file's header through edits, undo and XCF.
inline constexpr const char* header_parasite_name = "elg-header";

// An ELG file as one GIMP layer: straight RGBA for a 32-bit file, RGB for a 24-bit one, rows
// top to bottom with no padding, the pixels elgtool decodes (0 where no code reached).
struct ElgLayer {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool has_alpha = false;
    std::vector<std::uint8_t> pixels;  // width * height * (has_alpha ? 4 : 3) bytes
    // The file's bytes up to its payload (form, bytes 0-2, depth, size, aux fields, a form 2
    // file's chunk list): the parasite's bytes. Empty when the chunk list does not end, so that
    // no encoder could keep it.
    std::vector<std::uint8_t> header;
    // One line for each plane whose stream ran out or met a damaged code, in the library's
    // words: "colour plane ran out at byte 12 after 1 of 4 pixels".
    std::vector<std::string> faults;
};

// Reads the ELG file open on `fd` from its position: the header as far as its chunk list goes
// (at most most_header_bytes), then as much payload as an image of the header's size can use,
// never more. An empty text when read, else why not ("chunk list longer than 16 MiB", the
// system's error).
std::string read_elg_file(int fd, std::vector<std::uint8_t>& file);

// Decodes `file` into `layer`. An empty text when it loaded (damaged and short streams load,
// with their faults), else why not, in elgtool's words: "not an ELG file: it starts like a PNG",
// "truncated header", "the image has no pixels (0x5)", the pixel limit; `layer` is then empty.
std::string load_elg_layer(std::span<const std::uint8_t> file, ElgLayer& layer);

// The depth of an export, by the library's rule for an edit written over its original.
struct ExportDepth {
    std::uint32_t depth = 0;  // 24 or 32
    // "alpha dropped: ..." when the depth is 24 and a pixel is not opaque; else empty.
    std::string warning;
};

// The depth that `rgba` (as for encode_elg_export) is exported at: `asked` (24 or 32) when it is
// not 0; else the original's, `header`'s (the parasite's bytes), when there is one; else 24 when
// every pixel is opaque and 32 when one is not. An empty text when it can be exported, else why
// not (the refusals of encode_elg_export for the size and the header, a depth that is not 0, 24
// or 32).
std::string export_depth(std::span<const std::uint8_t> rgba, std::uint32_t width,
                         std::uint32_t height, std::uint32_t asked,
                         std::span<const std::uint8_t> header, ExportDepth& depth);

// Levels as the library's: 1 fastest to 9 smallest, 0 the default.
inline constexpr int default_level = 3;  // what level 0 means
inline constexpr int largest_level = 9;

// Encodes `rgba` (straight red, green, blue, alpha, rows top to bottom `width` * 4 bytes apart)
// into `out` at `depth` (24 or 32: export_depth's), telling `progress` (which may be null) how
// far it is, keeping the form, bytes 0-2, aux fields and chunk list of `header` when it is not
// empty. An empty text when encoded, else why not ("ELG images have at most 65535 pixels a side,
// not 70000x20", "compression level 12 is not 0 to 9", a header that is not an ELG file's).
std::string encode_elg_export(std::span<const std::uint8_t> rgba, std::uint32_t width,
                              std::uint32_t height, std::uint32_t depth,
                              std::span<const std::uint8_t> header, int level,
                              std::vector<std::uint8_t>& out,
                              const elg_progress* progress = nullptr);

// What the export keeps of `header`, for the export dialog: "form 2, bytes 0-2 \"ELG\", aux 7
// and 8, 2 chunks"; "none: a new short header" for an empty one.
std::string describe_header(std::span<const std::uint8_t> header);
