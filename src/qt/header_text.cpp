/*
 * Turns an ELG header into hexadecimal text and back, and picks such text out of a description's
 * pairs.
 */
#include "header_text.hpp"

#include <QStringList>

#include <limits>

#include "elg/elg.h"

namespace {

constexpr std::size_t never_whole = std::numeric_limits<std::size_t>::max();

}  // namespace

QString header_text(const QByteArray& file, std::size_t header_size) {
    if (header_size == 0 || header_size == never_whole) return {};
    return QString::fromLatin1(file.left(qsizetype(header_size)).toHex());
}

QString header_text(const QByteArray& file) {
    return header_text(file, elg_header_size(file.constData(), std::size_t(file.size())));
}

QByteArray header_from_text(const QString& text) {
    QByteArray bytes = QByteArray::fromHex(text.toLatin1());
    // fromHex skips characters that are not hexadecimal digits, so this check is what rejects
    // stray text, or bytes past the header's end.
    if (elg_header_size(bytes.constData(), std::size_t(bytes.size())) != std::size_t(bytes.size()))
        return {};
    return bytes;
}

QString text_of(const QString& description, const QString& key) {
    const QString start = key + QStringLiteral(": ");
    const QStringList pairs = description.split(QStringLiteral("\n\n"));
    for (const QString& pair : pairs) {
        // The first match wins, and a value holding a blank line ends there.
        if (pair.startsWith(start)) return pair.mid(start.size());
    }
    return {};
}
