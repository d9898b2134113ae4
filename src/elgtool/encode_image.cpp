/*
 * Turns the bytes of one PNG or BMP into ELG bytes in `out`, where failures and warnings are left
 * as text. encode_image wraps convert, which reads the image, fills the library's options and asks
 * for a plan of parts. A plan of more than two parts goes to encode_in_parts, and other images
 * take a single elg_encode call. Two things outlive a call: a work buffer of each thread, and a
 * count of running helpers that all threads share.
 */
#include "elgtool/encode_image.hpp"

#include <algorithm>
#include <atomic>
#include <new>
#include <string>
#include <system_error>
#include <thread>

#include "elg/elg.h"
#include "imageio/read_bmp.hpp"
#include "imageio/read_png.hpp"

namespace {

constexpr std::uint8_t png_start[4] = {0x89, 'P', 'N', 'G'};

// The length is compared first, so an input shorter than `magic` gives false and is not indexed
// past its end.
bool starts_with(std::span<const std::uint8_t> input, std::span<const std::uint8_t> magic) {
    if (input.size() < magic.size()) return false;
    for (std::size_t i = 0; i < magic.size(); ++i)
        if (input[i] != magic[i]) return false;
    return true;
}

ReadResult read_image(std::span<const std::uint8_t> input, std::uint64_t max_pixels) {
    static constexpr std::uint8_t bmp_start[2] = {'B', 'M'};
    ReadLimits limits;
    constexpr std::uint64_t rgba_bytes = 4;
    // The readers limit bytes of RGBA, not pixels: 1000 pixels become 4000 bytes, and 0 becomes
    // the largest 64-bit number, which stands for no limit.
    limits.max_bytes = max_pixels == 0 ? ~std::uint64_t{0} : max_pixels * rgba_bytes;
    if (starts_with(input, png_start)) return read_png(input, limits);
    if (starts_with(input, bmp_start)) return read_bmp(input, limits);
    ReadResult r;
    r.error = "not a PNG or BMP file";
    return r;
}

bool opaque(const Image& image) {
    // Alpha is the fourth byte of each pixel, hence the start at 3 and the step of 4. An image
    // without pixels counts as opaque.
    for (std::size_t i = 3; i < image.rgba.size(); i += 4)
        if (image.rgba[i] != 0xFF) return false;
    return true;
}

// The encoder's work buffer, kept from file to file by each thread.
thread_local std::vector<std::uint8_t> work;

// Threads started to encode the parts of large images (the smallest levels parse a large
// image in parts), counted across every file in flight: no more than -j (or the cores) of
// them at once, beside the batch's own threads.
std::atomic<unsigned> helpers{0};

// Adds as many helpers to the shared count as fit below `most`, and gives that number: with `most`
// 8, 6 busy and 5 wanted, it grants 2. The caller must subtract the grant again.
unsigned claim_helpers(unsigned wanted, unsigned most) {
    unsigned busy = helpers.load();
    unsigned granted = 0;
    do {
        // A failed exchange puts the current count in `busy`, so the grant is worked out afresh on
        // each round. A grant of 0 leaves without writing.
        granted = busy < most ? std::min(wanted, most - busy) : 0;
    } while (granted != 0 && !helpers.compare_exchange_weak(busy, busy + granted));
    return granted;
}

// Encodes the image's parts on this thread and on the helpers it can get; false when the
// library refuses (its status in `status`).
bool encode_in_parts(const Image& image, const elg_encode_options& options,
                     const elg_encode_parts& parts, unsigned threads, Converted& out,
                     elg_status& status) {
    std::vector<std::uint8_t> shared(parts.shared_size);
    out.bytes.resize(parts.out_size);
    status = elg_prepare_encode(image.rgba.data(), image.rgba.size(), image.width, image.height,
                                std::size_t{image.width} * 4, &options, shared.data(),
                                shared.size(), out.bytes.data(), out.bytes.size());
    if (status != ELG_OK) return false;
    work.resize(parts.work_size);  // before any helper starts: nothing below throws
    std::atomic<std::size_t> next{0};
    std::atomic<int> failed{ELG_OK};
    const auto run_parts = [&](std::vector<std::uint8_t>& part_work) {
        part_work.resize(parts.work_size);
        // Each `next++` gives an index to one thread only. Every thread that runs out steps the
        // counter once past the end: 5 parts on 2 threads leave it at 7.
        for (std::size_t k = next++; k < parts.count; k = next++) {
            const elg_status s =
                elg_encode_part(shared.data(), shared.size(), k, part_work.data(), part_work.size(),
                                out.bytes.data(), out.bytes.size());
            // The other parts still run after a failure. The status stored last is the one
            // reported, once all threads are joined.
            if (s != ELG_OK) failed = s;
        }
    };
    const unsigned most =
        threads != 0 ? threads : std::max(1u, std::thread::hardware_concurrency());
    std::vector<std::thread> pool;
    // This thread encodes too, so 5 parts can use 4 helpers at most. The count must be at least 1
    // here, or the subtraction would wrap; convert calls with more than 2.
    const unsigned wanted = unsigned(std::min<std::size_t>(parts.count - 1, most));
    // Reserved before the claim: if this throws, no helpers have been counted yet, and adding
    // threads later needs no new storage for the pool.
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
    // Takes whatever parts the helpers have not, so the work is finished even with no helper at
    // all. `work` already has its size, so the resize inside allocates nothing.
    run_parts(work);
    // The helpers hold references to locals of this function and write into `out.bytes`, so they
    // must end before the result is read or the function returns.
    for (std::thread& t : pool)
        t.join();
    // Gives back the whole grant, with any helpers that could not be started, and only after the
    // joins, so that running helpers stay counted.
    helpers -= granted;
    if (failed != ELG_OK) {
        status = elg_status(failed.load());
        return false;
    }
    std::size_t size = 0;
    status =
        elg_finish_encode(shared.data(), shared.size(), out.bytes.data(), out.bytes.size(), &size);
    if (status != ELG_OK) return false;
    out.bytes.resize(size);
    return true;
}

void convert(std::span<const std::uint8_t> input, const EncodeSettings& settings, Converted& out) {
    const ReadResult read = read_image(input, settings.max_pixels);
    if (!read.error.empty()) {
        out.failure = read.error;
        return;
    }
    const Image& image = read.image;
    if (!read.warning.empty()) out.warnings.push_back(read.warning);
    if (settings.depth == 24 && !opaque(image))
        out.warnings.push_back("alpha dropped: --depth 24 keeps colour only");

    elg_encode_options options{};
    options.layout = ELG_RGBA;
    options.depth = settings.depth;
    options.level = settings.level;
    options.form = settings.form;
    options.aux1 = settings.aux1;
    options.aux2 = settings.aux2;
    if (!settings.like.empty()) {
        // The options only point at the bytes in `settings`, which must stay unchanged until the
        // encoding is done.
        options.like = settings.like.data();
        options.like_size = settings.like.size();
    }
    // An image of more parts than its two planes is encoded on several threads.
    elg_encode_parts parts{};
    elg_status status = elg_plan_encode_parts(image.width, image.height, &options, &parts);
    if (status == ELG_OK && parts.count > 2) {
        encode_in_parts(image, options, parts, settings.threads, out, status);
    } else if (status == ELG_OK) {
        const std::size_t bound = elg_encode_bound(image.width, image.height, &options);
        work.resize(elg_encode_work_size(image.width, image.height, &options));
        // Sized for the bound first, then cut to the size that the encoder reports.
        out.bytes.resize(bound);
        std::size_t size = 0;
        status = elg_encode(image.rgba.data(), image.rgba.size(), image.width, image.height,
                            std::size_t{image.width} * 4, &options, work.data(), work.size(),
                            out.bytes.data(), out.bytes.size(), &size);
        if (status == ELG_OK) out.bytes.resize(size);
    }
    if (status != ELG_OK) {
        // Drops partial output, so a file that fails leaves no bytes beside its failure text.
        out.bytes.clear();
        out.failure = std::string("could not encode (") + elg_status_text(status) + ")";
        return;
    }
    out.pixels = std::uint64_t{image.width} * image.height;
}

}  // namespace

void encode_image(std::span<const std::uint8_t> input, const EncodeSettings& settings,
                  Converted& out) {
    // Memory that runs out on this thread becomes the failure of this one file, and the caller can
    // go on to the next. Warnings added before that stay in `out`.
    try {
        convert(input, settings, out);
    } catch (const std::bad_alloc&) {
        out.bytes = {};
        work = {};
        out.failure = "not enough memory";
    }
}
