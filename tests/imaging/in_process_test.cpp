// The coder and the loaders called in this process, as ImageMagick and libvips call them, on
// copies of exact length of the hostile and generated files: in the sanitized build, a read past
// the end of a file or a fault anywhere in the coder or the module shows here.
#include <cstring>
#include <thread>

#include "imaging_checks.hpp"
#include "magick.hpp"
#include "support/hostile_cases.hpp"
#include "vips_elg.hpp"

// Feeds ELG files to ImageMagick's BlobToImage and to the two libvips load operations, and
// compares the pixels with the reference decoders'. Each test first calls start_once, which sets
// up both libraries and registers the coder and the loaders. magick_read and vips_read then turn
// one file into a flag and its bytes. The first two tests work out from libelg's own header checks
// whether a file should load, so a refusal where pixels are due fails just as pixels do where a
// refusal is due.
extern "C" size_t RegisterELGImage(void);

// ImageMagick and GLib keep what they register until the process ends.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:SetMagickInfo\nleak:ConstantString\nleak:MagickCoreGenesis\nleak:g_type_\n"
           "leak:vips_init\nleak:g_quark\n";
}

namespace {

// The static's initializer runs once per process, so the tests can run alone or in any order. The
// steps inside depend on each other: the libraries must be up before the coder and the loaders are
// registered with them.
void start_once() {
    static const bool started = [] {
        MagickCoreGenesis(nullptr, MagickFalse);
        SetMagickResourceLimit(ThreadResource, 1);
        // The same 16384 as in the coder test's check, which expects a whole read of anything
        // wider or higher to be refused.
        SetMagickResourceLimit(WidthResource, 16384);
        SetMagickResourceLimit(HeightResource, 16384);
        // The list of formats is made on its first use: the coder joins it after.
        ExceptionInfo* exception = AcquireExceptionInfo();
        (void)GetMagickInfo("*", exception);
        DestroyExceptionInfo(exception);
        RegisterELGImage();
        if (VIPS_INIT("in_process_tests") != 0) std::abort();
        // With no operation cache, each vips_call runs the loader anew, and no finished operation
        // is kept that refers to a buffer vips_read has freed.
        vips_cache_set_max(0);
        elg_register_types();
        // Damaged streams warn through GLib; the tests read the pixels.
        g_log_set_handler(
            "VIPS", G_LOG_LEVEL_WARNING,
            [](const gchar*, GLogLevelFlags, const gchar*, gpointer) {}, nullptr);
        return true;
    }();
    (void)started;
}

struct MagickRead {
    bool image;
    Bytes rgba;
    std::string warning;
};

MagickRead magick_read(const Bytes& file, bool ping) {
    ImageInfo* info = AcquireImageInfo();
    std::strcpy(info->magick, "ELG");
    std::strcpy(info->filename, "elg:in");
    info->ping = ping ? MagickTrue : MagickFalse;
    ExceptionInfo* exception = AcquireExceptionInfo();
    Bytes copy = file;  // exact length, and its own allocation
    // An empty file goes in as a null pointer with length 0.
    Image* image = BlobToImage(info, copy.empty() ? nullptr : copy.data(), copy.size(), exception);
    MagickRead r{image != nullptr, {}, {}};
    if (exception->severity == CorruptImageWarning && exception->reason != nullptr) {
        r.warning = exception->reason;
    }
    if (image != nullptr && !ping) {
        r.rgba.resize(image->columns * image->rows * 4);
        ExportImagePixels(image, 0, 0, image->columns, image->rows, "RGBA", CharPixel,
                          r.rgba.data(), exception);
    }
    if (image != nullptr) DestroyImageList(image);
    DestroyExceptionInfo(exception);
    DestroyImageInfo(info);
    return r;
}

// `image` is true only when the pixels were computed too, not just when the load call succeeded.
struct VipsRead {
    bool image;
    Bytes pixels;
};

VipsRead vips_read(const Bytes& file, bool from_source) {
    Bytes copy = file;
    VipsImage* image = nullptr;
    int status = -1;
    if (from_source) {
        // The source borrows the bytes, so `copy` has to outlive it and the image made from it.
        VipsSource* source = vips_source_new_from_memory(copy.data(), copy.size());
        if (source == nullptr) return {false, {}};  // libvips makes none of no bytes
        status = vips_call("elgload_source", source, &image, nullptr);
        g_object_unref(source);
    } else {
        // The null free function leaves the bytes with `copy`: the blob never frees them.
        VipsBlob* blob = vips_blob_new(nullptr, copy.data(), copy.size());
        status = vips_call("elgload_buffer", blob, &image, nullptr);
        vips_area_unref(VIPS_AREA(blob));
    }
    VipsRead r{false, {}};
    if (status == 0) {
        std::size_t size = 0;
        // libvips computes lazily: the load may have read no more than the header, and decoding
        // runs here at the latest. A failure gives null and leaves `r` saying no image.
        void* memory = vips_image_write_to_memory(image, &size);
        if (memory != nullptr) {
            const auto* bytes = static_cast<const std::uint8_t*>(memory);
            r = {true, Bytes(bytes, bytes + size)};
            g_free(memory);
        }
        g_object_unref(image);
    }
    vips_error_clear();
    return r;
}

std::vector<Bytes> every_file() {
    std::vector<Bytes> files;
    for (const Hostile& c : hostile_cases())
        files.push_back(c.file);
    int i = 0;
    for (const SampleKind& kind : sample_kinds())
        files.push_back(make_sample(700 + i++, kind));
    return files;
}

TEST(InProcess, TheCoderGivesTheReferencePixelsOrAnError) {
    start_once();
    int images = 0;
    for (const Bytes& file : every_file()) {
        SCOPED_TRACE(hex_of(file, 16));
        elg_info info{};
        const bool plausible = elg_plausible(file.data(), file.size()) != 0 &&
                               elg_read_info(file.data(), file.size(), &info) == ELG_OK &&
                               info.width != 0 && info.height != 0;
        // A ping must accept each plausible header, even one whose size is over the limits; only
        // the whole read below is held to them.
        const MagickRead ping = magick_read(file, true);
        EXPECT_EQ(ping.image, plausible);
        const MagickRead whole = magick_read(file, false);
        if (!plausible || info.width > 16384 || info.height > 16384) {
            EXPECT_FALSE(whole.image);
            continue;
        }
        ++images;
        ASSERT_TRUE(whole.image);
        EXPECT_TRUE(same_bytes(whole.rgba, reference_rgba(file)));
    }
    // Keeps the loop from passing because everything was refused. At most 24 images come from
    // sample_kinds, so more than 46 must be hostile files.
    EXPECT_GT(images, 70);
}

TEST(InProcess, TheLoadersGiveTheReferencePixelsOrAnError) {
    start_once();
    int images = 0;
    for (const Bytes& file : every_file()) {
        SCOPED_TRACE(hex_of(file, 16));
        elg_info info{};
        // The bound is 2^27 = 134217728 pixels: 16384 x 8192 just loads, 65535 x 65535 does not.
        // The 64-bit product keeps a large size from wrapping below it.
        const bool loads = elg_plausible(file.data(), file.size()) != 0 &&
                           elg_read_info(file.data(), file.size(), &info) == ELG_OK &&
                           info.width != 0 && info.height != 0 &&
                           std::uint64_t{info.width} * info.height <= std::uint64_t{1} << 27;
        for (const bool from_source : {false, true}) {
            const VipsRead r = vips_read(file, from_source);
            EXPECT_EQ(r.image, loads) << (from_source ? "source" : "buffer");
            if (!loads || !r.image) continue;
            EXPECT_TRUE(same_bytes(r.pixels, reference_bands(file)));
        }
        images += loads;
    }
    EXPECT_GT(images, 70);
}

// Loads on several threads at once, each computed on libvips' own threads: libelg keeps no
// state, and each load holds its own buffers.
TEST(InProcess, TheLoadersServeSeveralThreadsAtOnce) {
    start_once();
    vips_concurrency_set(4);
    std::vector<Bytes> files;
    // Twelve files from 40 x 30 to 117 x 85; each pairing of depth and header form comes twice.
    for (int i = 0; i < 12; ++i)
        files.push_back(encoded(40 + i * 7, 30 + i * 5, i % 2 ? 32 : 24, std::uint32_t(i % 3)));
    // One counter per thread, written by that thread alone and read after the joins, so no lock is
    // needed.
    std::vector<int> wrong(6, 0);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < wrong.size(); ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 5; ++round) {
                for (std::size_t k = 0; k < files.size(); ++k) {
                    // Thread t starts at file t, so at any moment the threads tend to be loading
                    // different images.
                    const Bytes& file = files[(k + t) % files.size()];
                    const VipsRead r = vips_read(file, (k + t) % 2 == 0);
                    if (!r.image || r.pixels != reference_bands(file)) ++wrong[t];
                }
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    vips_concurrency_set(1);
    EXPECT_EQ(wrong, std::vector<int>(wrong.size(), 0));
}

}  // namespace
