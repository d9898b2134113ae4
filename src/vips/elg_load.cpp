// The loaders: the header alone in header(), the pixels in load(), from a VipsSource whatever
// the input (a file, a buffer, a source).
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "elg/elg.h"
#include "host_limits/host_limits.hpp"
#include "vips_elg.hpp"

namespace {

// Loads an ELG image into libvips through an abstract base class that reads from a VipsSource, and
// three thin classes that turn a filename, a blob or a caller's source into that VipsSource before
// the parent's build runs. The header step peeks at the first bytes, checks the size and sets the
// image's fields. The pixel step peeks and checks again, rewinds, reads the file into its own
// memory, decodes it whole and writes the result to the real image. Both steps share the source
// held in the base, so build must come before either.
constexpr std::size_t first_look = 4096;
// The most that one vips_source_read is asked for. It also bounds the first allocation in
// read_file, so memory grows with the bytes that arrive and not with the size a header claims.
constexpr std::size_t read_block = std::size_t{1} << 20;
// Above ppmload, pngload and vipsload (200): an ELG file's first three bytes are free, and may
// read "P6"; elgload takes only what the library's rule calls an ELG file.
constexpr int priority = 250;

// GObject needs the parent as the first member; that is also what lets the code cast between
// VipsForeignLoad, ElgLoad and the derived structs.
struct ElgLoad {
    VipsForeignLoad parent_object;
    // One reference owned by this object, whichever class set it, and dropped in elg_load_dispose.
    // Null when the input gave no source.
    VipsSource* source;
};
struct ElgLoadClass {
    VipsForeignLoadClass parent_class;
};

struct ElgLoadFile {
    ElgLoad parent_object;
    char* filename;
};
struct ElgLoadBuffer {
    ElgLoad parent_object;
    VipsBlob* buffer;
};
struct ElgLoadSource {
    ElgLoad parent_object;
    // The caller's source as the property holds it. The base's `source` takes a reference of its
    // own, so the two are released apart.
    VipsSource* source;
};
using ElgLoadFileClass = ElgLoadClass;
using ElgLoadBufferClass = ElgLoadClass;
using ElgLoadSourceClass = ElgLoadClass;

}  // namespace

G_DEFINE_ABSTRACT_TYPE(ElgLoad, elg_load, VIPS_TYPE_FOREIGN_LOAD)

static const char* nickname_of(void* load) {
    // Taken from the object's actual class, so an error raised in the shared code names
    // elgload_buffer, say, and not elgload_base.
    return VIPS_OBJECT_GET_CLASS(load)->nickname;
}

// The header's bytes, its chunk list included, without taking them from the source; null (an
// error set) when the source's first bytes are not an ELG file's.
static const std::uint8_t* sniff_header(VipsSource* source, const char* nickname,
                                        std::size_t& size) {
    unsigned char* data = nullptr;
    // Looks at 4096 bytes, then 8192, 16384 and so on. Sniffing leaves the bytes in the source, so
    // each look starts again at byte 0 and gives `data` afresh.
    for (std::size_t want = first_look;; want *= 2) {
        want = std::min(want, host_limits::max_header_bytes);
        const gint64 got = vips_source_sniff_at_most(source, &data, want);
        if (got < 0) return nullptr;
        size = std::size_t(got);
        // 0 means that the bytes end inside the header, so any other value settles the search,
        // SIZE_MAX for a hopeless header included. Fewer bytes than asked means that the source
        // has ended and a longer look would find no more.
        if (elg_header_size(data, size) != 0 || size < want) break;
        // Reached only when a full look still ends inside the header. At the cap, doubling would
        // ask for the same bytes for ever.
        if (want == host_limits::max_header_bytes) {
            vips_error(nickname, "a chunk list longer than %zu bytes",
                       host_limits::max_header_bytes);
            return nullptr;
        }
    }
    char why[128];
    // The loop's break also lets through headers that are cut short or cannot be completed; this
    // is where a refusal becomes an error.
    if (elg_refusal_text(data, size, why, sizeof why) != 0) {
        vips_error(nickname, "%s", why);
        return nullptr;
    }
    // The bytes belong to the source: use them before its next sniff or read, and do not free
    // them.
    return data;
}

