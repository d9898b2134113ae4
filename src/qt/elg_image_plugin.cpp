#include "elg_image_plugin.hpp"

#include "elg_image_handler.hpp"

QImageIOPlugin::Capabilities ElgImagePlugin::capabilities(QIODevice* device,
                                                          const QByteArray& format) const {
    if (format == "elg") return Capabilities(CanRead | CanWrite);
    // Another format named, or none and nothing to look at: not ours. With none named, Qt asks
    // every plugin in turn; ELG files have no magic number, so only the one plausibility rule
    // may claim them, and it never takes another format's file.
    if (!format.isEmpty() || device == nullptr || !device->isOpen()) return {};
    if (device->isReadable() && ElgImageHandler::canRead(device)) return CanRead;
    return {};
}

QImageIOHandler* ElgImagePlugin::create(QIODevice* device, const QByteArray& format) const {
    auto* handler = new ElgImageHandler;
    handler->setDevice(device);
    handler->setFormat(format.isEmpty() ? QByteArray("elg") : format);
    return handler;
}
