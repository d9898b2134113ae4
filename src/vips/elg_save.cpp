// The savers, keeping the header of the file the image was loaded from (the field elg-header):
// form, bytes 0-2, aux fields and chunks, and its depth unless `depth` asks another; an image of
// its own is 24-bit when opaque, 32-bit otherwise.
#include <cstdint>
#include <cstring>

#include "elg/elg.h"
#include "vips_elg.hpp"

namespace {

// Encodes a libvips image as an ELG file and sends the bytes to a VipsTarget. The three concrete
// classes set that target, for a file, for memory or from the caller, and then chain to the shared
// build; the memory one fetches the finished blob afterwards. The shared build lets libvips
// convert the image, turns any elg-header text back into bytes as the template for the new file,
// spreads the pixels to RGBA, has the library rule on the depth, then encodes and writes.
constexpr int largest_side = 65535;

struct ElgSave {
    VipsForeignSave parent_object;
    // One reference owned here and dropped in elg_save_dispose. A derived class sets it before
    // elg_save_build runs, which writes to it last.
    VipsTarget* target;
    int level;
    // The depth asked for; 0 leaves the choice to elg_edit_depth.
    int depth;
};
struct ElgSaveClass {
    VipsForeignSaveClass parent_class;
};

struct ElgSaveFile {
    ElgSave parent_object;
    char* filename;
};
struct ElgSaveBuffer {
    ElgSave parent_object;
    // An output: it is filled by elg_save_buffer_build once the file is complete.
    VipsArea* buf;
};
struct ElgSaveTarget {
    ElgSave parent_object;
    VipsTarget* target;
};
using ElgSaveFileClass = ElgSaveClass;
using ElgSaveBufferClass = ElgSaveClass;
using ElgSaveTargetClass = ElgSaveClass;

// Every band format is saved as 8-bit samples.
VipsBandFormat uchar_formats[] = {
    VIPS_FORMAT_UCHAR, VIPS_FORMAT_UCHAR, VIPS_FORMAT_UCHAR, VIPS_FORMAT_UCHAR, VIPS_FORMAT_UCHAR,
    VIPS_FORMAT_UCHAR, VIPS_FORMAT_UCHAR, VIPS_FORMAT_UCHAR, VIPS_FORMAT_UCHAR, VIPS_FORMAT_UCHAR};

// Takes both cases, though the loader writes lower case only. A negative result marks any other
// character.
int digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The header bytes that the field's text gives (g_free them); null when it is not the
// hexadecimal of an ELG header that ends where the text does.
std::uint8_t* header_of(const char* text, std::size_t& size) {
    const std::size_t length = std::strlen(text);
    if (length == 0 || length % 2 != 0) return nullptr;
    // Set before the digits are checked, so on a null result `size` means nothing and the caller
    // must test the pointer.
    size = length / 2;
    auto* header = static_cast<std::uint8_t*>(g_malloc(size));
    for (std::size_t i = 0; i < size; ++i) {
        const int high = digit(text[2 * i]), low = digit(text[2 * i + 1]);
        if (high < 0 || low < 0) {
            g_free(header);
            return nullptr;
        }
        // "3f" gives 3 * 16 + 15 = 63.
        header[i] = std::uint8_t(high * 16 + low);
    }
    // One comparison refuses three cases: a header cut short (0), one that no more bytes can
    // complete (SIZE_MAX), and text that runs on past the header's end (a smaller size).
    if (elg_header_size(header, size) != size) {
        g_free(header);
        return nullptr;
    }
    return header;
}

}  // namespace

G_DEFINE_ABSTRACT_TYPE(ElgSave, elg_save, VIPS_TYPE_FOREIGN_SAVE)