// The fields of an image of this header: 3 bands (24-bit) or 4 (32-bit, straight alpha), sRGB,
// and the header as the field elg-header.
static void set_fields(VipsImage* image, const elg_info& info, const std::uint8_t* header,
                       std::size_t size) {
    // header() and load() both come through here, so the image announced and the image delivered
    // agree in size and bands.
    vips_image_init_fields(image, int(info.width), int(info.height), info.depth == 32 ? 4 : 3,
                           VIPS_FORMAT_UCHAR, VIPS_CODING_NONE, VIPS_INTERPRETATION_sRGB, 1.0, 1.0);
    (void)vips_image_pipelinev(image, VIPS_DEMAND_STYLE_THINSTRIP, nullptr);
    const std::size_t header_size = elg_header_size(header, size);
    // elg_header_size can give 0 or SIZE_MAX in place of a length, and neither may serve as one
    // below. The image then keeps its size and format but carries no elg-header.
    if (!host_limits::header_complete(header_size, size)) return;
    static constexpr char digits[] = "0123456789abcdef";
    // Two digits a byte and one character for the closing zero: a 10-byte header takes 21.
    char* text = static_cast<char*>(g_malloc(std::size_t(header_size) * 2 + 1));
    for (std::uint64_t i = 0; i < header_size; ++i) {
        // The high four bits come first, so 0x3F becomes "3f", the order in which the saver's
        // header_of reads it back.
        text[2 * i] = digits[header[i] >> 4];
        text[2 * i + 1] = digits[header[i] & 15];
    }
    text[2 * header_size] = 0;
    vips_image_set_string(image, header_field, text);
    g_free(text);
}

// The header read and checked: libvips has no pixel limit of its own, so absurd sizes are
// refused here, before anything is allocated.
static bool read_header(ElgLoad* load, elg_info& info, const std::uint8_t*& header,
                        std::size_t& size) {
    const char* nickname = nickname_of(load);
    if (load->source == nullptr) {  // an empty buffer gives no source
        vips_error(nickname, "%s", elg_status_text(ELG_TRUNCATED_HEADER));
        return false;
    }
    header = sniff_header(load->source, nickname, size);
    if (header == nullptr) return false;
    (void)elg_read_info(header, size, &info);
    if (info.width == 0 || info.height == 0) {
        vips_error(nickname, "the image has no pixels (%ux%u)", info.width, info.height);
        return false;
    }
    // The product is taken in 64 bits: in 32 bits 65536 x 65536 would wrap to 0 and pass.
    if (std::uint64_t{info.width} * info.height > host_limits::max_pixels) {
        vips_error(nickname, "%s (%ux%u, more than the %llu pixels this loader takes)",
                   elg_status_text(ELG_TOO_LARGE), info.width, info.height,
                   static_cast<unsigned long long>(host_limits::max_pixels));
        return false;
    }
    return true;
}

static int elg_load_header(VipsForeignLoad* foreign_load) {
    auto* load = reinterpret_cast<ElgLoad*>(foreign_load);
    elg_info info{};
    const std::uint8_t* header = nullptr;
    std::size_t size = 0;
    if (!read_header(load, info, header, size)) return -1;
    // `header` still points into the source's own buffer, so the fields are set before anything
    // else touches the source.
    set_fields(foreign_load->out, info, header, size);
    return 0;
}

// The file's bytes from its start, as far as the codes of its image can reach; null (an error
// set) when the source fails.
static std::uint8_t* read_file(VipsSource* source, const elg_info& info, std::size_t& used) {
    // The decoder wants the file with its header, so reading starts at byte 0 wherever the source
    // stands.
    if (vips_source_rewind(source) != 0) return nullptr;
    // What lies past the codes' reach is never decoded, nor read.
    const std::uint64_t needed =
        info.payload_offset + elg_payload_bound(info.width, info.height, info.depth);
    std::size_t capacity = 0;
    std::uint8_t* file = nullptr;
    used = 0;
    while (used < needed) {
        // The last request is cut to what is still needed: for 2.5 MiB, full reads ask for 1 MiB,
        // 1 MiB and 0.5 MiB.
        const std::size_t want = std::size_t(std::min<std::uint64_t>(needed - used, read_block));
        if (used + want > capacity) {
            // At least doubling keeps the copying by g_realloc down: full blocks take the capacity
            // from 1 MiB to 2, 4 and 8.
            capacity = std::max(used + want, capacity * 2);
            file = static_cast<std::uint8_t*>(g_realloc(file, capacity));
        }
        const gint64 got = vips_source_read(source, file + used, want);
        if (got < 0) {
            g_free(file);
            return nullptr;
        }
        // An early end is no failure here. The bytes so far go to the decoder, whose report tells
        // of a stream that ran out.
        if (got == 0) break;
        // A source may give fewer bytes than asked for, so only what came is counted.
        used += std::size_t(got);
    }
    // Null means failure to the caller, so a read that needed no bytes still has to return a
    // pointer.
    return file != nullptr ? file : static_cast<std::uint8_t*>(g_malloc(1));
}

