// first_reader FILE: prints the format Qt reads FILE as when it decides by the contents alone
// (as KDE's thumbnailer asks it), and the image's size: "tga 3x2". For the test of the order in
// which Qt asks the plugins of a folder.
#include <QCoreApplication>
#include <QImageReader>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 2) return 2;
    QImageReader reader(QString::fromLocal8Bit(argv[1]));
    reader.setDecideFormatFromContent(true);
    const QByteArray format = reader.format();
    const QImage image = reader.read();
    std::printf("%s %dx%d\n", format.isEmpty() ? "none" : format.constData(), image.width(),
                image.height());
    return 0;
}
