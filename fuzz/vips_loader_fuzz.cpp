// The libvips loaders on any file, from a buffer and from a source: each either fails or gives
// an image of the header's size and bands whose every pixel is computed, and both agree.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "elg/elg.h"
#include "vips_elg.hpp"

namespace {

// Images larger than this are passed over: their buffers would only measure the allocator, and
// the decoders have fuzz targets of their own.
constexpr std::uint64_t largest_pixels = std::uint64_t{1} << 16;

struct Load {
    bool image;
    int width, height, bands;
    double average;
};

Load finish(int status, VipsImage* image) {
    Load l{false, 0, 0, 0, 0};
    if (status == 0) {
        double average = 0;
        if (vips_avg(image, &average, nullptr) == 0) {
            l = {true, image->Xsize, image->Ysize, image->Bands, average};
        }
        g_object_unref(image);
    }
    vips_error_clear();
    return l;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (VIPS_INIT("vips_loader_fuzz") != 0) std::abort();
    vips_cache_set_max(0);
    vips_concurrency_set(1);
    elg_register_types();
    // Damaged streams warn through GLib; the fuzzer reads only its own output.
    g_log_set_handler(
        "VIPS", G_LOG_LEVEL_WARNING, [](const gchar*, GLogLevelFlags, const gchar*, gpointer) {},
        nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    elg_info info{};
    if (elg_read_info(data, size, &info) == ELG_OK &&
        std::uint64_t{info.width} * info.height > largest_pixels) {
        return 0;
    }
    // An exact-length copy, so that a read past the end is seen.
    std::vector<std::uint8_t> copy(data, data + size);
    VipsBlob* blob = vips_blob_new(nullptr, copy.data(), copy.size());
    VipsImage* image = nullptr;
    const Load from_buffer = finish(vips_call("elgload_buffer", blob, &image, nullptr), image);
    vips_area_unref(VIPS_AREA(blob));

    VipsSource* source = vips_source_new_from_memory(copy.data(), copy.size());
    image = nullptr;
    const Load from_source = finish(vips_call("elgload_source", source, &image, nullptr), image);
    g_object_unref(source);

    if (from_buffer.image != from_source.image) std::abort();
    if (!from_buffer.image) return 0;
    if (from_buffer.width != int(info.width) || from_buffer.height != int(info.height) ||
        from_buffer.bands != (info.depth == 32 ? 4 : 3) ||
        from_buffer.average != from_source.average) {
        std::abort();
    }
    return 0;
}