// A stream that runs out fails under fail_on=truncated and above, a damaged code under
// fail_on=error and above; otherwise each is a warning, and the pixels decoded so far stand.
static bool report_faults(ElgLoad* load, const elg_info& info, const elg_report& report) {
    const VipsFailOn fail_on = load->parent_object.fail_on;
    const char* nickname = nickname_of(load);
    for (const elg_plane plane : {ELG_PLANE_COLOR, ELG_PLANE_ALPHA}) {
        char line[256];
        if (elg_plane_fault_text(&info, &report, plane, line, sizeof line) == 0) continue;
        const elg_stop stop = plane == ELG_PLANE_COLOR ? report.color.stop : report.alpha.stop;
        const VipsFailOn threshold =
            stop == ELG_STOP_DAMAGED ? VIPS_FAIL_ON_ERROR : VIPS_FAIL_ON_TRUNCATED;
        // VipsFailOn rises from none through truncated and error to warning. Under
        // fail_on=truncated a stream that ends early fails the load, while a damaged code only
        // warns. The first fatal plane ends the loop, so a fatal colour fault hides the alpha's.
        if (fail_on >= threshold) {
            vips_error(nickname, "%s", line);
            return false;
        }
        g_warning("%s: %s", nickname, line);
    }
    return true;
}

static int elg_load_load(VipsForeignLoad* foreign_load) {
    auto* load = reinterpret_cast<ElgLoad*>(foreign_load);
    const char* nickname = nickname_of(load);
    elg_info info{};
    const std::uint8_t* sniffed = nullptr;
    std::size_t sniffed_size = 0;
    // The peeked bytes serve for the checks and for the size to read. Later steps use `file`,
    // since reading may invalidate the source's buffer.
    if (!read_header(load, info, sniffed, sniffed_size)) return -1;

    std::size_t size = 0;
    std::uint8_t* file = read_file(load->source, info, size);
    if (file == nullptr) return -1;
    (void)elg_read_info(file, size, &info);

    // Always decoded as 4 bands; a 24-bit image then gives its first three.
    VipsImage* rgba = vips_image_new_memory();
    vips_image_init_fields(rgba, int(info.width), int(info.height), 4, VIPS_FORMAT_UCHAR,
                           VIPS_CODING_NONE, VIPS_INTERPRETATION_sRGB, 1.0, 1.0);
    // Allocates the pixels, so that VIPS_IMAGE_ADDR gives memory to decode into. From here on a
    // failure goes into `status` and does not return, so that the releases at the end run on each
    // path.
    int status = vips_image_write_prepare(rgba);
    void* work = nullptr;
    std::size_t work_size = 0;
    if (status == 0) {
        const auto stride = std::size_t(VIPS_IMAGE_SIZEOF_LINE(rgba));
        const elg_decode_options options{ELG_RGBA, 0, host_limits::max_pixels};
        work_size = elg_work_size(&info, &options, stride);
        // g_try_malloc gives null where g_malloc would end the whole process. A work size of 0 is
        // not taken for lack of memory: elg_decode is called without work memory and its status
        // decides.
        work = work_size != 0 ? g_try_malloc(work_size) : nullptr;
        elg_report report{};
        if (work_size != 0 && work == nullptr) {
            vips_error(nickname, "not enough memory to decode %ux%u pixels", info.width,
                       info.height);
            status = -1;
        } else {
            const elg_status decoded = elg_decode(file, size, &options, VIPS_IMAGE_ADDR(rgba, 0, 0),
                                                  std::size_t(VIPS_IMAGE_SIZEOF_IMAGE(rgba)),
                                                  stride, work, work_size, &report);
            // ELG_OK does not mean a whole image: damaged and short streams give it too, and only
            // the report tells them apart.
            if (decoded != ELG_OK) {
                vips_error(nickname, "%s", elg_status_text(decoded));
                status = -1;
            } else if (!report_faults(load, info, report)) {
                status = -1;
            }
        }
    }
    g_free(work);
    VipsImage* bands = nullptr;
    if (status == 0 && info.depth == 24) {
        // Three bands from band 0 on, which drops the alpha. The result is a new image with its
        // own reference, released besides `rgba`.
        status = vips_extract_band(rgba, &bands, 0, "n", 3, nullptr);
    }
    if (status == 0) {
        VipsImage* ready = bands != nullptr ? bands : rgba;
        // Set once the bands are settled, and from the loader's own copy of the header, so `file`
        // must live until here.
        set_fields(ready, info, file, size);
        status = vips_image_write(ready, foreign_load->real);
    }
    if (bands != nullptr) g_object_unref(bands);
    g_object_unref(rgba);
    g_free(file);
    return status;
}