static int elg_save_build(VipsObject* object) {
    auto* save = reinterpret_cast<ElgSave*>(object);
    const char* nickname = VIPS_OBJECT_GET_CLASS(object)->nickname;
    // Must come first: the parent's build makes `ready`, the image converted to the bands and
    // 8-bit samples that the class asks for.
    if (VIPS_OBJECT_CLASS(elg_save_parent_class)->build(object) != 0) return -1;
    VipsImage* ready = save->parent_object.ready;
    if (ready->Xsize > largest_side || ready->Ysize > largest_side) {
        vips_error(nickname, "ELG images have at most 65535 pixels a side, not %dx%d", ready->Xsize,
                   ready->Ysize);
        return -1;
    }
    std::uint8_t* like = nullptr;
    std::size_t like_size = 0;
    const char* text = nullptr;
    // 0 means that there is no such field. `like` then stays null and the image is encoded as one
    // of its own.
    if (vips_image_get_typeof(ready, header_field) != 0) {
        if (vips_image_get_string(ready, header_field, &text) != 0) return -1;
        like = header_of(text, like_size);
        if (like == nullptr) {
            vips_error(nickname, "the field %s is not the header of an ELG file", header_field);
            return -1;
        }
    }
    // `ready` may be a pipeline not yet computed. This computes all its pixels into memory, so
    // that the loop below can address each row.
    VipsImage* memory = vips_image_copy_memory(ready);
    if (memory == nullptr) {
        g_free(like);
        return -1;
    }
    const auto width = std::uint32_t(memory->Xsize), height = std::uint32_t(memory->Ysize);
    const int bands = memory->Bands;
    elg_encode_options options{};
    options.layout = ELG_RGBA;
    options.depth = std::uint32_t(save->depth);
    options.level = save->level;
    // Only the pointer is handed over here, so `like` is freed after the encoding and not before.
    options.like = like;
    options.like_size = like_size;
    // The argument's range is 0 to 32, so a value such as 16 gets this far and is refused here.
    if (save->depth != 0 && save->depth != 24 && save->depth != 32) {
        vips_error(nickname, "depth takes 24 or 32, not %d", save->depth);
        g_free(like);
        g_object_unref(memory);
        return -1;
    }
    // The pixels as RGBA: grey is spread to three samples, and no alpha is 0xFF.
    const std::size_t stride = std::size_t(width) * 4;
    // The g_try_malloc calls give null when memory runs out. The three results are tested
    // together, and g_free takes null, so any mix of them can be released at the end.
    auto* pixels = static_cast<std::uint8_t*>(g_try_malloc(stride * height));
    const std::size_t bound = elg_encode_bound(width, height, &options);
    const std::size_t work_size = elg_encode_work_size(width, height, &options);
    void* work = g_try_malloc(work_size);
    auto* out = static_cast<std::uint8_t*>(g_try_malloc(bound));
    // Failure is the starting value; only a file written and ended on the target turns it to 0.
    int status = -1;
    if (pixels == nullptr || work == nullptr || out == nullptr) {
        vips_error(nickname, "not enough memory to encode %ux%u pixels", width, height);
    } else {
        for (std::uint32_t y = 0; y < height; ++y) {
            const auto* row = static_cast<const std::uint8_t*>(VIPS_IMAGE_ADDR(memory, 0, y));
            std::uint8_t* to = pixels + y * stride;
            // `row` advances by the image's own bands and `to` by four, so both stay on the same
            // pixel.
            for (std::uint32_t x = 0; x < width; ++x, row += bands, to += 4) {
                const bool grey = bands < 3;
                to[0] = row[0];
                to[1] = grey ? row[0] : row[1];
                to[2] = grey ? row[0] : row[2];
                // With 2 bands the second is the alpha: 80, 128 becomes 80, 80, 80, 128. With 3
                // bands 10, 20, 30 becomes 10, 20, 30, 255.
                to[3] = bands == 4 ? row[3] : bands == 2 ? row[1] : 0xFF;
            }
        }
        // The library's rule: a depth asked for holds; else an edit keeps its original's
        // depth, and an image of its own is 24-bit when it is opaque, 32-bit otherwise.
        int dropped = 0;
        std::uint32_t depth = 0;
        const elg_status ruled = elg_edit_depth(pixels, stride * height, width, height, stride,
                                                &options, &depth, &dropped);
        // `options` held the depth asked for, perhaps 0, while the rule was applied; elg_encode
        // gets the depth that came out of it.
        options.depth = depth;
        if (ruled == ELG_OK && dropped != 0) {
            // Alpha can go for two reasons, and the text names the one that applies: with no depth
            // asked for and a header to follow, the original's 24 bits; otherwise the caller's
            // depth=24.
            g_warning("%s: %s", nickname,
                      like != nullptr && save->depth == 0
                          ? "alpha dropped: its original is 24-bit (depth=32 keeps it)"
                          : "alpha dropped: depth=24 keeps colour only");
        }
        std::size_t size = 0;
        const elg_status encoded = ruled != ELG_OK
                                       ? ruled
                                       : elg_encode(pixels, stride * height, width, height, stride,
                                                    &options, work, work_size, out, bound, &size);
        // Nothing reaches the target unless the whole encoding succeeded. A failed ruling on the
        // depth arrives here as well, so both share this message.
        if (encoded != ELG_OK) {
            vips_error(nickname, "%s", elg_status_text(encoded));
        } else if (vips_target_write(save->target, out, size) == 0 &&
                   vips_target_end(save->target) == 0) {
            status = 0;
        }
    }
    g_free(out);
    g_free(work);
    g_free(pixels);
    g_free(like);
    g_object_unref(memory);
    return status;
}

static void elg_save_dispose(GObject* object) {
    auto* save = reinterpret_cast<ElgSave*>(object);
    // Sets the pointer to null too, so a repeated dispose does no harm.
    VIPS_UNREF(save->target);
    G_OBJECT_CLASS(elg_save_parent_class)->dispose(object);
}

static const char* save_suffixes[] = {".elg", nullptr};

