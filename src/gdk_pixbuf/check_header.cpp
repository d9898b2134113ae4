#include "elg_pixbuf.hpp"

namespace {

// The first bytes that tell an ELG file from a PNG or a BMP (a BMP's file header and its info
// header's size), as elg_file_kind reads them.
constexpr std::size_t kind_sniff_size = 18;

}  // namespace

HeaderCheck check_header(std::span<const std::uint8_t> file, bool complete, elg_info& info,
                         GError** error) {
    const elg_status status = elg_read_info(file.data(), file.size(), &info);
    switch (status) {
        case ELG_OK:
            // Whether "BM" starts a BMP shows only once its info header's size is in.
            if (!complete && file.size() < kind_sniff_size && file[0] == 'B' && file[1] == 'M')
                return HeaderCheck::need_more;
            if (elg_plausible(file.data(), file.size())) break;
            // A file that reads as a header but is another format (a BMP named .elg).
            char why[64];
            elg_refusal_text(file.data(), file.size(), why, sizeof why);
            g_set_error(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_UNKNOWN_TYPE, "ELG file: %s",
                        why);
            return HeaderCheck::failed;
        case ELG_TRUNCATED_HEADER:
            if (!complete) return HeaderCheck::need_more;
            g_set_error(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_CORRUPT_IMAGE,
                        "ELG file: %s (the file has %zu bytes)", elg_status_text(status),
                        file.size());
            return HeaderCheck::failed;
        case ELG_UNSUPPORTED_TYPE:
        case ELG_UNSUPPORTED_DEPTH: {
            // Refused in the words of the kind of file the first bytes show, once they are in.
            if (!complete && file.size() < kind_sniff_size) return HeaderCheck::need_more;
            char why[64];
            elg_refusal_text(file.data(), file.size(), why, sizeof why);
            g_set_error(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_UNKNOWN_TYPE, "ELG file: %s",
                        why);
            return HeaderCheck::failed;
        }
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