static VipsForeignFlags elg_load_get_flags(VipsForeignLoad*) {
    // No flag is offered, neither partial nor sequential reading, so libvips has load() produce
    // the whole image.
    return VipsForeignFlags(0);
}

static VipsForeignFlags elg_load_get_flags_filename(const char*) {
    return VipsForeignFlags(0);
}

static void elg_load_dispose(GObject* object) {
    auto* load = reinterpret_cast<ElgLoad*>(object);
    // VIPS_UNREF also sets the pointer to null, which matters because GObject may dispose an
    // object more than once.
    VIPS_UNREF(load->source);
    G_OBJECT_CLASS(elg_load_parent_class)->dispose(object);
}

static const char* suffixes[] = {".elg", nullptr};

// GObject copies this class structure into each derived class before that class's own init, so the
// three loaders inherit what is set here unless they replace it.
static void elg_load_class_init(ElgLoadClass* klass) {
    auto* gobject_class = G_OBJECT_CLASS(klass);
    auto* object_class = VIPS_OBJECT_CLASS(klass);
    auto* foreign_class = VIPS_FOREIGN_CLASS(klass);
    auto* load_class = VIPS_FOREIGN_LOAD_CLASS(klass);
    gobject_class->dispose = elg_load_dispose;
    object_class->nickname = "elgload_base";
    object_class->description = "load ELG images";
    foreign_class->suffs = suffixes;
    foreign_class->priority = priority;
    load_class->get_flags = elg_load_get_flags;
    load_class->get_flags_filename = elg_load_get_flags_filename;
    load_class->header = elg_load_header;
    load_class->load = elg_load_load;
}

// Nothing to set: GObject hands out instances filled with zeros, so `source` starts null, as the
// build functions expect.
static void elg_load_init(ElgLoad*) {}

// Whether the first bytes of a source are an ELG file's, by the library's rule.
static gboolean plausible_source(VipsSource* source) {
    unsigned char* data = nullptr;
    const gint64 got = vips_source_sniff_at_most(source, &data, 32);
    // A source shorter than 32 bytes is judged on what it has; an empty one (0) or a failed read
    // (-1) is no ELG file.
    return got > 0 && elg_plausible(data, std::size_t(got)) != 0;
}

// From a file.

G_DEFINE_TYPE(ElgLoadFile, elg_load_file, elg_load_get_type())

static int elg_load_file_build(VipsObject* object) {
    auto* file = reinterpret_cast<ElgLoadFile*>(object);
    auto* load = reinterpret_cast<ElgLoad*>(object);
    // The source must be in place before the parent's build. Without a filename this step is
    // skipped, and the parent's build reports the missing argument.
    if (file->filename != nullptr && load->source == nullptr) {
        load->source = vips_source_new_from_file(file->filename);
        if (load->source == nullptr) return -1;
    }
    return VIPS_OBJECT_CLASS(elg_load_file_parent_class)->build(object);
}

static int elg_load_file_header(VipsForeignLoad* load) {
    if (elg_load_header(load) != 0) return -1;
    // The shared header step knows only the source, so the name is added here, as a copy.
    VIPS_SETSTR(load->out->filename, reinterpret_cast<ElgLoadFile*>(load)->filename);
    return 0;
}

// A loader other than ours that knows its files by their name alone (csvload: text, whose
// first bytes may be anything) and whose suffix `filename` has.
static void* named_for(void* loader_class, void* name, void*) {
    auto* klass = static_cast<VipsForeignLoadClass*>(loader_class);
    const auto* filename = static_cast<const char*>(name);
    const GType type = G_TYPE_FROM_CLASS(klass);
    // Passes over abstract classes, this module's own loaders and any loader that can test
    // content. For the rest the suffix decides: with a csvload that has no such test, "table.csv"
    // stays with it whatever its bytes.
    if (G_TYPE_IS_ABSTRACT(type) || g_type_is_a(type, elg_load_get_type()) ||
        klass->is_a != nullptr || klass->is_a_buffer != nullptr || klass->is_a_source != nullptr) {
        return nullptr;
    }
    const char** suffixes = VIPS_FOREIGN_CLASS(klass)->suffs;
    if (suffixes == nullptr || vips_filename_suffix_match(filename, suffixes) == 0) return nullptr;
    return klass;
}

