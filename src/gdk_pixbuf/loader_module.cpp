// The module's entry points: gdk-pixbuf calls fill_info and fill_vtable, then loads through
// `load` (a whole file) or begin_load, load_increment and stop_load (a stream of pieces, kept
// until the last one, since a stream can only be decoded whole).
#include <gdk-pixbuf/gdk-pixbuf-io.h>

#include <cerrno>
#include <cstdio>

#include "elg_pixbuf.hpp"

namespace {

struct LoadContext {
    GdkPixbufModuleSizeFunc size_func;
    GdkPixbufModulePreparedFunc prepared_func;
    GdkPixbufModuleUpdatedFunc updated_func;
    gpointer user_data;
    GByteArray* file;
    bool size_told;   // the size callback has run
    bool wants_none;  // it asked for a width or height of 0: a caller that wanted only the size
};

// GByteArray counts in 32 bits, far above any file within the pixel limit.
bool append(GByteArray* file, const guint8* bytes, std::size_t size, GError** error) {
    if (size > G_MAXUINT - file->len) {
        g_set_error(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY,
                    "ELG file: larger than %u bytes", G_MAXUINT);
        return false;
    }
    g_byte_array_append(file, bytes, guint(size));
    return true;
}

std::span<const std::uint8_t> bytes_of(const GByteArray* file) {
    return {file->data, file->len};
}

GdkPixbuf* load(FILE* f, GError** error) {
    GByteArray* file = g_byte_array_new();
    guint8 buffer[65536];
    bool ok = true;
    while (ok) {
        const std::size_t n = std::fread(buffer, 1, sizeof buffer, f);
        if (n == 0) break;
        ok = append(file, buffer, n, error);
    }
    if (ok && std::ferror(f)) {
        const int code = errno;
        g_set_error(error, G_FILE_ERROR, g_file_error_from_errno(code),
                    "ELG file: could not read it (%s)", g_strerror(code));
        ok = false;
    }
    GdkPixbuf* pixbuf = ok ? pixbuf_from_elg(bytes_of(file), error) : nullptr;
    g_byte_array_unref(file);
    return pixbuf;
}

gpointer begin_load(GdkPixbufModuleSizeFunc size_func, GdkPixbufModulePreparedFunc prepared_func,
                    GdkPixbufModuleUpdatedFunc updated_func, gpointer user_data,
                    GError** /*error*/) {
    auto* context = g_new0(LoadContext, 1);
    *context = {size_func,          prepared_func, updated_func, user_data,
                g_byte_array_new(), false,         false};
    return context;
}

// Tells the caller the size as soon as the header is there, as other loaders do, so that it
// can ask for a scaled image or stop; false when the file can never load.
bool tell_size(LoadContext& c, bool complete, GError** error) {
    if (c.size_told) return true;
    elg_info info{};
    switch (check_header(bytes_of(c.file), complete, info, error)) {
        case HeaderCheck::need_more: return true;
        case HeaderCheck::failed: return false;
        case HeaderCheck::loadable: break;
    }
    c.size_told = true;
    int width = int(info.width);
    int height = int(info.height);
    if (c.size_func != nullptr) c.size_func(&width, &height, c.user_data);
    c.wants_none = width == 0 || height == 0;
    return true;
}

gboolean load_increment(gpointer context, const guchar* bytes, guint size, GError** error) {
    auto& c = *static_cast<LoadContext*>(context);
    if (c.wants_none) return TRUE;
    return append(c.file, bytes, size, error) && tell_size(c, false, error);
}

gboolean stop_load(gpointer context, GError** error) {
    auto* c = static_cast<LoadContext*>(context);
    bool ok = tell_size(*c, true, error);
    if (ok && !c->wants_none) {
        GdkPixbuf* pixbuf = pixbuf_from_elg(bytes_of(c->file), error);
        ok = pixbuf != nullptr;
        if (ok) {
            if (c->prepared_func != nullptr) c->prepared_func(pixbuf, nullptr, c->user_data);
            if (c->updated_func != nullptr) {
                c->updated_func(pixbuf, 0, 0, gdk_pixbuf_get_width(pixbuf),
                                gdk_pixbuf_get_height(pixbuf), c->user_data);
            }
            g_object_unref(pixbuf);
        }
    }
    g_byte_array_unref(c->file);
    g_free(c);
    return ok;
}

}  // namespace

extern "C" {

G_MODULE_EXPORT void fill_vtable(GdkPixbufModule* module) {
    module->load = load;
    module->begin_load = begin_load;
    module->stop_load = stop_load;
    module->load_increment = load_increment;
}

G_MODULE_EXPORT void fill_info(GdkPixbufFormat* info) {
    // No signature: the first bytes of an ELG file are not fixed, so the file name decides.
    static GdkPixbufModulePattern signature[] = {{nullptr, nullptr, 0}};
    static const gchar* mime_types[] = {"image/x-elg", nullptr};
    static const gchar* extensions[] = {"elg", nullptr};
    info->name = const_cast<gchar*>("elg");
    info->signature = signature;
    info->description = const_cast<gchar*>("ELG image");
    info->mime_types = const_cast<gchar**>(mime_types);
    info->extensions = const_cast<gchar**>(extensions);
    info->flags = GDK_PIXBUF_FORMAT_THREADSAFE;  // no state outside each load's own context
    info->license = const_cast<gchar*>("MIT");
}
}
