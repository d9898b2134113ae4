#include "elgtool/commands/encode_image.hpp"

#include <algorithm>
#include <atomic>
#include <memory>
#include <new>
#include <string>
#include <thread>

#include "elg/elg.h"
#include "elgtool/batch/interrupt.hpp"
#include "elgtool/batch/spare_threads.hpp"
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
// At most one helper a part.
constexpr std::size_t most_helpers = 255;

// The parts of one image, taken one at a time by every thread that works on them.
struct PartWork {
    const elg_encode_parts& parts;
    std::vector<std::uint8_t>& shared;
    Converted& out;
    std::vector<std::uint8_t>& owner_work;  // the encoding thread's work buffer
    std::thread::id owner;
    std::atomic<std::size_t> next{0};
    std::atomic<int> failed{ELG_OK};
};

// Encodes parts until none is left; an interrupt stops them between parts (ELG_CANCELLED).
// Never throws: a helper that cannot have its work buffer leaves the parts to the others.
void encode_parts(void* context) {
    PartWork& w = *static_cast<PartWork*>(context);
    const bool owner = std::this_thread::get_id() == w.owner;
    if (!owner && w.next.load() >= w.parts.count) return;
    // A helper's work buffer lies outside the memory budget: it is freed once its parts are done.
    std::vector<std::uint8_t> helper_work;
    std::vector<std::uint8_t>& work = owner ? w.owner_work : helper_work;
    try {
        if (work.size() < w.parts.work_size) work.resize(w.parts.work_size);
    } catch (const std::bad_alloc&) {
        return;  // only a helper's: the encoding thread's was made before the parts began
    }
    for (std::size_t k = w.next++; k < w.parts.count; k = w.next++) {
        const elg_status s =
            interrupted() ? ELG_CANCELLED
                          : elg_encode_part(w.shared.data(), w.shared.size(), k, work.data(),
                                            work.size(), w.out.bytes.data(), w.out.bytes.size());
        if (s != ELG_OK) w.failed = s;
    }
}

// Encodes the image's parts on this thread and on the batch's threads that come to help, into
// out.bytes: the same bytes as one call of elg_encode, as the library promises.
elg_status encode_in_parts(const Image& image, const elg_encode_options& options,
                           const elg_encode_parts& parts, Converted& out) {
    std::vector<std::uint8_t> shared(parts.shared_size);
    out.bytes.resize(parts.out_size);
    elg_status status =
        elg_prepare_encode(image.rgba.data(), image.rgba.size(), image.width, image.height,
                           std::size_t{image.width} * rgba_bytes, &options, shared.data(),
                           shared.size(), out.bytes.data(), out.bytes.size());
    if (status != ELG_OK) return status;
    std::vector<std::uint8_t>& work = encode_scratch(out).work;
    work.resize(parts.work_size);  // before any helper starts: nothing below throws
    PartWork w{parts, shared, out, work, std::this_thread::get_id()};
    share_work(encode_parts, &w, unsigned(std::min<std::size_t>(parts.count - 1, most_helpers)));
    if (w.failed != ELG_OK) return elg_status(w.failed.load());
    std::size_t size = 0;
    status =
        elg_finish_encode(shared.data(), shared.size(), out.bytes.data(), out.bytes.size(), &size);
    if (status == ELG_OK) out.bytes.resize(size);
    return status;
}

// The pixels of the ELG file that the output replaces, as decoded (a stream that stops short
// included); `decoded` false where the file cannot be decoded, or memory ran out.
struct ExistingPixels {
    bool decoded = false;
    bool out_of_memory = false;
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> pixels;
};

void decode_existing(const std::vector<std::uint8_t>& file, ExistingPixels& e) {
    elg_info info{};
    if (elg_read_info(file.data(), file.size(), &info) != ELG_OK) return;
    const elg_decode_options options{ELG_RGBA, 0, 0};
    const std::size_t stride = std::size_t{info.width} * rgba_bytes;
    try {
        e.pixels.resize(stride * info.height);
        std::vector<std::uint8_t> scratch(elg_work_size(&info, &options, stride));
        e.decoded = elg_decode(file.data(), file.size(), &options, e.pixels.data(), e.pixels.size(),
                               stride, scratch.data(), scratch.size(), nullptr) == ELG_OK;
    } catch (const std::bad_alloc&) {
        e.out_of_memory = true;
        e.pixels = {};
    }
    e.width = info.width, e.height = info.height;
}

// Whether the existing file's pixels are the image's (alpha 0xFF throughout for `opaque`, as
// --depth 24 writes them): then encoding again would only rewrite it. A file that cannot be
// decoded differs.
bool same_pixels(const ExistingPixels& e, const Image& image, bool opaque) {
    if (!e.decoded || e.width != image.width || e.height != image.height) return false;
    for (std::size_t i = 0; i < e.pixels.size(); ++i) {
        const bool alpha = i % rgba_bytes == 3;
        const std::uint8_t want = alpha && opaque ? 0xFF : image.rgba[i];
        if (e.pixels[i] != want) return false;
    }
    return true;
}

// The input read, and with --changed the output it may replace decoded, both at once where a
// thread of the batch is free to take the second (the input's size is known only once it is
// read, so the output is decoded whatever it holds).
struct ReadWork {
    std::span<const std::uint8_t> input;
    std::uint64_t max_pixels;
    const std::vector<std::uint8_t>* existing;
    ReadResult read;
    bool read_out_of_memory = false;
    ExistingPixels decoded;
    std::atomic<int> next{0};
};

void read_or_decode(void* context) {
    ReadWork& w = *static_cast<ReadWork*>(context);
    const int tasks = w.existing != nullptr ? 2 : 1;
    for (int k = w.next++; k < tasks; k = w.next++) {
        if (k == 1) {
            decode_existing(*w.existing, w.decoded);
            continue;
        }
        try {
            w.read = read_image(w.input, w.max_pixels);
        } catch (const std::bad_alloc&) {
            w.read_out_of_memory = true;
        }
    }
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
    ReadWork both{input, asked.max_pixels, existing, {}, false, {}};
    if (existing != nullptr) {
        share_work(read_or_decode, &both, 1);
    } else {
        read_or_decode(&both);
    }
    if (both.read_out_of_memory || both.decoded.out_of_memory) throw std::bad_alloc();
    const ReadResult& read = both.read;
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
    if (existing != nullptr && same_pixels(both.decoded, image, asked.depth == 24)) {
        out.unchanged = true;
        return;
    }
    both.decoded.pixels = {};

    if (settings.dry_run) {  // every decision is made: only the encoding is left
        out.pixels = std::uint64_t{image.width} * image.height;
        return;
    }
    const std::span<const std::uint8_t> like = original != nullptr
                                                   ? std::span<const std::uint8_t>(original->bytes)
                                                   : std::span<const std::uint8_t>();
    const elg_encode_options options = library_options(settings, like);
    std::vector<std::uint8_t>& work = encode_scratch(out).work;
    // An image of more parts than its two planes (the smallest levels) is encoded on the threads
    // that come to help. Its two planes alone are not: on real art the alpha plane takes a
    // hundredth of the colour plane's time, less than copying the pixels for the parts costs.
    elg_encode_parts parts{};
    elg_status status = elg_plan_encode_parts(image.width, image.height, &options, &parts);
    if (status == ELG_OK && parts.count > 2) {
        status = encode_in_parts(image, options, parts, out);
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
