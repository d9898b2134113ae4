// elgtool's recognition of a file from its first bytes (input_kind, the reason a command gives
// for a file of another kind, the pixels a header claims), on buffers of their exact length:
// any bytes give an answer that agrees with the header readers, and a BMP that the reader reads
// has the size input_size claims for it.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "elg/elg.h"
#include "elgtool/commands/input_kind.hpp"
#include "imageio/read_bmp.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::uint8_t> head(data, data + std::min(size, input_head_bytes));
    const InputKind kind = input_kind(head);
    const std::uint64_t pixels = input_pixels(head);
    elg_info info{};
    // An ELG file is what the library's rule takes; a BMP whose header also reads is a BMP.
    const bool elg = elg_read_info(head.data(), head.size(), &info) == ELG_OK &&
                     elg_plausible(head.data(), head.size());
    if (elg != (kind == InputKind::elg)) std::abort();
    if (elg && pixels != std::uint64_t{info.width} * info.height) std::abort();
    if (kind == InputKind::unknown && pixels != 0) std::abort();
    // A file is never refused as what it is.
    if (!wrong_kind_reason(head, InputKind::elg, "an ELG file").empty() && elg) std::abort();
    const std::string image = wrong_kind_reason(head, InputKind::png, "a PNG or BMP file");
    if (!image.empty() && (kind == InputKind::png || kind == InputKind::bmp)) std::abort();

    const InputSize claimed = input_size(head);
    if (claimed.kind != kind || (claimed.known ? claimed.width * claimed.height : 0) != pixels)
        std::abort();
    if (kind == InputKind::bmp) {
        ReadLimits limits;
        limits.max_pixels = std::uint64_t{1} << 16;  // enough to read a size, cheap to allocate
        const ReadResult read = read_bmp({data, size}, limits);
        if (read.error.empty() && (!claimed.known || claimed.width != read.image.width ||
                                   claimed.height != read.image.height)) {
            std::abort();
        }
    }
    return 0;
}
