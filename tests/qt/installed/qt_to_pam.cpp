// qt_to_pam IMAGE OUT.pam: reads IMAGE as any Qt program does (QImageReader, by its name) and
// writes its pixels as PAM, RGB_ALPHA when the image has alpha and RGB when it has none; fails
// unless Qt read it as "elg".
#include <QCoreApplication>
#include <QImageReader>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 3) return 2;
    QImageReader reader(QString::fromLocal8Bit(argv[1]));
    const QByteArray format = reader.format();
    const QImage read = reader.read();
    if (read.isNull() || format != "elg") {
        std::fprintf(stderr, "%s: read as '%s': %s\n", argv[1], format.constData(),
                     qPrintable(reader.errorString()));
        return 1;
    }
    const bool alpha = read.hasAlphaChannel();
    const QImage image =
        read.convertToFormat(alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    std::FILE* out = std::fopen(argv[2], "wb");
    if (out == nullptr) return 1;
    std::fprintf(out, "P7\nWIDTH %d\nHEIGHT %d\nDEPTH %d\nMAXVAL 255\nTUPLTYPE %s\nENDHDR\n",
                 image.width(), image.height(), alpha ? 4 : 3, alpha ? "RGB_ALPHA" : "RGB");
    for (int y = 0; y < image.height(); ++y)
        std::fwrite(image.constScanLine(y), std::size_t(image.width()) * (alpha ? 4 : 3), 1, out);
    return std::fclose(out) == 0 ? 0 : 1;
}
