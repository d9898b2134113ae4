// Qt asks every plugin in turn whether it reads a file whose format is not named, before its
// own PNG and BMP readers: the ELG plugin must never take a file that another reader reads. A
// table of small files of the common formats, made here, whole, cut at every length, and with
// each of their first bytes changed to the values an ELG header has there.
#include <QBuffer>
#include <QImageWriter>
#include <QLibraryInfo>

#include <map>
#include <memory>
#include <vector>

#include "qt_checks.hpp"
#include "support/elg_files.hpp"
#include "support/files.hpp"

namespace {

QByteArray written(const char* format, int width = 10, int height = 8) {
    QImage image(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgba(x * 25, y * 30, 128, 255 - x * 10));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (!writer.write(format == QByteArray("bmp") || format == QByteArray("jpeg")
                          ? image.convertToFormat(QImage::Format_RGB32)
                          : image)) {
        ADD_FAILURE() << "cannot write " << format << ": " << writer.errorString().toStdString();
    }
    return bytes;
}

// A BMP file with a BITMAPV5HEADER (124 bytes), 32-bit with alpha, by hand: Qt writes only the
// 40-byte header. Of 45 x 45 pixels, 8238 bytes: its size field makes byte 3 read as depth 32.
QByteArray bmp_v5() {
    const std::uint32_t side = 45, offset = 14 + 124, size = offset + side * side * 4;
    Bytes file = concat({{'B', 'M'},
                         le32(size),
                         le32(0),
                         le32(offset),
                         le32(124),
                         le32(side),
                         le32(side),
                         le16(1),
                         le16(32),
                         le32(3),
                         le32(side * side * 4),
                         le32(2835),
                         le32(2835),
                         le32(0),
                         le32(0),
                         le32(0x00FF0000),
                         le32(0x0000FF00),
                         le32(0x000000FF),
                         le32(0xFF000000),
                         le32(0x73524742),
                         Bytes(48, 0),
                         le32(4),
                         le32(0),
                         le32(0),
                         le32(0)});
    for (std::uint32_t i = 0; i < side * side; ++i)
        file.insert(file.end(), {std::uint8_t(i), std::uint8_t(i * 3), 0x80, std::uint8_t(i * 7)});
    return bytes_of(file);
}

// A GIF of 2 x 2 pixels, by hand: Qt reads GIF but does not write it.
QByteArray gif() {
    return bytes_of(
        hex("47 49 46 38 39 61 02 00 02 00 80 00 00 FF 00 00 00 00 FF 2C 00 00 00 00 02 00 "
            "02 00 00 02 02 84 51 00 3B"));
}

// An uncompressed 24-bit TGA 2.0 file (the kind Qt reads) of 3 x 2 pixels, by hand: its byte 3
// is the colour map's first index, which a true-colour file leaves 0.
QByteArray tga() {
    Bytes file = hex("00 00 02 00 00 00 00 00 00 00 00 00 03 00 02 00 18 00");
    for (int i = 0; i < 6; ++i)
        file.insert(file.end(), {std::uint8_t(i * 40), 0x80, std::uint8_t(255 - i * 40)});
    const Bytes footer = concat({Bytes(8, 0), bytes_of(QByteArray("TRUEVISION-XFILE.")), {0}});
    return bytes_of(concat({file, footer}));
}

// Qt's plugin for `format` from its own plugin folder; null for the formats Qt reads itself
// (PNG, BMP).
QImageIOPlugin* qt_plugin(const QByteArray& format) {
    static const char* const files[][2] = {{"gif", "libqgif.so"},   {"jpeg", "libqjpeg.so"},
                                           {"webp", "libqwebp.so"}, {"tga", "libqtga.so"},
                                           {"ico", "libqico.so"},   {"tiff", "libqtiff.so"},
                                           {"wbmp", "libqwbmp.so"}, {"icns", "libqicns.so"}};
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    const QString plugins = QLibraryInfo::path(QLibraryInfo::PluginsPath);
#else
    const QString plugins = QLibraryInfo::location(QLibraryInfo::PluginsPath);
#endif
    static std::vector<std::unique_ptr<QPluginLoader>> loaders;
    for (const auto& [name, file] : files) {
        if (format != name) continue;
        loaders.push_back(std::make_unique<QPluginLoader>(
            plugins + QStringLiteral("/imageformats/") + QLatin1String(file)));
        return qobject_cast<QImageIOPlugin*>(loaders.back()->instance());
    }
    return nullptr;
}

// Whether Qt's reader of `format` takes `bytes` as Qt asks when no format is named, by their
// contents, and reads them.
bool reads_as(const QByteArray& bytes, const QByteArray& format) {
    QByteArray data = bytes;
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    Warnings quiet;
    static std::map<QByteArray, QImageIOPlugin*> plugins;
    if (plugins.count(format) == 0) plugins[format] = qt_plugin(format);
    QImageIOPlugin* plugin = plugins[format];
    QImageReader reader(&buffer, format);
    const bool claimed =
        plugin != nullptr
            ? (plugin->capabilities(&buffer, QByteArray()) & QImageIOPlugin::CanRead) != 0
            : reader.canRead();
    return claimed && !reader.read().isNull();
}

TEST(QtPluginNeverClaims, AFileThatAnotherReaderReads) {
    // The BMP files are sized so that their byte 3 (of the file size) reads as a form or a
    // depth: 310 bytes (form 1), 6174 bytes (depth 24), and the V5 file's 8238 (depth 32).
    const struct {
        const char* format;
        QByteArray file;
    } files[] = {
        {"png", written("png")},
        {"bmp", written("bmp")},
        {"bmp", written("bmp", 40, 51)},
        {"bmp", bmp_v5()},
        {"gif", gif()},
        {"jpeg", written("jpeg")},
        {"webp", written("webp")},
        {"tga", tga()},
        {"ico", written("ico")},
        // Qt's other writers: PPM, PGM and PBM (whose byte 3 may be any whitespace), WBMP
        // (whose byte 3 is the height), TIFF, XPM, XBM and ICNS.
        {"ppm", written("ppm")},
        {"pgm", written("pgm")},
        {"pbm", written("pbm")},
        {"wbmp", written("wbmp", 5, 24)},
        {"wbmp", written("wbmp", 7, 32)},
        {"tiff", written("tiff")},
        {"xpm", written("xpm")},
        {"xbm", written("xbm")},
        {"icns", written("icns", 16, 16)},
    };
    // The values an ELG header has at byte 3 (the form or the depth), and some others.
    const std::uint8_t values[] = {0, 1, 2, 24, 32, 0x7F, 0xFF};
    for (const auto& f : files) {
        SCOPED_TRACE(std::string(f.format) + ", " + std::to_string(f.file.size()) + " bytes");
        ASSERT_TRUE(reads_as(f.file, f.format)) << "Qt has no reader of " << f.format;
        std::vector<QByteArray> variants{f.file};
        for (qsizetype size = 0; size < f.file.size(); ++size)
            variants.push_back(f.file.left(size));
        for (qsizetype at = 0; at < std::min<qsizetype>(16, f.file.size()); ++at) {
            for (const std::uint8_t v : values) {
                QByteArray changed = f.file;
                changed[int(at)] = char(v);
                variants.push_back(changed);
            }
        }
        for (const QByteArray& v : variants) {
            // A true-colour TGA whose colour map index (bytes 3-4, which its reader passes
            // over) says 24 or 32 starts as an ELG short header does: the rule tells it by
            // the rest of its header.
            if (!reads_as(v, f.format)) continue;
            EXPECT_FALSE(claims(v)) << "claims a " << f.format << " file of " << v.size()
                                    << " bytes: " << v.left(16).toHex(' ').toStdString();
            QByteArray data = v;
            QBuffer buffer(&data);
            buffer.open(QIODevice::ReadOnly);
            Warnings quiet;
            EXPECT_NE(QImageReader::imageFormat(&buffer), "elg")
                << v.left(20).toHex(' ').toStdString();
        }
    }
}

#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
// Qt 5 asks the plugins of its folder in the order of their names: Qt's TGA reader before this
// one, which then takes only what the TGA reader leaves (first_reader, in a folder laid out as
// Qt's own is, with the plugin under its installed name). Qt 6 takes a folder in the order the
// file system lists it.
TEST(QtPluginNeverClaims, IsAskedAfterQtsTgaReader) {
    const fs::path dir = make_temp_dir();
    fs::create_directories(dir / "imageformats");
    const fs::path plugin = ELG_QT_PLUGIN;
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    const QString plugins = QLibraryInfo::path(QLibraryInfo::PluginsPath);
#else
    const QString plugins = QLibraryInfo::location(QLibraryInfo::PluginsPath);
#endif
    fs::create_symlink(plugin, dir / "imageformats" / plugin.filename());
    fs::create_symlink((plugins + QStringLiteral("/imageformats/libqtga.so")).toStdString(),
                       dir / "imageformats/libqtga.so");
    QByteArray odd = tga();
    odd[3] = 24;
    write_file(dir / "odd.bin", bytes_of(odd));
    write_file(dir / "sprite.bin", hex("45 4C 47 20 02 00 02 00 4F 10 20 30"));
    const auto first = [&](const char* name) {
        return run_program(FIRST_READER, {"first_reader", (dir / name).string()}, dir,
                           [&] { setenv("QT_PLUGIN_PATH", dir.c_str(), 1); })
            .out;
    };
    EXPECT_EQ(first("odd.bin"), "tga 3x2\n");
    EXPECT_EQ(first("sprite.bin"), "elg 2x2\n");
    fs::remove_all(dir);
}
#endif

// And it claims an ELG file by its contents, whatever its name.
TEST(QtPluginNeverClaims, ButClaimsAPlausibleElgFile) {
    EXPECT_TRUE(claims(bytes_of(hex("45 4C 47 20 02 00 02 00 4F 10 20 30"))));
    EXPECT_TRUE(claims(bytes_of(hex("00 00 00 01 18 00 00 00 00 02 00 02 00"))));
    EXPECT_FALSE(claims(bytes_of(hex("45 4C 47 20 02 00"))));  // cut short
    EXPECT_FALSE(claims(bytes_of(hex("45 4C 47 10 02 00 02 00 4F 10 20 30"))));
}

}  // namespace
