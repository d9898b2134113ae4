#pragma once

// ImageMagick 6's public API, and the few calls that its coders use which Debian's development
// package exports but does not declare (they sit in headers that only ImageMagick's own build
// has).
#include <magick/MagickCore.h>

#include <cstddef>
#include <cstdint>

extern "C" {

typedef enum {
    UndefinedBlobMode,
    ReadBlobMode,
    ReadBinaryBlobMode,
    WriteBlobMode,
    WriteBinaryBlobMode,
    AppendBlobMode,
    AppendBinaryBlobMode
} BlobMode;

MagickBooleanType OpenBlob(const ImageInfo*, Image*, const BlobMode, ExceptionInfo*);
MagickBooleanType CloseBlob(Image*);
ssize_t ReadBlob(Image*, const size_t, unsigned char*);
ssize_t WriteBlob(Image*, const size_t, const unsigned char*);
}

// The image property that carries an ELG file's header with its image: the bytes from the
// file's start to its payload (form, bytes 0-2, depth, size, aux fields, a form 2 file's chunk
// list) in lower-case hexadecimal. Writing keeps the form, bytes 0-2, aux fields and chunks;
// the size and depth are the new image's.
inline constexpr const char* header_property = "elg:header";

Image* read_elg_image(const ImageInfo* image_info, ExceptionInfo* exception);
MagickBooleanType write_elg_image(const ImageInfo* image_info, Image* image);

// Memory taken from ImageMagick's memory resource, so that its limits (-limit memory,
// policy.xml) count it, and given back when it goes out of scope.
struct MagickBuffer {
    std::uint8_t* bytes = nullptr;
    std::size_t size = 0;

    MagickBuffer() = default;
    MagickBuffer(const MagickBuffer&) = delete;
    MagickBuffer& operator=(const MagickBuffer&) = delete;
    ~MagickBuffer();
    // False, the buffer unchanged, when the limit or the system refuses `size` bytes.
    bool acquire(std::size_t new_size);
    // Keeps the first `size` bytes and grows to `new_size`; false when refused.
    bool grow(std::size_t new_size);
};
