// The Qt plugin's handler on any file in a QBuffer, as QImageReader drives it: what the header
// alone tells (whether it is claimed, the size, the pixel format, the header's text) agrees
// with what reading gives; an image read has elg_decode's pixels (24-bit ones opaque) and the
// header as its text, and written back through the handler it reads again as the same image
// with the same header.
#include <QBuffer>
#include <QImage>
#include <QVariant>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "elg/elg.h"
#include "elg_image_handler.hpp"
#include "header_text.hpp"
#include "read_device.hpp"

namespace {

// Images larger than this are passed over: their buffers would only measure the allocator, and
// the decoders have fuzz targets of their own.
constexpr std::uint64_t largest_pixels = std::uint64_t{1} << 16;

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

std::vector<std::uint8_t> decoded_rgba(const std::uint8_t* data, std::size_t size,
                                       const elg_info& info) {
    const elg_decode_options options{ELG_RGBA, 0, 0};
    const std::size_t stride = std::size_t{info.width} * 4;
    std::vector<std::uint8_t> pixels(stride * info.height);
    std::vector<std::uint8_t> work(elg_work_size(&info, &options, stride));
    if (elg_decode(data, size, &options, pixels.data(), pixels.size(), stride, work.data(),
                   work.size(), nullptr) != ELG_OK) {
        std::abort();
    }
    if (info.depth == 24) {
        for (std::size_t i = 3; i < pixels.size(); i += 4)
            pixels[i] = 0xFF;
    }
    return pixels;
}

struct Read {
    bool ok;
    QImage image;
    QSize size;
    int format;
    QString description;
};

Read read_through_handler(const QByteArray& bytes) {
    QByteArray data = bytes;
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    ElgImageHandler handler;
    handler.setDevice(&buffer);
    Read r{};
    if (handler.canRead() != (elg_plausible(data.constData(), std::size_t(data.size())) != 0))
        std::abort();
    r.size = handler.option(QImageIOHandler::Size).toSize();
    r.format = handler.option(QImageIOHandler::ImageFormat).toInt();
    r.description = handler.option(QImageIOHandler::Description).toString();
    if (buffer.pos() != 0) std::abort();  // the header alone, read off nothing
    r.ok = handler.read(&r.image);
    return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool once = [] {
        qInstallMessageHandler(quiet);
        return true;
    }();
    (void)once;
    elg_info info{};
    const elg_status status = elg_read_info(data, size, &info);
    const std::uint64_t pixels = std::uint64_t{info.width} * info.height;
    if (status == ELG_OK && pixels > largest_pixels && pixels <= max_pixels) return 0;

    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const Read r = read_through_handler(bytes);
    const bool plausible = elg_plausible(data, size) != 0;
    if (r.ok != (plausible && pixels != 0 && pixels <= max_pixels)) std::abort();
    if (plausible != r.size.isValid() && !(plausible && pixels == 0)) std::abort();
    if (!r.ok) return 0;

    if (r.size != r.image.size() || r.format != int(r.image.format())) std::abort();
    if (r.image.format() !=
        (info.depth == 32 ? QImage::Format_RGBA8888 : QImage::Format_RGBX8888)) {
        std::abort();
    }
    const std::vector<std::uint8_t> want = decoded_rgba(data, size, info);
    const std::size_t row = std::size_t{info.width} * 4;
    for (std::uint32_t y = 0; y < info.height; ++y) {
        if (std::memcmp(r.image.constScanLine(int(y)), want.data() + y * row, row) != 0)
            std::abort();
    }
    const QString header = header_text(bytes);
    if (r.image.text(header_key) != header) std::abort();
    if (r.description !=
        (header.isEmpty() ? QString() : header_key + QStringLiteral(": ") + header))
        std::abort();

    // Written back, it reads again as the same image, with the same header.
    QByteArray written;
    QBuffer out(&written);
    out.open(QIODevice::WriteOnly);
    ElgImageHandler writer;
    writer.setDevice(&out);
    if (!writer.write(r.image)) std::abort();
    // Bytes 0 to 2 of a header are free: kept as "BM" from an original, they may meet a new
    // payload whose first bytes complete a BMP's header, and the file then reads as a BMP, as
    // it would to any reader. The rule's known limit, said in elg.h; not the handler's fault.
    if (elg_plausible(written.constData(), std::size_t(written.size())) == 0 &&
        std::memcmp(written.constData(), "BM", 2) == 0)
        return 0;
    const Read again = read_through_handler(written);
    // A header that no encoder can keep (a chunk list cut short) gives way to the default one.
    const QString kept = header.isEmpty() ? header_text(written) : header;
    if (!again.ok || again.image != r.image || again.image.text(header_key) != kept) std::abort();
    return 0;
}
