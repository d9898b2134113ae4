// Reading: the header alone for `ping` (identify -ping), else the pixels, with a warning for a
// stream that ends early or at a damaged code.
#include <algorithm>
#include <cstdio>

#include "elg/elg.h"
#include "host_limits/host_limits.hpp"
#include "magick.hpp"

namespace {

constexpr std::size_t first_read = 4096;
constexpr std::size_t read_block = std::size_t{1} << 20;

// Hexadecimal digits of the header bytes, two a byte, for the property.
constexpr char hex_digits[] = "0123456789abcdef";

// Appends up to `want` more bytes of the blob to `file` (`used` bytes so far); false when
// memory is refused. `used` stays put at the end of the blob.
bool read_more(Image* image, MagickBuffer& file, std::size_t& used, std::size_t want) {
    if (!file.grow(used + want)) return false;
    while (want > 0) {
        const ssize_t got = ReadBlob(image, want, file.bytes + used);
        if (got <= 0) break;
        used += std::size_t(got);
        want -= std::size_t(got);
    }
    return true;
}

Image* fail(Image* image, ExceptionInfo* exception, ExceptionType severity, const char* filename,
            const char* reason) {
    (void)ThrowMagickException(exception, GetMagickModule(), severity, reason, "`%s'", filename);
    (void)CloseBlob(image);
    return DestroyImageList(image);
}

void set_header_property(Image* image, const std::uint8_t* header, std::uint64_t size) {
    MagickBuffer text;
    if (!text.acquire(std::size_t(size) * 2 + 1)) return;
    for (std::uint64_t i = 0; i < size; ++i) {
        text.bytes[2 * i] = std::uint8_t(hex_digits[header[i] >> 4]);
        text.bytes[2 * i + 1] = std::uint8_t(hex_digits[header[i] & 15]);
    }
    text.bytes[2 * size] = 0;
    (void)SetImageProperty(image, header_property, reinterpret_cast<const char*>(text.bytes));
}

}  // namespace

Image* read_elg_image(const ImageInfo* image_info, ExceptionInfo* exception) {
    Image* image = AcquireImage(image_info);
    if (OpenBlob(image_info, image, ReadBinaryBlobMode, exception) == MagickFalse) {
        return DestroyImageList(image);
    }
    const char* name = image_info->filename;
    char reason[256];

    // The header, as far as its chunk list goes.
    MagickBuffer file;
    std::size_t used = 0;
    std::size_t header_size = 0;
    for (std::size_t want = first_read; header_size == 0; want = used) {
        const std::size_t before = used;
        if (used >= host_limits::max_header_bytes) {
            std::snprintf(reason, sizeof reason, "a chunk list longer than %zu bytes",
                          host_limits::max_header_bytes);
            return fail(image, exception, CorruptImageError, name, reason);
        }
        if (!read_more(image, file, used, std::min(want, host_limits::max_header_bytes - used))) {
            return fail(image, exception, ResourceLimitError, name, "MemoryAllocationFailed");
        }
        header_size = elg_header_size(file.bytes, used);
        if (used == before) break;  // the end of the blob
    }
    if (elg_refusal_text(file.bytes, used, reason, sizeof reason) != 0) {
        return fail(image, exception, CorruptImageError, name, reason);
    }
    elg_info info{};
    (void)elg_read_info(file.bytes, used, &info);
    if (info.width == 0 || info.height == 0) {
        std::snprintf(reason, sizeof reason, "the image has no pixels (%ux%u)", info.width,
                      info.height);
        return fail(image, exception, CorruptImageError, name, reason);
    }
    image->columns = info.width;
    image->rows = info.height;
    image->depth = 8;
    image->matte = info.depth == 32 ? MagickTrue : MagickFalse;
    if (host_limits::header_complete(header_size, used)) {
        set_header_property(image, file.bytes, header_size);
    }
    if (image_info->ping != MagickFalse) {
        (void)CloseBlob(image);
        return GetFirstImageInList(image);
    }

    // ImageMagick's limits (policy.xml, -limit) judge the size before anything is allocated.
    if (SetImageExtent(image, info.width, info.height) == MagickFalse) {
        InheritException(exception, &image->exception);
        (void)CloseBlob(image);
        return DestroyImageList(image);
    }
    // What lies past the codes' reach is never decoded, nor read.
    const std::uint64_t needed = std::min<std::uint64_t>(
        info.payload_offset + elg_payload_bound(info.width, info.height, info.depth),
        std::uint64_t(SIZE_MAX) / 2);
    while (used < needed) {
        const std::size_t before = used;
        if (!read_more(image, file, used, std::min<std::size_t>(needed - used, read_block))) {
            return fail(image, exception, ResourceLimitError, name, "MemoryAllocationFailed");
        }
        if (used == before) break;
    }
    (void)elg_read_info(file.bytes, used, &info);

    const std::size_t stride = std::size_t(info.width) * 4;
    const std::size_t pixels_size = stride * info.height;
    const std::size_t work_size = elg_work_size(&info, nullptr, stride);
    MagickBuffer pixels, work;
    if (!pixels.acquire(pixels_size) || (work_size != 0 && !work.acquire(work_size))) {
        return fail(image, exception, ResourceLimitError, name, "MemoryAllocationFailed");
    }
    const elg_decode_options options{ELG_RGBA, 0, 0};
    elg_report report{};
    // A 24-bit image is opaque, also where no code reached: its pixels' opacity is set, so that
    // turning its alpha on later (-alpha on, a composite) shows it opaque.
    const elg_status status =
        elg_decode_with_flags(file.bytes, used, &options, ELG_DECODE_OPAQUE, pixels.bytes,
                              pixels_size, stride, work.bytes, work_size, &report);
    if (status != ELG_OK)
        return fail(image, exception, CorruptImageError, name, elg_status_text(status));
    const MagickBooleanType matte = image->matte;
    const MagickBooleanType imported =
        ImportImagePixels(image, 0, 0, info.width, info.height, "RGBA", CharPixel, pixels.bytes);
    image->matte = matte;  // the import of "RGBA" turns it on
    if (imported == MagickFalse) {
        InheritException(exception, &image->exception);
        (void)CloseBlob(image);
        return DestroyImageList(image);
    }
    // The pixels decoded so far stand; the image is still read, as ImageMagick's own coders
    // read a damaged file, with a warning that -regard-warnings makes an error.
    for (const elg_plane plane : {ELG_PLANE_COLOR, ELG_PLANE_ALPHA}) {
        if (elg_plane_fault_text(&info, &report, plane, reason, sizeof reason) != 0) {
            (void)ThrowMagickException(exception, GetMagickModule(), CorruptImageWarning, reason,
                                       "`%s'", name);
        }
    }
    (void)CloseBlob(image);
    return GetFirstImageInList(image);
}