// The derived classes inherit the dispose, suffixes, formats and both options from here, and
// replace the names and the build through describe_class.
static void elg_save_class_init(ElgSaveClass* klass) {
    auto* foreign_class = VIPS_FOREIGN_CLASS(klass);
    auto* save_class = VIPS_FOREIGN_SAVE_CLASS(klass);
    describe_class(klass, "elgsave_base", "save ELG images", elg_save_build);
    G_OBJECT_CLASS(klass)->dispose = elg_save_dispose;
    foreign_class->suffs = save_suffixes;
    save_class->saveable = VIPS_SAVEABLE_RGBA_ONLY;
    save_class->format_table = uchar_formats;
    VIPS_ARG_INT(klass, "depth", 21, "Depth",
                 "Bits a pixel, 24 or 32; 0: the original's (elg-header), else by the alpha",
                 VIPS_ARGUMENT_OPTIONAL_INPUT, G_STRUCT_OFFSET(ElgSave, depth), 0, 32, 0);
    VIPS_ARG_INT(klass, "level", 20, "Level",
                 "Compression level, 1 fastest to 9 smallest; 0 default",
                 VIPS_ARGUMENT_OPTIONAL_INPUT, G_STRUCT_OFFSET(ElgSave, level), 0, 9, 0);
}

// Instances start zeroed, so `target` is null until a derived build sets it.
static void elg_save_init(ElgSave*) {}

// To a file.

G_DEFINE_TYPE(ElgSaveFile, elg_save_file, elg_save_get_type())

static int elg_save_file_build(VipsObject* object) {
    auto* file = reinterpret_cast<ElgSaveFile*>(object);
    auto* save = reinterpret_cast<ElgSave*>(object);
    // Without a filename no target is made, and the parent's build reports the missing argument
    // before it could be used.
    if (file->filename != nullptr) {
        save->target = vips_target_new_to_file(file->filename);
        if (save->target == nullptr) return -1;
    }
    return VIPS_OBJECT_CLASS(elg_save_file_parent_class)->build(object);
}

static void elg_save_file_class_init(ElgSaveFileClass* klass) {
    describe_class(klass, "elgsave", "save an image as an ELG file", elg_save_file_build);
    VIPS_ARG_STRING(klass, "filename", 1, "Filename", "Filename to save to",
                    VIPS_ARGUMENT_REQUIRED_INPUT, G_STRUCT_OFFSET(ElgSaveFile, filename), nullptr);
}

static void elg_save_file_init(ElgSaveFile*) {}

// To memory.

G_DEFINE_TYPE(ElgSaveBuffer, elg_save_buffer, elg_save_get_type())

static int elg_save_buffer_build(VipsObject* object) {
    auto* save = reinterpret_cast<ElgSave*>(object);
    save->target = vips_target_new_to_memory();
    if (save->target == nullptr) return -1;
    // The encoding happens in this call, so the target's blob is complete only after it.
    if (VIPS_OBJECT_CLASS(elg_save_buffer_parent_class)->build(object) != 0) return -1;
    VipsBlob* blob = nullptr;
    g_object_get(save->target, "blob", &blob, nullptr);
    // The property takes its own reference to the blob, so the one that g_object_get returned is
    // dropped on the next line.
    g_object_set(object, "buffer", blob, nullptr);
    vips_area_unref(VIPS_AREA(blob));
    return 0;
}

static void elg_save_buffer_class_init(ElgSaveBufferClass* klass) {
    describe_class(klass, "elgsave_buffer", "save an image as an ELG file in a buffer",
                   elg_save_buffer_build);
    VIPS_ARG_BOXED(klass, "buffer", 1, "Buffer", "Buffer to save to", VIPS_ARGUMENT_REQUIRED_OUTPUT,
                   G_STRUCT_OFFSET(ElgSaveBuffer, buf), VIPS_TYPE_BLOB);
}

static void elg_save_buffer_init(ElgSaveBuffer*) {}

// To a target.

G_DEFINE_TYPE(ElgSaveTarget, elg_save_target, elg_save_get_type())

static int elg_save_target_build(VipsObject* object) {
    auto* to = reinterpret_cast<ElgSaveTarget*>(object);
    auto* save = reinterpret_cast<ElgSave*>(object);
    if (to->target != nullptr) {
        save->target = to->target;
        // The base's own reference, dropped in elg_save_dispose; the property keeps its separate
        // one.
        g_object_ref(save->target);
    }
    return VIPS_OBJECT_CLASS(elg_save_target_parent_class)->build(object);
}

static void elg_save_target_class_init(ElgSaveTargetClass* klass) {
    describe_class(klass, "elgsave_target", "save an image as an ELG file to a target",
                   elg_save_target_build);
    VIPS_ARG_OBJECT(klass, "target", 1, "Target", "Target to save to", VIPS_ARGUMENT_REQUIRED_INPUT,
                    G_STRUCT_OFFSET(ElgSaveTarget, target), VIPS_TYPE_TARGET);
}

static void elg_save_target_init(ElgSaveTarget*) {}
