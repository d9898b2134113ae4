#include "elg_image_handler.hpp"

#include <QFile>
#include <QImage>
#include <QVariant>
#include <QtGlobal>

#include <algorithm>
#include <memory>
#include <new>

#include "elg/elg.h"
#include "header_text.hpp"
#include "read_device.hpp"

namespace {

// Both fixed headers (13 bytes) and a BMP file's info header size (bytes 14 to 17), which the
// plausibility rule looks at: given fewer bytes, it takes a BMP file of a large info header for
// an ELG file.
constexpr qint64 fixed_header_bytes = 32;
constexpr int largest_level = 9;

// "ELG file NAME" for a file, "ELG file" for another device: how warnings name the image.
QByteArray who(const QIODevice* device) {
    const auto* file = qobject_cast<const QFile*>(device);
    if (file == nullptr || file->fileName().isEmpty()) return "ELG file";
    return "ELG file " + QFile::encodeName(file->fileName());
}

// The fixed header at the device's position, read by the library; false when the first bytes
// are not an ELG file's, as elgtool says (`why`).
bool fixed_header(QIODevice* device, elg_info& info, char (&why)[128]) {
    const QByteArray head = device->peek(fixed_header_bytes);
    if (elg_refusal_text(head.constData(), std::size_t(head.size()), why, sizeof why) != 0) {
        return false;
    }
    return elg_read_info(head.constData(), std::size_t(head.size()), &info) == ELG_OK;
}

QImage::Format format_of(const elg_info& info) {
    return info.depth == 32 ? QImage::Format_RGBA8888 : QImage::Format_RGBX8888;
}

// An image of the header's size, or a null one with a warning: none beyond the plugin's pixel
// limit, nor (Qt 6) beyond Qt's allocation limit.
QImage allocate(const QIODevice* device, const elg_info& info) {
    const std::uint64_t pixels = std::uint64_t{info.width} * info.height;
    if (pixels > max_pixels) {
        qWarning("%s: %s (%ux%u, more than the %llu pixels this plugin takes)",
                 who(device).constData(), elg_status_text(ELG_TOO_LARGE), info.width, info.height,
                 static_cast<unsigned long long>(max_pixels));
        return {};
    }
    const QSize size(int(info.width), int(info.height));
    QImage image;
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    // Warns itself when the image is over the limit.
    if (!QImageIOHandler::allocateImage(size, format_of(info), &image)) return {};
#else
    image = QImage(size, format_of(info));
    if (image.isNull()) {
        qWarning("%s: not enough memory for %ux%u pixels", who(device).constData(), info.width,
                 info.height);
    }
#endif
    return image;
}

void warn_of_faults(const QIODevice* device, const elg_info& info, const elg_report& report) {
    for (const elg_plane plane : {ELG_PLANE_COLOR, ELG_PLANE_ALPHA}) {
        QByteArray text(qsizetype(elg_plane_fault_text(&info, &report, plane, nullptr, 0)), '\0');
        if (text.isEmpty()) continue;
        elg_plane_fault_text(&info, &report, plane, text.data(), std::size_t(text.size()) + 1);
        qWarning("%s: %s", who(device).constData(), text.constData());
    }
}

// QImageWriter's quality, 0 to 100, as the level: as for Qt's PNG writer, a lower quality
// compresses more (0 is the smallest level, 9; 100 the fastest, 1); -1 is the default.
int level_of(int quality) {
    if (quality < 0) return 0;
    return largest_level - (std::min(quality, 100) * (largest_level - 1) + 50) / 100;
}

}  // namespace

bool ElgImageHandler::canRead(QIODevice* device) {
    if (device == nullptr) return false;
    const QByteArray head = device->peek(fixed_header_bytes);
    return elg_plausible(head.constData(), std::size_t(head.size())) != 0;
}

bool ElgImageHandler::canRead() const {
    if (!canRead(device())) return false;
    setFormat("elg");
    return true;
}

