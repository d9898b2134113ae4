#pragma once

#include <QByteArray>
#include <QIODevice>

#include <cstddef>
#include <cstdint>

#include "elg/elg.h"

// The most pixels the plugin decodes: 2^27, 16384 x 8192 say, as the gdk-pixbuf loader. The
// image then takes 512 MiB at most and the alpha plane 128 MiB, whatever size a header claims;
// Qt 6 applies its own allocation limit (QImageReader::allocationLimit) besides.
inline constexpr std::uint64_t max_pixels = std::uint64_t{1} << 27;

// The most bytes of a header with its chunk list that the plugin reads: a longer list is not
// art but a hostile file.
inline constexpr qint64 max_header_bytes = qint64{16} << 20;

// Bytes of an ELG file off a device, with the size of their header as elg_header_size gives
// it: the header's bytes with its chunk list, 0 while they end inside it, SIZE_MAX when no more
// bytes can complete it.
struct DeviceBytes {
    QByteArray bytes;
    std::size_t header_size;
};

// The device's bytes from its position on, as far as the header reaches (a form 2 file's
// chunk list included; all there is when the list does not end), without reading them off the
// device. At most max_header_bytes.
DeviceBytes peek_header(QIODevice* device);

// Reads the ELG file off the device: its header and as much of its payload as the codes of an
// image of the header's size (`info`, from its fixed header) can reach, at most
// (elg_payload_bound); what lies beyond is never decoded. Empty bytes when the header is longer
// than max_header_bytes.
DeviceBytes read_file(QIODevice* device, const elg_info& info);
