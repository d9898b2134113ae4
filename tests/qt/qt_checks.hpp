#pragma once

// ELG files through Qt as programs read them (QImageReader, QImageWriter, the plugin that Qt
// finds), and what they must give: the reference decoders' pixels.
#include <gtest/gtest.h>
#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageIOPlugin>
#include <QImageReader>
#include <QPluginLoader>
#include <QStringList>

#include <cstdint>
#include <string>

#include "elg/elg.h"
#include "support/bytes.hpp"
#include "support/reference_decoder.hpp"
#include "support/reference_rgba.hpp"

inline QByteArray bytes_of(const Bytes& bytes) {
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

inline Bytes bytes_of(const QByteArray& bytes) {
    return Bytes(bytes.begin(), bytes.end());
}

// The warnings that Qt's message handler is given while one of these lives.
struct Warnings {
    Warnings();
    ~Warnings();
    QStringList lines;
};

struct Read {
    QImage image;        // null when reading failed
    QString error;       // QImageReader's error string
    QStringList warned;  // what went through Qt's message handler
};

// Reads the bytes of `file` through QImageReader from a buffer; `format` empty: Qt decides
// from the contents, as it does for a file of an unknown suffix.
inline Read read_elg(const Bytes& file, const QByteArray& format = "elg") {
    QByteArray data = bytes_of(file);
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    Warnings warnings;
    QImageReader reader(&buffer, format);
    Read out;
    out.image = reader.read();
    out.error = reader.errorString();
    out.warned = warnings.lines;
    return out;
}

// Every pixel of `image` against `rgba` (`width` x `height`), and its format for the depth.
inline testing::AssertionResult same_image(const QImage& image, const Bytes& rgba,
                                           std::uint32_t width, std::uint32_t height,
                                           std::uint32_t depth) {
    if (image.isNull()) return testing::AssertionFailure() << "no image";
    const QImage::Format want = depth == 32 ? QImage::Format_RGBA8888 : QImage::Format_RGBX8888;
    if (image.width() != int(width) || image.height() != int(height) || image.format() != want) {
        return testing::AssertionFailure()
               << "got " << image.width() << "x" << image.height() << " in format "
               << image.format() << ", want " << width << "x" << height << " in " << want;
    }
    for (std::uint32_t y = 0; y < height; ++y) {
        const std::uint8_t* row = image.constScanLine(int(y));
        for (std::size_t b = 0; b < std::size_t{width} * 4; ++b) {
            const int expected = rgba[std::size_t{y} * width * 4 + b];
            if (row[b] != expected) {
                return testing::AssertionFailure()
                       << "pixel (" << b / 4 << ", " << y << ") byte " << b % 4 << ": "
                       << int(row[b]) << ", want " << expected;
            }
        }
    }
    return testing::AssertionSuccess();
}

// The plugin of this build, as Qt loads it.
inline QImageIOPlugin* elg_plugin() {
    static QPluginLoader loader(QStringLiteral(ELG_QT_PLUGIN));
    return qobject_cast<QImageIOPlugin*>(loader.instance());
}

// Whether the plugin claims `bytes` when Qt asks with no format named (the content test).
inline bool claims(const QByteArray& bytes) {
    QByteArray data = bytes;
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    return (elg_plugin()->capabilities(&buffer, QByteArray()) & QImageIOPlugin::CanRead) != 0;
}
