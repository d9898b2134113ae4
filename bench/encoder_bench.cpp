// The encoder on real art: reads every PNG under the folders given, encodes them all at each
// level on one thread, decodes the files back with elg_decode (checking every pixel), and
// prints speeds and total sizes beside raw BGRA, the PNG files as they are, PNG written by
// libpng at its default level, QOI and LZ4 at level 9 (the HC level of `lz4 -9`).
//   encoder_bench [--levels 1,5,9] [--compare] [--sample N] [--repeat N] [--min-pixels N]
//                 [--each] [--parts] FOLDER...
// --repeat runs each level N times and reports the median speeds: the machine is often shared.
// Speeds are of the thread's CPU time, which leaves out the time other programs had the core.
// --min-pixels keeps only the images of at least N pixels (the large ones, whose tables outgrow
// the caches); --each prints every image's size and speed (of the first run); --parts also
// encodes each image in parts (elg_encode_part, one after the other) and checks that the file is
// elg_encode's, byte for byte.
#include <lz4hc.h>
#include <png.h>

#define QOI_IMPLEMENTATION
#define QOI_NO_STDIO
#include <qoi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "elg/elg.h"

namespace fs = std::filesystem;

namespace {

// One decoded input picture, kept in memory for the whole run. Its rows have no padding, so every
// coder here can be given width * 4 as the stride, and a decoded result can be compared with bgra
// as one block.
struct Image {
    std::string name;
    std::uint32_t width, height;
    std::vector<std::uint8_t> bgra;  // top-down, rows of width * 4
    // Bytes of the PNG on disk. read_png leaves it alone; main fills it in for the "PNG as
    // shipped" row.
    std::uint64_t file_size;
};

// The time this thread has run: on a shared machine, the wall clock also counts the time that
// other programs had the core.
double thread_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}
double seconds_since(double start) {
    // start must come from thread_seconds on the same thread, since each thread's clock counts
    // only its own running time.
    return thread_seconds() - start;
}

// Any PNG as 8-bit BGRA; false for a file libpng refuses.
bool read_png(const fs::path& path, Image& image) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    bool ok = false;
    // libpng reports an error by jumping back to this setjmp with a nonzero value. The block is
    // then skipped with ok still false, and the cleanup below runs as it does after success.
    if (setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, f);
        png_read_info(png, info);
        // These requests bring every PNG colour type to four 8-bit channels: palettes, low-bit
        // greys and transparency chunks are expanded, 16-bit samples cut to 8, grey spread to
        // three channels, an opaque 0xFF alpha added where there is none, and red and blue
        // swapped.
        png_set_expand(png);
        png_set_strip_16(png);
        png_set_gray_to_rgb(png);
        png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
        png_set_bgr(png);
        // Must be requested before png_read_update_info, so that png_read_image runs all the
        // passes of an interlaced file over the same rows.
        png_set_interlace_handling(png);
        // Applies the requests above to info, so that the row size read from it later is that of
        // the converted pixels and not of the file's own format.
        png_read_update_info(png, info);
        image.width = png_get_image_width(png, info);
        image.height = png_get_image_height(png, info);
        image.bgra.assign(std::size_t(image.width) * image.height * 4, 0);
        // libpng wants one pointer per row. They point into bgra, so the pixels land there
        // top-down with no further copy.
        std::vector<png_bytep> rows(image.height);
        for (std::uint32_t y = 0; y < image.height; ++y)
            rows[y] = image.bgra.data() + std::size_t(y) * image.width * 4;
        png_read_image(png, rows.data());
        // The last step of the block: an earlier libpng error jumps past it, and success also
        // requires converted rows of exactly four bytes a pixel.
        ok = png_get_rowbytes(png, info) == std::size_t(image.width) * 4;
    }
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    return ok;
}

void append(png_structp png, png_bytep data, png_size_t size) {
    // The pointer is the vector that png_size gave to png_set_write_fn. libpng calls this many
    // times with pieces of the file, which are joined in order.
    auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + size);
}
// Nothing is buffered outside the vector, so there is nothing to do. It must still be passed,
// because libpng replaces a null flush function with one that expects a stdio FILE.
void flush(png_structp) {}