bool ElgImageHandler::read(QImage* image) {
    QIODevice* d = device();
    if (d == nullptr || image == nullptr) return false;
    elg_info info{};
    char why[128] = "";
    if (!fixed_header(d, info, why)) {
        qWarning("%s: %s", who(d).constData(), why);
        return false;
    }
    // Qt has no image without pixels; rastify writes such a file as a BMP of none.
    if (info.width == 0 || info.height == 0) {
        qWarning("%s: the image has no pixels (%ux%u)", who(d).constData(), info.width,
                 info.height);
        return false;
    }
    QImage decoded = allocate(d, info);
    if (decoded.isNull()) return false;

    // The header was read from the fixed bytes above: its chunk list changes nothing of the
    // image's size or buffers.
    const DeviceBytes bytes = read_file(d, info);
    const QByteArray& file = bytes.bytes;
    if (file.isEmpty()) {
        qWarning("%s: a chunk list longer than %lld bytes", who(d).constData(),
                 static_cast<long long>(max_header_bytes));
        return false;
    }
    const elg_decode_options options{ELG_RGBA, 0, max_pixels};
    const auto stride = std::size_t(decoded.bytesPerLine());
    const std::size_t work_size = elg_work_size(&info, &options, stride);
    std::unique_ptr<std::uint8_t[]> work(work_size != 0 ? new (std::nothrow) std::uint8_t[work_size]
                                                        : nullptr);
    if (work_size != 0 && work == nullptr) {
        qWarning("%s: not enough memory to decode %ux%u pixels", who(d).constData(), info.width,
                 info.height);
        return false;
    }
    elg_report report{};
    // Opaque: a 24-bit image is Format_RGBX8888, which asks alpha 0xFF, also where no code
    // reached.
    const elg_status status = elg_decode_with_flags(
        file.constData(), std::size_t(file.size()), &options, ELG_DECODE_OPAQUE, decoded.bits(),
        std::size_t(decoded.sizeInBytes()), stride, work.get(), work_size, &report);
    if (status != ELG_OK) {
        qWarning("%s: %s", who(d).constData(), elg_status_text(status));
        return false;
    }
    warn_of_faults(d, info, report);
    const QString header = header_text(file, bytes.header_size);
    if (!header.isEmpty()) decoded.setText(header_key, header);
    *image = decoded;
    return true;
}

bool ElgImageHandler::write(const QImage& image) {
    QIODevice* d = device();
    if (d == nullptr || image.isNull()) return false;
    if (image.width() > 65535 || image.height() > 65535) {
        qWarning("%s: ELG images have at most 65535 pixels a side, not %dx%d", who(d).constData(),
                 image.width(), image.height());
        return false;
    }
    // The header to keep: QImageWriter::setText's, else the image's own (from the file read).
    QString text = text_of(description_, header_key);
    if (text.isNull()) text = image.text(header_key);
    const QByteArray like = header_from_text(text);
    if (!text.isEmpty() && like.isEmpty()) {
        qWarning("%s: the text \"%s\" is not the header of an ELG file", who(d).constData(),
                 qPrintable(header_key));
        return false;
    }
    const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
    elg_encode_options options{};
    options.layout = ELG_RGBA;
    options.depth = image.hasAlphaChannel() ? 32 : 24;
    options.level = level_of(quality_);
    options.like = like.isEmpty() ? nullptr : like.constData();
    options.like_size = std::size_t(like.size());
    const auto width = std::uint32_t(rgba.width());
    const auto height = std::uint32_t(rgba.height());
    const std::size_t bound = elg_encode_bound(width, height, &options);
    const std::size_t work_size = elg_encode_work_size(width, height, &options);
    std::unique_ptr<std::uint8_t[]> out(new (std::nothrow) std::uint8_t[bound]);
    std::unique_ptr<std::uint8_t[]> work(new (std::nothrow) std::uint8_t[work_size]);
    if (out == nullptr || work == nullptr) {
        qWarning("%s: not enough memory to encode %ux%u pixels", who(d).constData(), width, height);
        return false;
    }
    std::size_t size = 0;
    const elg_status status = elg_encode(rgba.constBits(), std::size_t(rgba.sizeInBytes()), width,
                                         height, std::size_t(rgba.bytesPerLine()), &options,
                                         work.get(), work_size, out.get(), bound, &size);
    if (status != ELG_OK) {
        qWarning("%s: %s", who(d).constData(), elg_status_text(status));
        return false;
    }
    return d->write(reinterpret_cast<const char*>(out.get()), qint64(size)) == qint64(size);
}

QVariant ElgImageHandler::option(ImageOption option) const {
    QIODevice* d = device();
    switch (option) {
        case Quality: return quality_;
        case Size:
        case ImageFormat: {
            elg_info info{};
            char why[128] = "";
            if (d == nullptr || !fixed_header(d, info, why)) return {};
            if (option == Size) return QSize(int(info.width), int(info.height));
            return int(format_of(info));
        }
        case Description: {
            // The pairs QImageReader::textKeys and text give, before the pixels are read.
            if (d == nullptr) return {};
            const DeviceBytes head = peek_header(d);
            const QString header = header_text(head.bytes, head.header_size);
            if (header.isEmpty()) return {};
            return QString(header_key + QStringLiteral(": ") + header);
        }
        default: return {};
    }
}

void ElgImageHandler::setOption(ImageOption option, const QVariant& value) {
    if (option == Quality) quality_ = value.toInt();
    if (option == Description) description_ = value.toString();
}

bool ElgImageHandler::supportsOption(ImageOption option) const {
    return option == Size || option == ImageFormat || option == Quality || option == Description;
}
