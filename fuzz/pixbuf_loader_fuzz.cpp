// The gdk-pixbuf loader on any file, through both of its paths: the whole file from a stream,
// and the same bytes in pieces. Either both fail with an error, or both give the same image of
// the header's size, told once to the size callback and handed to the prepared one.
#define GDK_PIXBUF_ENABLE_BACKEND
#include <gdk-pixbuf/gdk-pixbuf-io.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gdk_pixbuf/elg_pixbuf.hpp"

extern "C" void fill_vtable(GdkPixbufModule* module);

namespace {

// Images larger than this are passed over: their buffers would only measure the allocator, and
// the decoders have fuzz targets of their own.
constexpr std::uint64_t largest_pixels = std::uint64_t{1} << 16;

struct Seen {
    int size_calls = 0, width = 0, height = 0;
    GdkPixbuf* prepared = nullptr;
};

void on_size(int* width, int* height, gpointer data) {
    auto* seen = static_cast<Seen*>(data);
    ++seen->size_calls;
    seen->width = *width;
    seen->height = *height;
}

void on_prepared(GdkPixbuf* pixbuf, GdkPixbufAnimation* /*animation*/, gpointer data) {
    auto* seen = static_cast<Seen*>(data);
    if (seen->prepared != nullptr) std::abort();
    seen->prepared = GDK_PIXBUF(g_object_ref(pixbuf));
}

void on_updated(GdkPixbuf* /*pixbuf*/, int, int, int, int, gpointer /*data*/) {}

bool same_pixels(GdkPixbuf* a, GdkPixbuf* b) {
    const gsize size = gdk_pixbuf_get_byte_length(a);
    return gdk_pixbuf_get_width(a) == gdk_pixbuf_get_width(b) &&
           gdk_pixbuf_get_height(a) == gdk_pixbuf_get_height(b) &&
           gdk_pixbuf_get_n_channels(a) == gdk_pixbuf_get_n_channels(b) &&
           gdk_pixbuf_get_rowstride(a) == gdk_pixbuf_get_rowstride(b) &&
           gdk_pixbuf_get_byte_length(b) == size &&
           std::memcmp(gdk_pixbuf_read_pixels(a), gdk_pixbuf_read_pixels(b), size) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    elg_info info{};
    const elg_status status = elg_read_info(data, size, &info);
    const std::uint64_t pixels = std::uint64_t{info.width} * info.height;
    if (status == ELG_OK && pixels > largest_pixels && pixels <= max_pixels) return 0;

    static GdkPixbufModule module = [] {
        GdkPixbufModule m{};
        fill_vtable(&m);
        return m;
    }();

    GdkPixbuf* whole = nullptr;
    GError* whole_error = nullptr;
    if (size != 0) {
        FILE* f = fmemopen(const_cast<std::uint8_t*>(data), size, "rb");
        if (f == nullptr) std::abort();
        whole = module.load(f, &whole_error);
        std::fclose(f);
        if ((whole == nullptr) == (whole_error == nullptr)) std::abort();
    }

    Seen seen;
    GError* error = nullptr;
    gpointer context = module.begin_load(on_size, on_prepared, on_updated, &seen, &error);
    const std::size_t piece = 1 + size % 97;
    bool ok = true;
    for (std::size_t at = 0; ok && at < size; at += piece) {
        ok = module.load_increment(context, data + at, guint(std::min(piece, size - at)), &error);
    }
    if (ok) {
        ok = module.stop_load(context, &error);
    } else {
        module.stop_load(context, nullptr);
    }
    if (ok != (error == nullptr) || ok != (seen.prepared != nullptr)) std::abort();

    const bool loads =
        status == ELG_OK && elg_plausible(data, size) && pixels != 0 && pixels <= max_pixels;
    if (ok != loads || seen.size_calls != (loads ? 1 : 0)) std::abort();
    if (size != 0 && (whole != nullptr) != ok) std::abort();
    if (ok) {
        if (seen.width != int(info.width) || seen.height != int(info.height)) std::abort();
        if (gdk_pixbuf_get_has_alpha(seen.prepared) != (info.depth == 32)) std::abort();
        if (whole != nullptr && !same_pixels(whole, seen.prepared)) std::abort();
        g_object_unref(seen.prepared);
    }
    if (whole != nullptr) g_object_unref(whole);
    g_clear_error(&whole_error);
    g_clear_error(&error);
    return 0;
}
