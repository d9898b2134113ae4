// ELG files written through QImageWriter: the pixels back exactly, the header of the file the
// image was read from kept (form, bytes 0-2, aux fields, chunks), the quality as the level.
#include <QBuffer>
#include <QImageWriter>

#include "qt_checks.hpp"
#include "support/elg_files.hpp"

namespace {

// What one save leaves behind. The fields are filled for a failed write too, so a test can check
// the refusal and its warnings together.
struct Written {
    bool ok;
    Bytes file;
    QString error;
    QStringList warned;
};

// A null header_text sets no text on the writer, so the header to keep can then come only from the
// text the image itself carries. A quality of -1 is Qt's value for none given.
Written write_elg(const QImage& image, int quality = -1, const QString& header_text = QString()) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "elg");
    writer.setQuality(quality);
    if (!header_text.isNull()) writer.setText(QStringLiteral("elg_header"), header_text);
    // Messages are captured from here until the function returns; the lines are copied into the
    // result before the destructor removes the handler.
    Warnings warnings;
    const bool ok = writer.write(image);
    return {ok, bytes_of(bytes), writer.errorString(), warnings.lines};
}

// Cuts the file at the payload offset, so a chunk list and its closing 0 byte count as header. The
// status of elg_read_info is not looked at: pass only files whose header can be read.
Bytes header_of(const Bytes& file) {
    elg_info info{};
    elg_read_info(file.data(), file.size(), &info);
    return Bytes(file.begin(), file.begin() + long(info.payload_offset));
}

// What libelg writes for these RGBA pixels with this level and original.
Bytes library_file(const QImage& rgba, std::uint32_t depth, int level, const Bytes& like) {
    elg_encode_options options{};
    // The bits are handed over unconverted, so the image must already be Format_RGBA8888.
    options.layout = ELG_RGBA;
    options.depth = depth;
    options.level = level;
    options.like = like.empty() ? nullptr : like.data();
    options.like_size = like.size();
    const auto w = std::uint32_t(rgba.width()), h = std::uint32_t(rgba.height());
    Bytes out(elg_encode_bound(w, h, &options));
    Bytes work(elg_encode_work_size(w, h, &options));
    std::size_t size = 0;
    EXPECT_EQ(elg_encode(rgba.constBits(), std::size_t(rgba.sizeInBytes()), w, h,
                         std::size_t(rgba.bytesPerLine()), &options, work.data(), work.size(),
                         out.data(), out.size(), &size),
              ELG_OK);
    out.resize(size);
    return out;
}

// One file of each header form, all 12 x 9. In the short form byte 3 is the depth, here 32, and
// bytes 0-2 are set to "abc" to see them kept; in the long forms byte 3 is 1 or 2. The payloads
// are filler, so only the file written back is required to read without warnings.
const Bytes originals[] = {
    concat({{'a', 'b', 'c', 32}, le16(12), le16(9), Bytes(12 * 9 * 3 / 3, 0x41)}),
    concat({form1_header(24, 12, 9, 300, 65535), Bytes(120, 0x42)}),
    concat({form2_header(32, 12, 9, 7, 9),
            chunk(4, {'n', 'o', 't', 'e'}),
            chunk(250, {}),
            {0},
            Bytes(100, 0x10)}),
};

// Open and save keeps the header; the pixels come back exactly, in the same depth.
TEST(QtPluginWrite, OpenAndSaveKeepsTheHeaderAndThePixels) {
    for (const Bytes& original : originals) {
        SCOPED_TRACE(to_hex(header_of(original)));
        const Read r = read_elg(original);
        ASSERT_FALSE(r.image.isNull());
        const Written w = write_elg(r.image);
        ASSERT_TRUE(w.ok) << w.error.toStdString();
        EXPECT_EQ(header_of(w.file), header_of(original));
        const Read again = read_elg(w.file);
        EXPECT_EQ(again.image, r.image);
        EXPECT_EQ(again.image.format(), r.image.format());
        EXPECT_TRUE(again.warned.isEmpty());
        // An edited image of another size keeps it too, with its own size.
        const QImage cropped = r.image.copy(1, 2, 5, 4);
        const Written smaller = write_elg(cropped);
        ASSERT_TRUE(smaller.ok);
        Bytes want = header_of(original);
        // Where the width and height lie depends on the form in byte 3. For the second original,
        // bytes 9-12 change from 0C 00 09 00 (12 x 9) to 05 00 04 00 (5 x 4); every other header
        // byte must stay.
        const std::size_t size_at = want[3] == 1 ? 9 : want[3] == 2 ? 5 : 4;
        const Bytes size = concat({le16(5), le16(4)});
        std::copy(size.begin(), size.end(), want.begin() + long(size_at));
        EXPECT_EQ(to_hex(header_of(smaller.file)), to_hex(want));
        EXPECT_EQ(read_elg(smaller.file).image, cropped);
    }
}

