#pragma once

#include <QImageIOHandler>
#include <QString>

// Reads and writes one ELG image on a device, for QImageReader and QImageWriter.
//   Reading: 32-bit files as QImage::Format_RGBA8888 (straight alpha), 24-bit ones as
//   Format_RGBX8888, exactly the pixels elgtool decodes; a damaged or short stream decodes as far
//   as it goes, with a warning through Qt's message handler. The size and the pixel format come
//   from the header alone. The header (its form, bytes 0-2, aux fields and chunk list) becomes
//   the image's text "elg_header".
//   Writing: that text, when the image has it, is the header the new file keeps, as
//   `elgtool encode --like` keeps its original's; the quality (0-100) chooses the level.
class ElgImageHandler final : public QImageIOHandler {
public:
    bool canRead() const override;
    bool read(QImage* image) override;
    bool write(const QImage& image) override;
    QVariant option(ImageOption option) const override;
    void setOption(ImageOption option, const QVariant& value) override;
    bool supportsOption(ImageOption option) const override;

    // Whether the device's first bytes look like an ELG file (elg_plausible); reads nothing off
    // the device.
    static bool canRead(QIODevice* device);

private:
    int quality_ = -1;     // QImageWriter::setQuality: -1 for the default level
    QString description_;  // QImageWriter::setText's pairs, "key: text" apart by blank lines
};
