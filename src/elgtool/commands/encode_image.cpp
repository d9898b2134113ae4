#include "elgtool/commands/encode_image.hpp"

#include <algorithm>
#include <atomic>
#include <memory>
#include <new>
#include <string>
#include <system_error>
#include <thread>

#include "elg/elg.h"
#include "elgtool/batch/interrupt.hpp"
#include "elgtool/commands/input_kind.hpp"
#include "imageio/io.hpp"
#include "imageio/read_bmp.hpp"
#include "imageio/read_png.hpp"

namespace {

constexpr std::uint8_t png_start[4] = {0x89, 'P', 'N', 'G'};
constexpr std::uint8_t bmp_start[2] = {'B', 'M'};
constexpr std::uint64_t largest_side = 65535;
constexpr std::uint64_t rgba_bytes = 4;

bool starts_with(std::span<const std::uint8_t> input, std::span<const std::uint8_t> magic) {
    if (input.size() < magic.size()) return false;
    for (std::size_t i = 0; i < magic.size(); ++i)
        if (input[i] != magic[i]) return false;
    return true;
}

ReadResult read_image(std::span<const std::uint8_t> input, std::uint64_t max_pixels) {
    ReadLimits limits;
    limits.max_bytes = ~std::uint64_t{0};
    limits.max_pixels = max_pixels;
    if (starts_with(input, png_start)) return read_png(input, limits);
    if (starts_with(input, bmp_start)) return read_bmp(input, limits);
    ReadResult r;
    r.error = "not a PNG or BMP file";
    return r;
}

elg_encode_options library_options(const EncodeSettings& settings,
                                   std::span<const std::uint8_t> like) {
    elg_encode_options options{};
    options.layout = ELG_RGBA;
    options.depth = settings.depth;
    options.level = settings.level;
    options.form = settings.form;
    options.aux1 = settings.aux1;
    options.aux2 = settings.aux2;
    if (!like.empty()) {
        options.like = like.data();
        options.like_size = like.size();
    }
    return options;
}

// Stops the encoder once an interrupt has come.
extern "C" int stop_when_interrupted(void*, std::uint64_t, std::uint64_t) {
    return interrupted() ? 1 : 0;
}

// The encoder's work buffer (EncodeScratch::work), kept from file to file by each thread up to
// the work of this many pixels (about 12 MiB), so that what the threads hold between jobs stays
// small beside the memory budget.
constexpr std::uint64_t kept_work_pixels = std::uint64_t{1} << 20;

// Threads started to encode the parts of large images (the smallest levels parse a large
// image in parts), counted across every file in flight: no more than -j (or the cores) of
// them at once, beside the batch's own threads.
std::atomic<unsigned> helpers{0};

unsigned claim_helpers(unsigned wanted, unsigned most) {
    unsigned busy = helpers.load();
    unsigned granted = 0;
    do {
        granted = busy < most ? std::min(wanted, most - busy) : 0;
    } while (granted != 0 && !helpers.compare_exchange_weak(busy, busy + granted));
    return granted;
}

// Encodes the image's parts on this thread and on the helpers it can get, into out.bytes; an
// interrupt stops them between parts (ELG_CANCELLED).
elg_status encode_in_parts(const Image& image, const elg_encode_options& options,
                           const elg_encode_parts& parts, unsigned threads, Converted& out) {
    std::vector<std::uint8_t> shared(parts.shared_size);
    out.bytes.resize(parts.out_size);
    elg_status status =
        elg_prepare_encode(image.rgba.data(), image.rgba.size(), image.width, image.height,
                           std::size_t{image.width} * rgba_bytes, &options, shared.data(),
                           shared.size(), out.bytes.data(), out.bytes.size());
    if (status != ELG_OK) return status;
    std::vector<std::uint8_t>& work = encode_scratch(out).work;
    work.resize(parts.work_size);  // before any helper starts: nothing below throws
    std::atomic<std::size_t> next{0};
    std::atomic<int> failed{ELG_OK};
    const auto run_parts = [&](std::vector<std::uint8_t>& part_work) {
        part_work.resize(parts.work_size);
        for (std::size_t k = next++; k < parts.count; k = next++) {
            const elg_status s =
                interrupted()
                    ? ELG_CANCELLED
                    : elg_encode_part(shared.data(), shared.size(), k, part_work.data(),
                                      part_work.size(), out.bytes.data(), out.bytes.size());
            if (s != ELG_OK) failed = s;
        }
    };
    const unsigned most =
        threads != 0 ? threads : std::max(1u, std::thread::hardware_concurrency());
    const unsigned wanted = unsigned(std::min<std::size_t>(parts.count - 1, most));
    std::vector<std::thread> pool;
    pool.reserve(wanted);
    const unsigned granted = claim_helpers(wanted, most);
    try {
        for (unsigned t = 0; t < granted; ++t)
            pool.emplace_back([&] {
                std::vector<std::uint8_t> part_work;
                try {
                    run_parts(part_work);
                } catch (const std::bad_alloc&) {
                    // The parts it did not take are left to the others.
                }
            });
    } catch (const std::system_error&) {
        // Fewer threads: the parts are encoded all the same.
    }
    run_parts(work);
    for (std::thread& t : pool)
        t.join();
    helpers -= granted;
    if (failed != ELG_OK) return elg_status(failed.load());
    std::size_t size = 0;
    status =
        elg_finish_encode(shared.data(), shared.size(), out.bytes.data(), out.bytes.size(), &size);
    if (status == ELG_OK) out.bytes.resize(size);
    return status;
}

// Whether the ELG file `file` decodes to the image's pixels (alpha 0xFF throughout for `opaque`,
// as --depth 24 writes them): then encoding again would only rewrite it. A file that cannot be
// decoded differs.
bool same_pixels(const std::vector<std::uint8_t>& file, const Image& image, bool opaque) {
    elg_info info{};
    if (elg_read_info(file.data(), file.size(), &info) != ELG_OK || info.width != image.width ||
        info.height != image.height) {
        return false;
    }
    const elg_decode_options options{ELG_RGBA, 0, 0};
    const std::size_t stride = std::size_t{info.width} * rgba_bytes;
    std::vector<std::uint8_t> pixels(stride * info.height);
    std::vector<std::uint8_t> scratch(elg_work_size(&info, &options, stride));
    // Pixels as decoded, a stream that stops short included: such a file stays as it is too.
    if (elg_decode(file.data(), file.size(), &options, pixels.data(), pixels.size(), stride,
                   scratch.data(), scratch.size(), nullptr) != ELG_OK) {
        return false;
    }
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        const bool alpha = i % rgba_bytes == 3;
        const std::uint8_t want = alpha && opaque ? 0xFF : image.rgba[i];
        if (pixels[i] != want) return false;
    }
    return true;
}

