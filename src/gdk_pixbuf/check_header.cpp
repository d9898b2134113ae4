#include "elg_pixbuf.hpp"

namespace {

// What the plausibility rule looks at: a BMP's file header and its info header's size, a TGA's
// whole header.
constexpr std::size_t sniff_size = 18;

// A file that is not read as an ELG file, in the library's words: "unsupported type/depth 7",
// or the format it starts like ("not an ELG file: it starts like a JPEG", for a JPEG named .elg).
HeaderCheck refused(std::span<const std::uint8_t> file, GError** error) {
    char why[64];
    elg_refusal_text(file.data(), file.size(), why, sizeof why);
    g_set_error(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_UNKNOWN_TYPE, "ELG file: %s", why);
    return HeaderCheck::failed;
}

}  // namespace

HeaderCheck check_header(std::span<const std::uint8_t> file, bool complete, elg_info& info,
                         GError** error) {
    const elg_status status = elg_read_info(file.data(), file.size(), &info);
    switch (status) {
        case ELG_OK:
            // The rule's answer can change until 18 bytes are in: whether "BM" starts a BMP
            // shows by its info header's size, whether a TGA's first bytes are one by the rest of
            // its header.
            if (!complete && file.size() < sniff_size &&
                ((file[0] == 'B' && file[1] == 'M') || !elg_plausible(file.data(), file.size())))
                return HeaderCheck::need_more;
            if (elg_plausible(file.data(), file.size())) break;
            return refused(file, error);  // a header, but another format's (a BMP named .elg)
        case ELG_TRUNCATED_HEADER:
            if (!complete) return HeaderCheck::need_more;
            // A tiny file of another format is named for it.
            if (elg_file_kind(file.data(), file.size()) != nullptr) return refused(file, error);
            g_set_error(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_CORRUPT_IMAGE,
                        "ELG file: %s (the file has %zu bytes)", elg_status_text(status),
                        file.size());
            return HeaderCheck::failed;
        case ELG_UNSUPPORTED_TYPE:
        case ELG_UNSUPPORTED_DEPTH:
            // Refused in the words of the kind of file the first bytes show, once they are in.
            if (!complete && file.size() < sniff_size) return HeaderCheck::need_more;
            return refused(file, error);
        default:
            g_set_error(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_FAILED, "ELG file: %s",
                        elg_status_text(status));
            return HeaderCheck::failed;
    }
    // A pixbuf has at least one pixel; rastify writes such a file as a BMP of none.
    if (info.width == 0 || info.height == 0) {
        g_set_error(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_CORRUPT_IMAGE,
                    "ELG file: the image has no pixels (%ux%u)", info.width, info.height);
        return HeaderCheck::failed;
    }
    if (std::uint64_t{info.width} * info.height > max_pixels) {
        g_set_error(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY,
                    "ELG file: %s (%ux%u, more than the %llu pixels this loader takes)",
                    elg_status_text(ELG_TOO_LARGE), info.width, info.height,
                    static_cast<unsigned long long>(max_pixels));
        return HeaderCheck::failed;
    }
    return HeaderCheck::loadable;
}
