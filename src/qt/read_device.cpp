#include "read_device.hpp"

#include <algorithm>

#include "elg/elg.h"

namespace {

constexpr qint64 first_look = 4096;
constexpr qint64 block = qint64{1} << 20;

// No colour code takes more than 4 bytes a pixel and no alpha code more than 2 a byte, but the
// last code of a plane may run past it: a literal run of 8224 pixels takes 24674 bytes.
constexpr std::uint64_t payload_bytes_per_pixel = 6;
constexpr std::uint64_t payload_slack = 65536;

// How many more bytes the device has, or `want` when it cannot tell (a sequential device).
qint64 at_most(QIODevice* device, qint64 want) {
    if (device->isSequential()) return want;
    return std::max<qint64>(0, std::min(want, device->size() - device->pos()));
}

// Whether `bytes` hold the whole header, chunk list included, or can never be read as one.
bool header_complete(const QByteArray& bytes) {
    const auto size = std::size_t(bytes.size());
    elg_chunk chunk{};
    std::uint64_t at = 0;
    for (;;) {
        const elg_status status = elg_read_chunk(bytes.constData(), size, at, &chunk);
        if (status == ELG_TRUNCATED_HEADER) return false;
        if (status != ELG_OK) return true;
        switch (chunk.kind) {
            case ELG_CHUNK:
                if (chunk.cut) return false;
                at = chunk.next;
                continue;
            case ELG_CHUNKS_CUT: return false;
            default: return true;  // the list's end, a length that ends it, or no list
        }
    }
}

}  // namespace

QByteArray peek_header(QIODevice* device) {
    for (qint64 want = first_look;; want = std::min(2 * want, max_header_bytes)) {
        const qint64 size = at_most(device, want);
        QByteArray bytes = device->peek(size);
        if (header_complete(bytes) || bytes.size() < size || size < want ||
            want == max_header_bytes) {
            return bytes;
        }
    }
}

QByteArray read_file(QIODevice* device, std::uint64_t pixels) {
    QByteArray file;
    // The header first, as far as its chunk list goes; then the payload, up to the limit.
    for (qint64 want = first_look; !header_complete(file); want = 2 * file.size()) {
        if (file.size() >= max_header_bytes) return {};
        const QByteArray more = device->read(at_most(device, std::min(want, block)));
        if (more.isEmpty()) return file;
        file += more;
    }
    elg_info info{};
    elg_read_info(file.constData(), std::size_t(file.size()), &info);
    const std::uint64_t limit =
        info.payload_offset + payload_bytes_per_pixel * pixels + payload_slack;
    while (std::uint64_t(file.size()) < limit) {
        const qint64 want =
            qint64(std::min<std::uint64_t>(limit - std::uint64_t(file.size()), block));
        const QByteArray more = device->read(at_most(device, want));
        if (more.isEmpty()) break;
        file += more;
    }
    return file;
}
