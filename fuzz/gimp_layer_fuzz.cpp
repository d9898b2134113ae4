// The GIMP plug-in's ELG side on any bytes: no fault; a file loads as elg_decode decodes it
// (RGB for a 24-bit file) or is refused with a reason; its header, as the parasite keeps it,
// serves an export whose file decodes to the layer's pixels; and any bytes given as a parasite
// are kept or refused, never read past.
#include <cstdlib>
#include <vector>

#include "elg/elg.h"
#include "gimp/elg_layer.hpp"

namespace {

std::vector<std::uint8_t> decode_rgba(const std::vector<std::uint8_t>& file, elg_info& info) {
    if (elg_read_info(file.data(), file.size(), &info) != ELG_OK) std::abort();
    const std::size_t bytes = std::size_t{info.width} * info.height * 4;
    std::vector<std::uint8_t> rgba(bytes), work(bytes);
    const elg_decode_options options{ELG_RGBA, 0, 0};
    if (elg_decode(file.data(), file.size(), &options, rgba.data(), bytes, info.width * 4,
                   work.data(), work.size(), nullptr) != ELG_OK)
        std::abort();
    return rgba;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::uint8_t> file(data, data + size);  // exact length
    const int level = size == 0 ? 0 : data[size - 1] % 3;     // 0 (3), 1 or 2: quick levels

    // Any bytes as a parasite: a header kept whole, or a reason.
    const std::vector<std::uint8_t> pixel = {1, 2, 3, 4};
    std::vector<std::uint8_t> out;
    ExportDepth depth;
    const std::string kept = export_depth(pixel, 1, 1, 0, file, depth);
    if (kept.empty() != (depth.depth == 24 || depth.depth == 32)) std::abort();
    if (kept.empty() &&
        (!encode_elg_export(pixel, 1, 1, depth.depth, file, level, out).empty() || out.empty()))
        std::abort();
    describe_header(file);

    elg_info info{};
    if (elg_read_info(file.data(), file.size(), &info) == ELG_OK &&
        std::uint64_t{info.width} * info.height > (1u << 16))
        return 0;  // the fuzzer's time goes to the bytes, not to clearing large buffers
    const bool loadable = elg_plausible(data, size) && info.width != 0 && info.height != 0;
    ElgLayer layer;
    if (!load_elg_layer(file, layer).empty()) {
        if (loadable || !layer.pixels.empty() || !layer.header.empty()) std::abort();
        return 0;
    }
    if (!loadable) std::abort();
    std::vector<std::uint8_t> rgba = decode_rgba(file, info);
    if (!layer.has_alpha) {
        std::vector<std::uint8_t> rgb;
        for (std::size_t i = 0; i < rgba.size(); i += 4) {
            rgb.insert(rgb.end(), {rgba[i], rgba[i + 1], rgba[i + 2]});
            rgba[i + 3] = 0xFF;
        }
        if (layer.pixels != rgb) std::abort();
    } else if (layer.pixels != rgba) {
        std::abort();
    }
    if (layer.faults.size() > 2) std::abort();

    // Exported with its header (an exact copy, as a parasite's), it decodes to its pixels.
    // Its depth is the original's (the file's when the header is kept, else by its alpha).
    const std::vector<std::uint8_t> header(layer.header);
    if (!export_depth(rgba, layer.width, layer.height, 0, header, depth).empty() ||
        !depth.warning.empty() || (!header.empty() && depth.depth != info.depth))
        std::abort();
    if (!encode_elg_export(rgba, layer.width, layer.height, depth.depth, header, level, out)
             .empty())
        std::abort();
    elg_info again{};
    if (decode_rgba(out, again) != rgba || again.depth != depth.depth ||
        (!header.empty() && (again.form != info.form || again.aux1 != info.aux1 ||
                             again.aux2 != info.aux2 || again.chunk_count != info.chunk_count)))
        std::abort();
    return 0;
}
