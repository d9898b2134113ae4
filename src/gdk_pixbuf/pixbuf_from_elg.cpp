/*
 * Decodes an ELG file held in memory into a new GdkPixbuf, or gives null. The header is checked
 * first, and its width and height then size the pixel buffer and the decoder's work memory.
 * Decoding is to RGBA whatever the file's depth; an image that is not 32-bit is then packed to RGB
 * in the same buffer.
 */
#include <cstddef>

#include "elg_pixbuf.hpp"

namespace {

constexpr std::size_t rgba_bytes = 4;
constexpr std::size_t rgb_bytes = 3;

// The pixels come from GLib's allocator, so g_free has to release them.
void free_pixels(guchar* pixels, gpointer /*data*/) {
    g_free(pixels);
}

// Packs `count` RGBA pixels into RGB in place, from the front: each write lands at or before
// the bytes still to be read.
void drop_alpha(guchar* pixels, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        // Pixel 3 moves from bytes 12-14 to 9-11, over pixel 2's old place, so pixel 2 must have
        // moved before it.
        for (std::size_t b = 0; b < rgb_bytes; ++b)
            pixels[i * rgb_bytes + b] = pixels[i * rgba_bytes + b];
    }
}

}  // namespace

GdkPixbuf* pixbuf_from_elg(std::span<const std::uint8_t> file, GError** error) {
    elg_info info{};
    if (check_header(file, true, info, error) != HeaderCheck::loadable) return nullptr;

    const std::size_t count = std::size_t{info.width} * info.height;
    const std::size_t stride = std::size_t{info.width} * rgba_bytes;
    const elg_decode_options options{ELG_RGBA, 0, max_pixels};
    const std::size_t work_size = elg_work_size(&info, &options, stride);
    auto* pixels = static_cast<guchar*>(g_try_malloc(count * rgba_bytes));
    // Null is also the right value when no work memory is needed, so the test below looks at
    // work_size too.
    void* work = work_size != 0 ? g_try_malloc(work_size) : nullptr;
    if (pixels == nullptr || (work_size != 0 && work == nullptr)) {
        g_free(pixels);
        g_free(work);
        g_set_error(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY,
                    "ELG file: not enough memory for %ux%u pixels", info.width, info.height);
        return nullptr;
    }
    // A damaged or short stream still decodes, as rastify converts it: the report is not needed.
    const elg_status status = elg_decode(file.data(), file.size(), &options, pixels,
                                         count * rgba_bytes, stride, work, work_size, nullptr);
    g_free(work);
    if (status != ELG_OK) {
        g_free(pixels);
        g_set_error(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_FAILED, "ELG file: %s",
                    elg_status_text(status));
        return nullptr;
    }

    const bool has_alpha = info.depth == 32;
    std::size_t rowstride = stride;
    if (!has_alpha) {
        drop_alpha(pixels, count);
        rowstride = std::size_t{info.width} * rgb_bytes;
        pixels = static_cast<guchar*>(g_realloc(pixels, count * rgb_bytes));  // smaller
    }
    // The pixbuf takes over the buffer and gives it to free_pixels at its end. Rows have no
    // padding: a width of 5 gives a rowstride of 20 with alpha, 15 without.
    return gdk_pixbuf_new_from_data(pixels, GDK_COLORSPACE_RGB, has_alpha, 8, int(info.width),
                                    int(info.height), int(rowstride), free_pixels, nullptr);
}