// The bytes of a PNG that libpng writes at its default settings, RGBA.
std::uint64_t png_size(const Image& image) {
    std::vector<std::uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png)) == 0) {
        png_set_write_fn(png, &out, append, flush);
        png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGB_ALPHA,
                     PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        // The pixels in memory are BGRA while the PNG holds RGBA; libpng swaps the channels as it
        // writes each row, so the image itself stays unchanged.
        png_set_bgr(png);
        png_write_info(png, info);
        for (std::uint32_t y = 0; y < image.height; ++y)
            png_write_row(png, image.bgra.data() + std::size_t(y) * image.width * 4);
        png_write_end(png, nullptr);
    }
    png_destroy_write_struct(&png, &info);
    return out.size();
}

std::uint64_t qoi_size(const Image& image) {
    // qoi_encode reads RGBA, so red and blue are swapped in a copy. The copy and the swap are part
    // of the time that main's measure reports for QOI.
    std::vector<std::uint8_t> rgba(image.bgra);
    for (std::size_t i = 0; i < rgba.size(); i += 4)
        std::swap(rgba[i], rgba[i + 2]);
    const qoi_desc desc{image.width, image.height, 4, QOI_SRGB};
    int size = 0;
    void* data = qoi_encode(rgba.data(), &desc, &size);
    std::free(data);
    return std::uint64_t(size);
}

std::uint64_t lz4_size(const Image& image) {
    // The output has room for LZ4's worst case, so incompressible pixels cannot make the
    // compression fail for lack of space.
    const int bound = LZ4_compressBound(int(image.bgra.size()));
    std::vector<char> out(static_cast<std::size_t>(bound));
    return std::uint64_t(LZ4_compress_HC(reinterpret_cast<const char*>(image.bgra.data()),
                                         out.data(), int(image.bgra.size()), bound, 9));
}

// The totals of one pass over all images at one level. An image whose encoding fails adds to
// mismatches and to the encoding time, but not to the byte counts.
struct LevelResult {
    std::uint64_t bytes = 0, color_bytes = 0;
    double encode_seconds = 0, decode_seconds = 0;
    // Failed encodings, files that differ when made in parts, and pixels that differ after
    // decoding, all in one count. Anything but zero makes main return 1.
    std::uint64_t mismatches = 0;
};

// Whether encoding the image in parts, one after the other on this thread, gives the file that
// elg_encode gave.
bool same_in_parts(const Image& im, const elg_encode_options& o, const std::uint8_t* file,
                   std::size_t size) {
    // The calls depend on each other in this order: the plan gives the buffer sizes and the number
    // of parts, the preparation fills shared, each part is encoded, and the finish gives the
    // file's size. Any failure counts as a difference.
    elg_encode_parts parts{};
    if (elg_plan_encode_parts(im.width, im.height, &o, &parts) != ELG_OK) return false;
    std::vector<std::uint8_t> shared(parts.shared_size), work(parts.work_size), out(parts.out_size);
    // The only call here that receives the pixels. The part and finish calls get just the buffers,
    // so shared and out must stay untouched by others between the calls.
    if (elg_prepare_encode(im.bgra.data(), im.bgra.size(), im.width, im.height, im.width * 4, &o,
                           shared.data(), shared.size(), out.data(), out.size()) != ELG_OK)
        return false;
    // The parts run one after the other, so a single work buffer serves them all.
    for (std::size_t k = 0; k < parts.count; ++k)
        if (elg_encode_part(shared.data(), shared.size(), k, work.data(), work.size(), out.data(),
                            out.size()) != ELG_OK)
            return false;
    std::size_t parts_size = 0;
    // The sizes are compared before the bytes, so memcmp runs only when both files have the same
    // length.
    return elg_finish_encode(shared.data(), shared.size(), out.data(), out.size(), &parts_size) ==
               ELG_OK &&
           parts_size == size && std::memcmp(out.data(), file, size) == 0;
}

// Set by --parts in main before any level runs, and read by run_level.
bool parts_check = false;

