// The ImageMagick coder on any file, as ImageMagick reads a blob of the format ELG: the header
// alone (ping) and the whole image. Each either fails with an exception or gives one image of
// the header's size, the same size both ways.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "elg/elg.h"
#include "magick.hpp"

extern "C" size_t RegisterELGImage(void);

namespace {

// Images larger than this are passed over: their buffers would only measure the allocator, and
// the decoders have fuzz targets of their own.
constexpr std::uint64_t largest_pixels = std::uint64_t{1} << 16;

struct Read {
    bool image;
    std::size_t width, height;
};

Read read(const std::uint8_t* data, std::size_t size, bool ping) {
    ImageInfo* info = AcquireImageInfo();
    std::strcpy(info->magick, "ELG");
    std::strcpy(info->filename, "elg:fuzz");
    info->ping = ping ? MagickTrue : MagickFalse;
    ExceptionInfo* exception = AcquireExceptionInfo();
    // An exact-length copy, so that a read past the end is seen.
    std::vector<std::uint8_t> copy(data, data + size);
    Image* image = BlobToImage(info, copy.data(), copy.size(), exception);
    Read r{image != nullptr, 0, 0};
    if (image != nullptr) {
        r.width = image->columns;
        r.height = image->rows;
        if (GetNextImageInList(image) != nullptr) std::abort();
        DestroyImageList(image);
    }
    DestroyExceptionInfo(exception);
    DestroyImageInfo(info);
    return r;
}

}  // namespace

// ImageMagick keeps the coders' entries it has loaded until the process ends: not the coder's.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:SetMagickInfo\nleak:libMagickCore-6.Q16.so\n";
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    MagickCoreGenesis(nullptr, MagickFalse);
    SetMagickResourceLimit(ThreadResource, 1);
    // The list of formats is made on its first use: the coder joins it after.
    ExceptionInfo* exception = AcquireExceptionInfo();
    (void)GetMagickInfo("*", exception);
    DestroyExceptionInfo(exception);
    RegisterELGImage();

    // ImageMagick's caches fill on the first read; after that each input frees what it takes.
    const std::uint8_t warm[] = {'E', 'L', 'G', 24, 1, 0, 1, 0, 0, 1, 2, 3};
    read(warm, sizeof warm, false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    elg_info info{};
    if (elg_read_info(data, size, &info) == ELG_OK &&
        std::uint64_t{info.width} * info.height > largest_pixels) {
        return 0;
    }
    const Read ping = read(data, size, true);
    const Read whole = read(data, size, false);
    if (whole.image && !ping.image) std::abort();
    if (whole.image && (whole.width != ping.width || whole.height != ping.height)) std::abort();
    if (ping.image && (ping.width != info.width || ping.height != info.height)) std::abort();
    return 0;
}