static gboolean elg_is_a_file(const char* filename) {
    // Asked before such a loader, elgload leaves it the files named for it.
    if (vips_foreign_map("VipsForeignLoad", named_for, const_cast<char*>(filename), nullptr) !=
        nullptr) {
        return FALSE;
    }
    VipsSource* source = vips_source_new_from_file(filename);
    if (source == nullptr) return FALSE;
    const gboolean result = plausible_source(source);
    // This source served the test alone; elg_load_file_build opens the file anew.
    g_object_unref(source);
    return result;
}

static void elg_load_file_class_init(ElgLoadFileClass* klass) {
    describe_class(klass, "elgload", "load an ELG image", elg_load_file_build);
    VIPS_FOREIGN_LOAD_CLASS(klass)->is_a = elg_is_a_file;
    VIPS_FOREIGN_LOAD_CLASS(klass)->header = elg_load_file_header;
    VIPS_ARG_STRING(klass, "filename", 1, "Filename", "Filename to load from",
                    VIPS_ARGUMENT_REQUIRED_INPUT, G_STRUCT_OFFSET(ElgLoadFile, filename), nullptr);
}

static void elg_load_file_init(ElgLoadFile*) {}

// From memory.

G_DEFINE_TYPE(ElgLoadBuffer, elg_load_buffer, elg_load_get_type())

static int elg_load_buffer_build(VipsObject* object) {
    auto* buffer = reinterpret_cast<ElgLoadBuffer*>(object);
    auto* load = reinterpret_cast<ElgLoad*>(object);
    if (buffer->buffer != nullptr && load->source == nullptr) {
        load->source = vips_source_new_from_blob(buffer->buffer);
        if (load->source == nullptr) return -1;
    }
    return VIPS_OBJECT_CLASS(elg_load_buffer_parent_class)->build(object);
}

static gboolean elg_is_a_buffer(const void* data, size_t size) {
    return elg_plausible(data, size) != 0;
}

static void elg_load_buffer_class_init(ElgLoadBufferClass* klass) {
    describe_class(klass, "elgload_buffer", "load an ELG image from a buffer",
                   elg_load_buffer_build);
    VIPS_FOREIGN_LOAD_CLASS(klass)->is_a_buffer = elg_is_a_buffer;
    VIPS_ARG_BOXED(klass, "buffer", 1, "Buffer", "Buffer to load from",
                   VIPS_ARGUMENT_REQUIRED_INPUT, G_STRUCT_OFFSET(ElgLoadBuffer, buffer),
                   VIPS_TYPE_BLOB);
}

static void elg_load_buffer_init(ElgLoadBuffer*) {}

// From a source.

G_DEFINE_TYPE(ElgLoadSource, elg_load_source, elg_load_get_type())

static int elg_load_source_build(VipsObject* object) {
    auto* from = reinterpret_cast<ElgLoadSource*>(object);
    auto* load = reinterpret_cast<ElgLoad*>(object);
    if (from->source != nullptr && load->source == nullptr) {
        load->source = from->source;
        // A second reference, because elg_load_dispose drops the base's one while the property
        // keeps its own.
        g_object_ref(load->source);
    }
    return VIPS_OBJECT_CLASS(elg_load_source_parent_class)->build(object);
}

static void elg_load_source_class_init(ElgLoadSourceClass* klass) {
    describe_class(klass, "elgload_source", "load an ELG image from a source",
                   elg_load_source_build);
    // The same source object may stand at another place or hold other data next time, so libvips
    // must not answer a later call from its operation cache.
    VIPS_OPERATION_CLASS(klass)->flags = VIPS_OPERATION_NOCACHE;
    VIPS_FOREIGN_LOAD_CLASS(klass)->is_a_source = plausible_source;
    VIPS_ARG_OBJECT(klass, "source", 1, "Source", "Source to load from",
                    VIPS_ARGUMENT_REQUIRED_INPUT, G_STRUCT_OFFSET(ElgLoadSource, source),
                    VIPS_TYPE_SOURCE);
}

static void elg_load_source_init(ElgLoadSource*) {}