LevelResult run_level(const std::vector<Image>& images, int level, bool each) {
    LevelResult r;
    elg_encode_options o{};
    o.level = level;
    // Shared by all images: a resize to a smaller size keeps the memory, so later images seldom
    // need a new allocation.
    std::vector<std::uint8_t> work, out, decoded, decode_work;
    for (const Image& im : images) {
        work.resize(elg_encode_work_size(im.width, im.height, &o));
        out.resize(elg_encode_bound(im.width, im.height, &o));
        std::size_t size = 0;
        // The clock starts after the buffers are sized, so the encoding time covers elg_encode
        // alone.
        double start = thread_seconds();
        const elg_status s =
            elg_encode(im.bgra.data(), im.bgra.size(), im.width, im.height, im.width * 4, &o,
                       work.data(), work.size(), out.data(), out.size(), &size);
        const double encode_seconds = seconds_since(start);
        r.encode_seconds += encode_seconds;
        // For example, a 2000 x 1000 image encoded in 0.05 s prints as 2.00 MP and 40.0 MP/s.
        if (each) {
            std::printf("|   %s | %llu | %.2f MP | %.1f MP/s |\n", im.name.c_str(),
                        (unsigned long long)size, double(im.width) * im.height / 1e6,
                        double(im.width) * im.height / 1e6 / encode_seconds);
        }
        if (s != ELG_OK) {
            ++r.mismatches;
            continue;
        }
        r.bytes += size;
        // Done outside both timed stretches, so --parts does not change the reported speeds.
        if (parts_check && !same_in_parts(im, o, out.data(), size)) ++r.mismatches;

        elg_info info{};
        elg_read_info(out.data(), size, &info);
        decoded.resize(im.bgra.size());
        // The null options must match those given to elg_decode below, as the work size is
        // computed for them. The result is compared directly with bgra, so this relies on the
        // default layout being top-down BGRA.
        decode_work.resize(elg_work_size(&info, nullptr, im.width * 4));
        start = thread_seconds();
        elg_report report{};
        elg_decode(out.data(), size, nullptr, decoded.data(), decoded.size(), im.width * 4,
                   decode_work.data(), decode_work.size(), &report);
        r.decode_seconds += seconds_since(start);
        // stop_offset counts from the start of the file, so the header is taken off: a payload at
        // 8 with a stop at 1008 adds 1000 bytes.
        r.color_bytes += report.color.stop_offset - info.payload_offset;
        if (decoded != im.bgra) ++r.mismatches;
    }
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<int> levels = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    bool compare = false;
    std::size_t sample = 1;  // every sample-th file only
    std::size_t repeat = 1;
    std::uint64_t min_pixels = 0;
    bool each = false;
    std::vector<fs::path> folders;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--levels" && i + 1 < argc) {
            levels.clear();
            // With "1,5,9", atoi reads 1 and stops at the comma; the inner loop moves to that
            // comma, the next line steps over it, and the following round reads 5.
            for (const char* p = argv[++i]; *p != 0;) {
                levels.push_back(std::atoi(p));
                while (*p != 0 && *p != ',')
                    ++p;
                if (*p == ',') ++p;
            }
        } else if (arg == "--sample" && i + 1 < argc) {
            sample = std::size_t(std::atoi(argv[++i]));
        } else if (arg == "--repeat" && i + 1 < argc) {
            // At least one run is needed: the median and runs.front() below have no value for an
            // empty list.
            repeat = std::max<std::size_t>(1, std::size_t(std::atoi(argv[++i])));
        } else if (arg == "--min-pixels" && i + 1 < argc) {
            min_pixels = std::strtoull(argv[++i], nullptr, 10);
        } else if (arg == "--each") {
            each = true;
        } else if (arg == "--parts") {
            parts_check = true;
        } else if (arg == "--compare") {
            compare = true;
        } else if (arg == "-h" || arg == "--help") {
            std::printf(
                "usage: encoder_bench [--levels 1,5,9] [--compare] [--sample N] [--repeat N] "
                "[--min-pixels N] [--each] [--parts] FOLDER...\n");
            return 0;
        } else {
            folders.push_back(arg);
        }
    }
    if (folders.empty()) {
        std::fprintf(stderr, "encoder_bench: no folder given (bash bench/fetch_corpus.sh)\n");
        return 2;
    }

    std::vector<fs::path> paths;
    for (const fs::path& folder : folders)
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            if (entry.is_regular_file() && entry.path().extension() == ".png")
                paths.push_back(entry.path());
    // Directory iteration has no fixed order. Sorting makes --sample pick the same files each time
    // and keeps the rows of --each comparable between runs.
    std::sort(paths.begin(), paths.end());
    // With a sample of 3 and ten paths, those at 0, 3, 6 and 9 stay. This comes before
    // --min-pixels, which then filters the sampled files.
    if (sample > 1) {
        std::vector<fs::path> kept;
        for (std::size_t i = 0; i < paths.size(); i += sample)
            kept.push_back(paths[i]);
        paths.swap(kept);
    }
    // Everything is read and converted before the first measurement, so neither disk access nor
    // PNG decoding enters the speeds.
    std::vector<Image> images;
    std::uint64_t pixels = 0, shipped = 0, unread = 0;
    for (const fs::path& path : paths) {
        Image im{};
        if (!read_png(path, im)) {
            ++unread;
            continue;
        }
        // The dimensions are known only after reading. An image dropped here counts neither as
        // unreadable nor in the totals, so pixels and shipped cover the same set.
        if (std::uint64_t(im.width) * im.height < min_pixels) continue;
        im.name = path.filename().string();
        im.file_size = fs::file_size(path);
        pixels += std::uint64_t(im.width) * im.height;
        shipped += im.file_size;
        images.push_back(std::move(im));
    }
    const double mp = double(pixels) / 1e6;
    std::printf("%zu images (%llu unreadable), %.1f megapixels\n\n", images.size(),
                (unsigned long long)unread, mp);

    const double raw = double(pixels) * 4;
    std::printf("| coding | bytes | of raw BGRA | encode MP/s | decode MP/s | colour stream |\n");
    std::printf("|---|---:|---:|---:|---:|---:|\n");
    std::printf("| raw BGRA | %.0f | 100.0 %% | | |\n", raw);
    std::printf("| PNG as shipped | %llu | %.1f %% | | |\n", (unsigned long long)shipped,
                100.0 * double(shipped) / raw);
    // Pushes out the rows so far, since the next ones may take long to compute.
    std::fflush(stdout);
    if (compare) {
        // Times a whole size function over all images, including its allocations and conversions.
        // These coders are only encoded, so their decode column stays empty.
        const auto measure = [&](const char* name, std::uint64_t (*size_of)(const Image&)) {
            std::uint64_t total = 0;
            const double start = thread_seconds();
            for (const Image& im : images)
                total += size_of(im);
            const double s = seconds_since(start);
            std::printf("| %s | %llu | %.1f %% | %.1f | |\n", name, (unsigned long long)total,
                        100.0 * double(total) / raw, mp / s);
            std::fflush(stdout);
        };
        measure("PNG, libpng default level", png_size);
        measure("QOI", qoi_size);
        measure("LZ4 level 9", lz4_size);
    }
    bool failed = false;
    for (int level : levels) {
        std::vector<LevelResult> runs;
        // Only the first run prints its images, so --repeat does not repeat the rows of --each.
        for (std::size_t k = 0; k < repeat; ++k)
            runs.push_back(run_level(images, level, each && k == 0));
        // Sorts a copy of one field only as far as its middle element. For an even number of runs
        // it takes the upper middle: 4, 1, 3, 2 gives index 2, which is 3.
        const auto median = [&](double LevelResult::*field) {
            std::vector<double> v;
            for (const LevelResult& run : runs)
                v.push_back(run.*field);
            std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(v.size() / 2), v.end());
            return v[v.size() / 2];
        };
        // The sizes come from the first run, while the two times are medians taken separately and
        // may stem from different runs.
        LevelResult r = runs.front();
        r.encode_seconds = median(&LevelResult::encode_seconds);
        r.decode_seconds = median(&LevelResult::decode_seconds);
        // A failure in any run must show, so the worst count is kept and not the first.
        for (const LevelResult& run : runs)
            r.mismatches = std::max(r.mismatches, run.mismatches);
        std::printf("| ELG level %d | %llu | %.1f %% | %.1f | %.1f | %llu |\n", level,
                    (unsigned long long)r.bytes, 100.0 * double(r.bytes) / raw,
                    mp / r.encode_seconds, mp / r.decode_seconds,
                    (unsigned long long)r.color_bytes);
        std::fflush(stdout);
        if (r.mismatches != 0) {
            std::printf("level %d: %llu images failed or did not round-trip\n", level,
                        (unsigned long long)r.mismatches);
            // The remaining levels still run; the failure shows in the exit code at the end.
            failed = true;
        }
    }
    return failed ? 1 : 0;
}
