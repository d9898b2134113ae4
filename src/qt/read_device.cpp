#include "read_device.hpp"

#include <algorithm>
#include <limits>

namespace {

constexpr qint64 first_look = 4096;
constexpr qint64 block = qint64{1} << 20;
constexpr std::size_t never_whole = std::numeric_limits<std::size_t>::max();

// How many more bytes the device has, or `want` when it cannot tell (a sequential device).
qint64 at_most(QIODevice* device, qint64 want) {
    if (device->isSequential()) return want;
    return std::max<qint64>(0, std::min(want, device->size() - device->pos()));
}

std::size_t header_size_of(const QByteArray& bytes) {
    return elg_header_size(bytes.constData(), std::size_t(bytes.size()));
}

}  // namespace

DeviceBytes peek_header(QIODevice* device) {
    for (qint64 want = first_look;; want = std::min(2 * want, max_header_bytes)) {
        const qint64 size = at_most(device, want);
        QByteArray bytes = device->peek(size);
        const std::size_t header = header_size_of(bytes);
        if (header != 0 || bytes.size() < size || size < want || want == max_header_bytes) {
            return {bytes, header};
        }
    }
}

DeviceBytes read_file(QIODevice* device, const elg_info& info) {
    DeviceBytes out{{}, 0};
    QByteArray& file = out.bytes;
    // The header first, as far as its chunk list goes; then the payload, up to the bound.
    for (qint64 want = first_look; (out.header_size = header_size_of(file)) == 0;
         want = 2 * qint64(file.size())) {
        if (file.size() >= max_header_bytes) return {};
        const QByteArray more = device->read(at_most(device, std::min(want, block)));
        if (more.isEmpty()) return out;
        file += more;
    }
    // A list that no bytes can end leaves the file no payload: the payload offset is its end.
    const std::uint64_t payload =
        out.header_size == never_whole ? std::uint64_t(file.size()) : out.header_size;
    const std::uint64_t limit = payload + elg_payload_bound(info.width, info.height, info.depth);
    while (std::uint64_t(file.size()) < limit) {
        const qint64 want =
            qint64(std::min<std::uint64_t>(limit - std::uint64_t(file.size()), block));
        const QByteArray more = device->read(at_most(device, want));
        if (more.isEmpty()) break;
        file += more;
    }
    return out;
}
