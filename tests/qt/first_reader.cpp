// first_reader FILE: prints the format Qt reads FILE as when it decides by the contents alone
// (as KDE's thumbnailer asks it), and the image's size: "tga 3x2". For the test of the order in
// which Qt asks the plugins of a folder.
// first_reader --buffer FILE... and first_reader --by-name FILE...: the same line for each file,
// read from a buffer with no format named (Qt asks every plugin), or by its name as an
// application opens it (Qt asks the plugin of its suffix, then by the contents).
#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QImageReader>

#include <cstdio>
#include <cstring>

namespace {

void say(QImageReader& reader) {
    const QByteArray format = reader.format();
    const QImage image = reader.read();
    std::printf("%s %dx%d\n", format.isEmpty() ? "none" : format.constData(), image.width(),
                image.height());
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2) return 2;
    const bool buffer = std::strcmp(argv[1], "--buffer") == 0;
    const bool by_name = std::strcmp(argv[1], "--by-name") == 0;
    if (!buffer && !by_name) {
        if (argc != 2) return 2;
        QImageReader reader(QString::fromLocal8Bit(argv[1]));
        reader.setDecideFormatFromContent(true);
        say(reader);
        return 0;
    }
    for (int i = 2; i < argc; ++i) {
        const QString path = QString::fromLocal8Bit(argv[i]);
        if (by_name) {
            QImageReader reader(path);
            say(reader);
            continue;
        }
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) return 2;
        QByteArray bytes = file.readAll();
        QBuffer device(&bytes);
        device.open(QIODevice::ReadOnly);
        QImageReader reader(&device);
        say(reader);
    }
    return 0;
}
