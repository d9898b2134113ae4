#include "elg/other_formats.hpp"

#include <cstddef>

namespace {

using Head = std::span<const std::uint8_t>;

// A signature is a string literal; its bytes are all compared, zeros within it included (the
// library has no C runtime on every target, so no strlen or memcmp).
template <std::size_t n>
bool starts_with(Head head, const char (&signature)[n], std::size_t at = 0) {
    constexpr std::size_t length = n - 1;
    if (head.size() < at + length) return false;
    for (std::size_t i = 0; i < length; ++i)
        if (head[at + i] != static_cast<std::uint8_t>(signature[i])) return false;
    return true;
}

std::uint32_t le16_at(Head head, std::size_t at) {
    return head[at] | std::uint32_t{head[at + 1]} << 8;
}

std::uint32_t le32_at(Head head, std::size_t at) {
    return le16_at(head, at) | le16_at(head, at + 2) << 16;
}

std::uint32_t be32_at(Head head, std::size_t at) {
    return std::uint32_t{head[at]} << 24 | std::uint32_t{head[at + 1]} << 16 |
           std::uint32_t{head[at + 2]} << 8 | head[at + 3];
}

template <std::size_t n>
bool one_of(std::uint32_t value, const std::uint32_t (&values)[n]) {
    for (const std::uint32_t v : values)
        if (v == value) return true;
    return false;
}

// Formats whose signature leaves byte 3 other than 1, 2, 24 and 32 are named only: no ELG file
// starts as they do. The others say below which ELG files they give up.

// The BMP info headers: core (12), info (40), V2 (52), V3 (56), V4 (108), V5 (124).
constexpr std::uint32_t bmp_header_sizes[] = {12, 40, 52, 56, 108, 124};
constexpr std::size_t bmp_reserved_at = 6;  // two 16-bit fields that writers leave zero
constexpr std::size_t bmp_header_size_at = 14;

// Byte 3 of a BMP is the top byte of its file size. An ELG file whose bytes 0 and 1 are "BM"
// and whose fields make the BMP's reserved bytes zero or a known info header size is given up.
bool starts_like_bmp(Head head) {
    if (head.size() < bmp_reserved_at + 4 || !starts_with(head, "BM")) return false;
    if (le32_at(head, bmp_reserved_at) == 0) return true;
    if (head.size() < bmp_header_size_at + 4) return false;
    return one_of(le32_at(head, bmp_header_size_at), bmp_header_sizes);
}

bool is_netpbm_space(std::uint8_t c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// After its magic, a netpbm header goes on with whitespace and comments ("#" to the line's
// end), then a number (PAM: a keyword in capitals, PFM: a number that may be negative). Gives
// false where the bytes here go on otherwise: an ELG file's binary width after a magic in its
// free bytes and its depth 32 (a space) at byte 3.
bool netpbm_goes_on(Head head) {
    std::size_t at = 2;
    while (at < head.size()) {
        if (is_netpbm_space(head[at])) {
            ++at;
        } else if (head[at] == '#') {
            while (at < head.size() && head[at] != '\n' && head[at] != '\r')
                ++at;
        } else {
            const std::uint8_t c = head[at];
            if (head[1] == '7') return c >= 'A' && c <= 'Z';
            return (c >= '0' && c <= '9') || ((head[1] == 'F' || head[1] == 'f') && c == '-');
        }
    }
    return true;  // whitespace or a comment to the end of what is here: nothing says otherwise
}

// PBM, PGM, PPM, PAM and PFM: "P1" to "P7", "PF" or "Pf", then whitespace, any amount of it,
// then their first number (or keyword). A space at byte 3 reads as a short header of depth 32:
// an ELG file of depth 32 whose bytes 0 to 2 are such a magic and a whitespace byte, and whose
// width's low byte is a digit (or more whitespace, or "#"), is given up; one whose width's low
// byte is anything else stays ELG, as netpbm readers refuse it.
const char* netpbm_kind(Head head) {
    if (head.size() < 3 || head[0] != 'P' || !is_netpbm_space(head[2])) return nullptr;
    if (!netpbm_goes_on(head)) return nullptr;
    switch (head[1]) {
        case '1':
        case '4': return "PBM";
        case '2':
        case '5': return "PGM";
        case '3':
        case '6': return "PPM";
        case '7': return "PAM";
        case 'F':
        case 'f': return "PFM";
        default: return nullptr;
    }
}

// ISO base media files (HEIF, AVIF, JPEG 2000's JP2, MP4) start with a box "ftyp" whose size
// is often 24 or 32, a short header's depth at byte 3: an ELG file whose bytes 4 to 7 (its
// width and height) spell "ftyp" after three zero bytes is given up.
OtherFormat iso_media_kind(Head head) {
    if (!starts_with(head, "ftyp", 4) || be32_at(head, 0) < 8) return {};
    constexpr std::size_t brand_at = 8;
    static constexpr char brands[][5] = {"avif", "avis", "heic", "heix", "heim", "heis", "hevc",
                                         "hevx", "mif1", "msf1", "jp2 ", "jpx ", "jpm "};
    static constexpr OtherFormat kinds[] = {
        {"AVIF", "an"},     {"AVIF", "an"},     {"HEIF", "a"},     {"HEIF", "a"}, {"HEIF", "a"},
        {"HEIF", "a"},      {"HEIF", "a"},      {"HEIF", "a"},     {"HEIF", "a"}, {"HEIF", "a"},
        {"JPEG 2000", "a"}, {"JPEG 2000", "a"}, {"JPEG 2000", "a"}};
    for (std::size_t i = 0; i < sizeof brands / sizeof brands[0]; ++i)
        if (starts_with(head, brands[i], brand_at)) return kinds[i];
    return {"MP4", "an"};
}

// DDS: "DDS " and its header's size, 124. Byte 3 reads as depth 32 of an image 124 pixels wide
// and 0 high: an ELG file of no pixels whose bytes 0 to 2 are "DDS" is given up.
bool starts_like_dds(Head head) {
    return starts_with(head, "DDS ") && (head.size() < 8 || le32_at(head, 4) == 124);
}

// A GIMP brush: its header's size (20 or more, big-endian), then its version, 1 or 2. A size
// whose low byte is 24 or 32 reads as a short header of an image 0 pixels wide (the version's
// zero bytes): an ELG file of no pixels whose bytes 4 to 7 are 0 0 0 1 or 0 0 0 2 is given up.
bool starts_like_gimp_brush(Head head) {
    constexpr std::uint32_t least_header = 20;
    if (head.size() < 8 || be32_at(head, 0) < least_header) return false;
    const std::uint32_t version = be32_at(head, 4);
    return version == 1 || version == 2;
}

// A QuickTime image: an atom "idsc", "iicc" or "idat" with its big-endian size in front, which
// may be 24 or 32: an ELG file whose bytes 4 to 7 (its width and height) spell such a name
// after three zero bytes is given up.
bool starts_like_quicktime_image(Head head) {
    if (head.size() < 8 || be32_at(head, 0) < 8) return false;
    return starts_with(head, "idsc", 4) || starts_with(head, "iicc", 4) ||
           starts_with(head, "idat", 4);
}

// ICO and CUR: reserved 0, type 1 or 2, then a count of images. Byte 3 is 0: named only.
const char* icon_kind(Head head) {
    if (head.size() < 4 || head[0] != 0 || head[1] != 0 || head[3] != 0) return nullptr;
    if (head[2] != 1 && head[2] != 2) return nullptr;
    if (head.size() >= 6 && le16_at(head, 4) == 0) return nullptr;
    return head[2] == 1 ? "ICO" : "CUR";
}

// PCX: 0x0A, a version (0, 2 to 5), an encoding (0 or 1), then bits a pixel (1, 2, 4 or 8):
// 1 and 2 select an ELG header form, so an ELG file of form 1 or 2 whose bytes 0 to 2 are such
// a start is given up.
bool starts_like_pcx(Head head) {
    static constexpr std::uint32_t versions[] = {0, 2, 3, 4, 5};
    static constexpr std::uint32_t bits[] = {1, 2, 4, 8};
    return head.size() >= 4 && head[0] == 0x0A && one_of(head[1], versions) && head[2] <= 1 &&
           one_of(head[3], bits);
}

// TGA has no signature: its 18-byte header is checked field by field, as far as `head` holds
// it. Byte 3 is the low byte of the colour map's first index, which a colour-mapped file may set
// to anything and other files leave unread. The fields that must agree: a colour map type of 0
// or 1; an image type that is colour-mapped (1, 9: with a map), true-colour or grey (2, 3, 10,
// 11); a map entry of 15, 16, 24 or 32 bits when there is a map; a pixel depth of 1, 8, 15, 16,
// 24 or 32; no interleaving in the descriptor; a width and a height. An ELG file whose bytes 1
// and 2 are 0 or 1 and such a type is given up where its later fields happen to agree.
bool starts_like_tga(Head head) {
    static constexpr std::uint32_t mapped_types[] = {1, 9};
    static constexpr std::uint32_t unmapped_types[] = {2, 3, 10, 11};
    static constexpr std::uint32_t entry_bits[] = {15, 16, 24, 32};
    static constexpr std::uint32_t pixel_bits[] = {1, 8, 15, 16, 24, 32};
    constexpr std::size_t entry_bits_at = 7, width_at = 12, height_at = 14, depth_at = 16,
                          descriptor_at = 17;
    constexpr std::uint8_t interleave_bits = 0xC0;
    if (head.size() < 4 || head[1] > 1) return false;
    const bool mapped = head[1] == 1;
    if (!one_of(head[2], unmapped_types) && !(mapped && one_of(head[2], mapped_types)))
        return false;
    const auto holds = [&](std::size_t at, std::size_t n) { return head.size() >= at + n; };
    if (mapped && holds(entry_bits_at, 1) && !one_of(head[entry_bits_at], entry_bits)) return false;
    if (holds(width_at, 2) && le16_at(head, width_at) == 0) return false;
    if (holds(height_at, 2) && le16_at(head, height_at) == 0) return false;
    if (holds(depth_at, 1) && !one_of(head[depth_at], pixel_bits)) return false;
    if (holds(descriptor_at, 1) && (head[descriptor_at] & interleave_bits) != 0) return false;
    return true;
}

// WBMP (type 0): two zero bytes, then the width and the height as multi-byte integers (7 bits a
// byte, the top bit set on all but the last). A width below 128 makes byte 3 the height: an ELG
// file whose bytes 0 and 1 are zero and whose byte 2 is not, with its byte 3 (and, from a width
// of 128, byte 4) making such integers, is given up. Bytes 0 to 2 all zero stay ELG: a WBMP is
// at least 1 pixel wide.
bool starts_like_wbmp(Head head) {
    constexpr std::size_t most_bytes = 4;  // 28 bits: more than any reader takes
    if (head.size() < 4 || head[0] != 0 || head[1] != 0) return false;
    std::size_t at = 2;
    for (int field = 0; field < 2; ++field) {
        std::uint32_t value = 0;
        for (std::size_t n = 0;; ++n) {
            if (at >= head.size()) return field == 1;  // cut in the height: judged so far
            if (n == most_bytes) return false;
            const std::uint8_t b = head[at++];
            value = value << 7 | (b & 0x7Fu);
            if ((b & 0x80) == 0) break;
        }
        if (value == 0) return false;
    }
    return true;
}

}  // namespace

OtherFormat other_format(Head head) {
    if (starts_with(head, "\x89PNG\r\n\x1A\n")) return {"PNG", "a"};
    if (starts_with(head, "\x8AMNG\r\n\x1A\n")) return {"MNG", "an"};
    if (starts_like_bmp(head)) return {"BMP", "a"};
    if (starts_with(head, "\xFF\xD8\xFF")) return {"JPEG", "a"};
    if (starts_with(head, "GIF87a") || starts_with(head, "GIF89a")) return {"GIF", "a"};
    if (starts_with(head, "RIFF") && starts_with(head, "WEBP", 8)) return {"WebP", "a"};
    if (starts_with(head, "II*\0") || starts_with(head, "MM\0*") || starts_with(head, "II+\0") ||
        starts_with(head, "MM\0+"))
        return {"TIFF", "a"};
    if (starts_with(head, "qoif")) return {"QOI", "a"};
    if (starts_with(head, "8BPS")) return {"PSD", "a"};
    if (starts_with(head, "icns")) return {"ICNS", "an"};
    if (starts_with(head, "\x76\x2F\x31\x01")) return {"OpenEXR", "an"};
    if (starts_with(head, "\x01\xDA") && head.size() >= 4 && head[2] <= 1 &&
        (head[3] == 1 || head[3] == 2))
        return {"SGI", "an"};
    // JPEG XL's container only: its bare code stream's signature, FF 0A, is two bytes, whose
    // third and fourth are any (no reader of this machine takes it).
    if (starts_with(head, "\0\0\0\x0CJXL \r\n\x87\n")) return {"JPEG XL", "a"};
    if (starts_with(head, "\xFF\x4F\xFF\x51") || starts_with(head, "\0\0\0\x0CjP  \r\n\x87\n"))
        return {"JPEG 2000", "a"};
    if (const OtherFormat iso = iso_media_kind(head); iso.name != nullptr) return iso;
    if (starts_like_dds(head)) return {"DDS", "a"};
    if (starts_like_quicktime_image(head)) return {"QuickTime image", "a"};
    if (starts_like_gimp_brush(head)) return {"GIMP brush", "a"};
    if (const char* kind = netpbm_kind(head)) return {kind, "a"};
    if (const char* kind = icon_kind(head)) return {kind, kind[0] == 'I' ? "an" : "a"};
    if (starts_like_pcx(head)) return {"PCX", "a"};
    // A true-colour TGA that leaves its map's first index unread can start as a WBMP does: its
    // whole header, when there, decides.
    constexpr std::size_t tga_header_size = 18;
    const bool tga = starts_like_tga(head);
    if (tga && head.size() >= tga_header_size) return {"TGA", "a"};
    if (starts_like_wbmp(head)) return {"WBMP", "a"};
    if (tga) return {"TGA", "a"};
    return {nullptr, nullptr};
}
