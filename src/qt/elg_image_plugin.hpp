#pragma once

#include <QImageIOPlugin>

// The plugin Qt finds in its imageformats folder: ELG files by the format name "elg" (the
// suffix .elg, or asked for by name), or by their first bytes when no format is named.
class ElgImagePlugin final : public QImageIOPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QImageIOHandlerFactoryInterface_iid FILE "elg.json")

public:
    Capabilities capabilities(QIODevice* device, const QByteArray& format) const override;
    QImageIOHandler* create(QIODevice* device,
                            const QByteArray& format = QByteArray()) const override;
};
