/*
 * Turns an ELG file's header into hexadecimal text and back, and finds such text among a
 * description's pairs. Both directions rest on the same walk along the chunk list, so a header
 * that can be written out is one that will be accepted again.
 */
#include "header_text.hpp"

#include <QStringList>

#include "elg/elg.h"

namespace {

// Where the payload of `file` starts once its header has been read whole; 0 when the header
// or its chunk list does not end inside the file.
std::uint64_t header_end(const QByteArray& file) {
    const auto size = std::size_t(file.size());
    elg_chunk chunk{};
    std::uint64_t at = 0;
    while (elg_read_chunk(file.constData(), size, at, &chunk) == ELG_OK) {
        switch (chunk.kind) {
            case ELG_CHUNK: at = chunk.next; continue;
            case ELG_CHUNKS_END: return chunk.next;
            case ELG_CHUNKS_NONE: {
                elg_info info{};
                return elg_read_info(file.constData(), size, &info) == ELG_OK ? info.payload_offset
                                                                              : 0;
            }
            default: return 0;
        }
    }
    return 0;
}

}  // namespace

QString header_text(const QByteArray& file) {
    const std::uint64_t end = header_end(file);
    if (end == 0) return {};
    return QString::fromLatin1(file.left(qsizetype(end)).toHex());
}

QByteArray header_from_text(const QString& text) {
    const QByteArray bytes = QByteArray::fromHex(text.toLatin1());
    // fromHex skips what is not a hex digit, so this test is what refuses other text: the header
    // must end exactly at the last byte, with nothing cut or left over.
    if (header_end(bytes) != std::uint64_t(bytes.size())) return {};
    return bytes;
}

QString text_of(const QString& description, const QString& key) {
    const QString start = key + QStringLiteral(": ");
    const QStringList pairs = description.split(QStringLiteral("\n\n"));
    for (const QString& pair : pairs) {
        if (pair.startsWith(start)) return pair.mid(start.size());
    }
    return {};
}