// The depth the output is encoded at, by the library's rule for an edit over its original;
// warns when that drops alpha. Gives false, with the failure, for pixels it refuses.
bool choose_depth(const Image& image, const EncodeSettings& settings, const Original* original,
                  std::uint32_t& depth, Converted& out) {
    elg_encode_options options{};
    options.layout = ELG_RGBA;
    options.depth = settings.depth;
    if (original != nullptr) {
        options.like = original->bytes.data();
        options.like_size = original->bytes.size();
    }
    int dropped = 0;
    const elg_status status =
        elg_edit_depth(image.rgba.data(), image.rgba.size(), image.width, image.height,
                       std::size_t{image.width} * rgba_bytes, &options, &depth, &dropped);
    if (status != ELG_OK) {
        out.failure = std::string("could not encode (") + elg_status_text(status) + ")";
        return false;
    }
    if (dropped != 0) {
        out.warnings.push_back(settings.depth == 0
                                   ? "alpha dropped: its original is 24-bit (--depth 32 keeps it)"
                                   : "alpha dropped: --depth 24 keeps colour only");
    }
    return true;
}

void convert(std::span<const std::uint8_t> input, const EncodeSettings& asked,
             const Original* original, const std::vector<std::uint8_t>* existing, Converted& out) {
    const ReadResult read = read_image(input, asked.max_pixels);
    if (!read.error.empty()) {
        out.failure = read.error;
        return;
    }
    const Image& image = read.image;
    if (!read.warning.empty()) out.warnings.push_back(read.warning);
    if (original != nullptr && original->holds_size &&
        (original->info.width != image.width || original->info.height != image.height)) {
        // An edit saved at another size is far more often a slip than an upscaled image.
        out.failure = std::to_string(image.width) + " x " + std::to_string(image.height) +
                      ", its original " + std::to_string(original->info.width) + " x " +
                      std::to_string(original->info.height) + " (--new-size accepts it)";
        return;
    }
    EncodeSettings settings = asked;
    if (!choose_depth(image, asked, original, settings.depth, out)) return;
    // What the edit holds is compared, alpha included: an edit of alpha alone is a change, even
    // where the original's depth drops it (with the warning). Only --depth 24 asks for none.
    if (existing != nullptr && same_pixels(*existing, image, asked.depth == 24)) {
        out.unchanged = true;
        return;
    }

    if (settings.dry_run) {  // every decision is made: only the encoding is left
        out.pixels = std::uint64_t{image.width} * image.height;
        return;
    }
    const std::span<const std::uint8_t> like = original != nullptr
                                                   ? std::span<const std::uint8_t>(original->bytes)
                                                   : std::span<const std::uint8_t>();
    const elg_encode_options options = library_options(settings, like);
    std::vector<std::uint8_t>& work = encode_scratch(out).work;
    // An image of more parts than its two planes is encoded on several threads.
    elg_encode_parts parts{};
    elg_status status = elg_plan_encode_parts(image.width, image.height, &options, &parts);
    if (status == ELG_OK && parts.count > 2) {
        status = encode_in_parts(image, options, parts, settings.threads, out);
    } else if (status == ELG_OK) {
        const std::size_t bound = elg_encode_bound(image.width, image.height, &options);
        work.resize(elg_encode_work_size(image.width, image.height, &options));
        out.bytes.resize(bound);
        std::size_t size = 0;
        const elg_progress progress{sizeof(elg_progress), stop_when_interrupted, nullptr};
        status = elg_encode_with_progress(image.rgba.data(), image.rgba.size(), image.width,
                                          image.height, std::size_t{image.width} * 4, &options,
                                          work.data(), work.size(), out.bytes.data(),
                                          out.bytes.size(), &size, &progress);
        if (status == ELG_OK) out.bytes.resize(size);
    }
    if (status != ELG_OK) {
        work = {};
        out.bytes = {};
        out.failure = std::string("could not encode (") + elg_status_text(status) + ")";
        return;
    }
    out.pixels = std::uint64_t{image.width} * image.height;
    if (out.pixels > kept_work_pixels) work = {};
}

}  // namespace

