// Writing, keeping the header of the file the image was read from (the property elg:header):
// form, bytes 0-2, aux fields and chunks, and its depth unless -define elg:depth=24 or 32 asks
// another; an image of its own is 24-bit when opaque, 32-bit otherwise.
#include <cstdio>
#include <cstring>

#include "elg/elg.h"
#include "magick.hpp"

namespace {

constexpr std::uint32_t largest_side = 65535;
constexpr int largest_level = 9;
constexpr std::size_t undefined_quality = 0;  // no -quality given

MagickBooleanType fail(Image* image, ExceptionType severity, const char* reason) {
    (void)ThrowMagickException(&image->exception, GetMagickModule(), severity, reason, "`%s'",
                               image->filename);
    (void)CloseBlob(image);
    return MagickFalse;
}

int digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The header bytes that the property's text gives; false when it is not the hexadecimal of
// an ELG header that ends where the text does.
bool header_of(const char* text, MagickBuffer& header) {
    const std::size_t length = std::strlen(text);
    if (length == 0 || length % 2 != 0 || !header.acquire(length / 2)) return false;
    for (std::size_t i = 0; i < length / 2; ++i) {
        const int high = digit(text[2 * i]), low = digit(text[2 * i + 1]);
        if (high < 0 || low < 0) return false;
        header.bytes[i] = std::uint8_t(high * 16 + low);
    }
    return elg_header_size(header.bytes, header.size) == header.size;
}

// The depth that -define elg:depth=24 or 32 asks for, into `depth` (0 when none is asked);
// false for another value.
constexpr const char* depth_define = "elg:depth";

bool depth_asked(const ImageInfo* image_info, std::uint32_t& depth) {
    const char* value = GetImageOption(image_info, depth_define);
    depth = 0;
    if (value == nullptr) return true;
    if (std::strcmp(value, "24") == 0) depth = 24;
    if (std::strcmp(value, "32") == 0) depth = 32;
    return depth != 0;
}

// -quality as ImageMagick's PNG coder takes it: its tens are the compression level, 1 the
// fastest and 9 the smallest (a quality below 10 is the fastest); no quality is the default.
int level_of(std::size_t quality) {
    if (quality == undefined_quality) return 0;
    const std::size_t tens = quality / 10;
    if (tens < 1) return 1;
    return tens > std::size_t(largest_level) ? largest_level : int(tens);
}

}  // namespace

MagickBooleanType write_elg_image(const ImageInfo* image_info, Image* image) {
    if (OpenBlob(image_info, image, WriteBinaryBlobMode, &image->exception) == MagickFalse) {
        return MagickFalse;
    }
    char reason[256];
    if (image->columns > largest_side || image->rows > largest_side) {
        std::snprintf(reason, sizeof reason,
                      "ELG images have at most 65535 pixels a side, not %zux%zu", image->columns,
                      image->rows);
        return fail(image, ImageError, reason);
    }
    MagickBuffer like;
    const char* header_text = GetImageProperty(image, header_property);
    if (header_text != nullptr && !header_of(header_text, like)) {
        std::snprintf(reason, sizeof reason, "the property %s is not the header of an ELG file",
                      header_property);
        return fail(image, OptionError, reason);
    }
    (void)TransformImageColorspace(image, sRGBColorspace);

    const auto width = std::uint32_t(image->columns), height = std::uint32_t(image->rows);
    elg_encode_options options{};
    options.layout = ELG_RGBA;
    options.level = level_of(image_info->quality);
    options.like = like.size != 0 ? like.bytes : nullptr;
    options.like_size = like.size;
    if (!depth_asked(image_info, options.depth)) {
        std::snprintf(reason, sizeof reason, "-define %s takes 24 or 32, not %s", depth_define,
                      GetImageOption(image_info, depth_define));
        return fail(image, OptionError, reason);
    }

    const std::size_t stride = std::size_t(width) * 4;
    MagickBuffer pixels;
    if (!pixels.acquire(stride * height))
        return fail(image, ResourceLimitError, "MemoryAllocationFailed");
    if (ExportImagePixels(image, 0, 0, width, height, "RGBA", CharPixel, pixels.bytes,
                          &image->exception) == MagickFalse) {
        (void)CloseBlob(image);
        return MagickFalse;
    }
    // An image without alpha is opaque, whatever its pixels' unused opacity holds.
    if (image->matte == MagickFalse) {
        for (std::size_t i = 3; i < pixels.size; i += 4)
            pixels.bytes[i] = 0xFF;
    }
    // The library's rule: a depth asked for holds; else an edit keeps its original's depth, and
    // an image of its own is 24-bit when it is opaque, 32-bit otherwise.
    int dropped = 0;
    std::uint32_t depth = 0;
    const elg_status ruled = elg_edit_depth(pixels.bytes, pixels.size, width, height, stride,
                                            &options, &depth, &dropped);
    if (ruled != ELG_OK) return fail(image, CoderError, elg_status_text(ruled));
    options.depth = depth;
    if (dropped != 0) {
        (void)ThrowMagickException(
            &image->exception, GetMagickModule(), CoderWarning,
            options.like != nullptr && GetImageOption(image_info, depth_define) == nullptr
                ? "alpha dropped: its original is 24-bit (-define elg:depth=32 keeps it)"
                : "alpha dropped: -define elg:depth=24 keeps colour only",
            "`%s'", image->filename);
    }

    const std::size_t bound = elg_encode_bound(width, height, &options);
    const std::size_t work_size = elg_encode_work_size(width, height, &options);
    MagickBuffer work, out;
    if (!work.acquire(work_size) || !out.acquire(bound)) {
        return fail(image, ResourceLimitError, "MemoryAllocationFailed");
    }
    std::size_t size = 0;
    const elg_status status = elg_encode(pixels.bytes, pixels.size, width, height, stride, &options,
                                         work.bytes, work.size, out.bytes, out.size, &size);
    if (status != ELG_OK) return fail(image, CoderError, elg_status_text(status));
    if (WriteBlob(image, size, out.bytes) != ssize_t(size)) {
        return fail(image, CoderError, "UnableToWriteBlob");
    }
    // CloseBlob gives the blob's error status: 0 once everything reached the file.
    return CloseBlob(image) == MagickFalse ? MagickTrue : MagickFalse;
}
