#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>

// The text key that carries an ELG file's header with its image (the key of the Pillow plugin's
// im.info too; Qt's text keys hold no space): the bytes from the file's
// start to its payload (form, bytes 0-2, depth, size, aux fields, a form 2 file's chunk list),
// in hexadecimal. Saving keeps the form, bytes 0-2, aux fields and chunks; the size and depth
// are the new image's.
inline const QString header_key = QStringLiteral("elg_header");

// The text for the header of `file`, of `header_size` bytes as elg_header_size gives it; empty
// when its chunk list does not end inside the file, so that no encoder could keep it.
QString header_text(const QByteArray& file, std::size_t header_size);

// The same for a whole file, whose header's size is not yet known.
QString header_text(const QByteArray& file);

// The header that `text` gives, for the encoder's `like`; empty when it is not the text of a
// readable ELG header.
QByteArray header_from_text(const QString& text);

// The text of `key` among QImageWriter::setText's pairs ("key: text", apart by blank lines);
// null when it is not there.
QString text_of(const QString& description, const QString& key);