EncodeScratch& encode_scratch(Converted& out) {
    if (!out.scratch) out.scratch = std::make_shared<EncodeScratch>();
    return *static_cast<EncodeScratch*>(out.scratch.get());
}

void encode_image(std::span<const std::uint8_t> input, const EncodeSettings& settings,
                  const Original* original, const std::vector<std::uint8_t>* existing,
                  Converted& out) {
    try {
        convert(input, settings, original, existing, out);
    } catch (const std::bad_alloc&) {
        out.bytes = {};
        if (out.scratch) encode_scratch(out).work = {};
        out.failure = "not enough memory";
    }
}

std::uint64_t encode_estimate(std::span<const std::uint8_t> head, std::uint64_t input_size,
                              const EncodeSettings& settings) {
    const InputSize claimed = ::input_size(head);
    const std::uint64_t width = claimed.width, height = claimed.height;
    // What is refused from its header allocates nothing beyond the input.
    if (!claimed.known || (claimed.kind != InputKind::png && claimed.kind != InputKind::bmp) ||
        width == 0 || height == 0 || width > largest_side || height > largest_side ||
        (settings.max_pixels != 0 && width * height > settings.max_pixels)) {
        return input_size;
    }
    // An original's chunks (--like) add their few bytes to the output, beside its pixels.
    const elg_encode_options options = library_options(settings, {});
    const auto w = std::uint32_t(width), h = std::uint32_t(height);
    return input_size + width * height * rgba_bytes + elg_encode_work_size(w, h, &options) +
           elg_encode_bound(w, h, &options);
}