TEST(QtPluginWrite, TheQualityIsTheLevelAndTheTextTheHeader) {
    QImage image(40, 30, QImage::Format_RGBA8888);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            image.setPixel(x, y, qRgba(x * 6, (x * y) % 256, y * 8, x < 20 ? 255 : y * 8));
    const Bytes like = header_of(originals[2]);
    // A higher quality means a lower level: 0 gives 9, 13 gives 8, 50 gives 5 and 100 gives 1. 150
    // is held to the result of 100, and -1 gives level 0.
    const struct {
        int quality, level;
    } levels[] = {{-1, 0}, {0, 9}, {50, 5}, {100, 1}, {13, 8}, {150, 1}};
    for (const auto& l : levels) {
        SCOPED_TRACE(l.quality);
        const Written plain = write_elg(image, l.quality);
        ASSERT_TRUE(plain.ok);
        EXPECT_EQ(plain.file, library_file(image, 32, l.level, {}));
        // setText("elg_header", ...) names the header to keep, as the image's own text does.
        const Written kept =
            write_elg(image, l.quality, QString::fromLatin1(bytes_of(like).toHex()));
        ASSERT_TRUE(kept.ok);
        EXPECT_EQ(kept.file, library_file(image, 32, l.level, like));
    }
    // Two bytes in hex are too few for a header. The write must fail with this one warning, not go
    // on with a fresh header.
    const Written bad = write_elg(image, -1, QStringLiteral("45 4c"));
    EXPECT_FALSE(bad.ok);
    EXPECT_EQ(bad.warned,
              QStringList({QStringLiteral(
                  "ELG file: the text \"elg_header\" is not the header of an ELG file")}));
}

// Any image Qt holds is written with straight alpha, 32-bit when its format has alpha and
// 24-bit when it has none.
TEST(QtPluginWrite, WritesStraightAlphaFromAnyFormat) {
    QImage straight(3, 2, QImage::Format_ARGB32);
    // The second colour has alpha 0 but visible colour bytes, which premultiplying loses. What is
    // read back is therefore compared with the converted image, not with straight.
    const QRgb colours[] = {qRgba(200, 100, 50, 128),  qRgba(10, 20, 30, 0),
                            qRgba(255, 255, 255, 255), qRgba(1, 2, 3, 4),
                            qRgba(90, 80, 70, 200),    qRgba(0, 0, 0, 255)};
    for (int i = 0; i < 6; ++i)
        straight.setPixel(i % 3, i / 3, colours[i]);
    for (const QImage::Format format :
         {QImage::Format_ARGB32, QImage::Format_ARGB32_Premultiplied, QImage::Format_RGBA8888,
          QImage::Format_RGB32, QImage::Format_RGB888, QImage::Format_Grayscale8}) {
        SCOPED_TRACE(int(format));
        const QImage image = straight.convertToFormat(format);
        const Written w = write_elg(image);
        ASSERT_TRUE(w.ok);
        const bool alpha = image.hasAlphaChannel();
        // With no header text to follow, the file gets the short header, whose byte 3 is the
        // depth.
        EXPECT_EQ(w.file[3], alpha ? 32 : 24);
        const Read r = read_elg(w.file);
        // For formats without alpha the expected image passes through RGB32 first, so both sides
        // reach ARGB32 with alpha 255.
        EXPECT_EQ(r.image.convertToFormat(QImage::Format_ARGB32),
                  image.convertToFormat(alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32)
                      .convertToFormat(QImage::Format_ARGB32));
    }
}

TEST(QtPluginWrite, RefusesImagesLargerThanTheFormatTakes) {
    // One pixel more than a 16-bit size field can hold.
    const Written w = write_elg(QImage(65536, 1, QImage::Format_RGB32));
    EXPECT_FALSE(w.ok);
    EXPECT_EQ(w.warned,
              QStringList({QStringLiteral(
                  "ELG file: ELG images have at most 65535 pixels a side, not 65536x1")}));
    EXPECT_FALSE(write_elg(QImage()).ok);
}

}  // namespace
