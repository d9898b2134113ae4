/* libelg: reads and writes ELG images.
 *
 * An ELG file is a header (a short form of 8 bytes, or a long form of 13 bytes, the second long
 * form followed by a list of chunks), then a payload: a coded colour plane of 4-byte pixels and,
 * for 32-bit images, a coded alpha plane after it. doc/format.md tells the format in full.
 *
 * The library allocates nothing, prints nothing and keeps no global state: the caller lends
 * every buffer, after asking its size, and any number of threads may call it at once on buffers
 * of their own. Every function that reads a file's bytes never reads outside `data` (`size`
 * bytes) and never writes outside the buffers it is given, whatever the input.
 *
 * Pixels are 4 bytes; rows are `stride` bytes apart, `stride` at least width * 4. A pixel
 * buffer of `pixels_size` bytes holds at least stride * (height - 1) + width * 4 bytes: the last
 * row needs no padding. Bytes between width * 4 and `stride` are never written.
 */
#ifndef ELG_ELG_H
#define ELG_ELG_H

#include <stddef.h>
#include <stdint.h>

#include "elg/elg_version.h"

#if defined(_WIN32) && defined(ELG_SHARED)
#if defined(ELG_BUILDING)
#define ELG_API __declspec(dllexport)
#else
#define ELG_API __declspec(dllimport)
#endif
#elif defined(__GNUC__)
#define ELG_API __attribute__((visibility("default")))
#else
#define ELG_API
#endif

/* In C++ the enums hold any int, as they do in C, so that an unknown value passed in is only an
 * unknown value, for callers in either language. */
#ifdef __cplusplus
#define ELG_ENUM(name) enum name : int
#else
#define ELG_ENUM(name) enum name
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The library's version, "MAJOR.MINOR.PATCH", as ELG_VERSION_STRING was when it was built. */
ELG_API const char *elg_version(void);

typedef ELG_ENUM(elg_status) {
    ELG_OK = 0,
    ELG_TRUNCATED_HEADER = 1,  /* the data end inside the header */
    ELG_UNSUPPORTED_TYPE = 2,  /* byte 3 selects no header form; info->type_depth holds it */
    ELG_UNSUPPORTED_DEPTH = 3, /* a long header whose depth is neither 24 nor 32; info->depth */
    ELG_TOO_LARGE = 4,         /* more pixels than options->max_pixels */
    ELG_BUFFER_TOO_SMALL = 5,  /* stride, pixels, work or out smaller than the image needs */
    ELG_INVALID_ARGUMENT = 6,  /* a null pointer where one is required, an unknown option value */
    ELG_CANCELLED = 7          /* the progress callback asked to stop (since 1.3) */
} elg_status;

/* A short English text for `status`, such as "truncated header"; never null, never empty. */
ELG_API const char *elg_status_text(elg_status status);

/* ------------------------------------------------------------------------------------------ */
/* Reading the header */

typedef struct elg_info {
    uint32_t form;       /* 0 short header, 1 or 2 long header form */
    uint32_t type_depth; /* byte 3 */
    uint32_t depth;      /* bits per pixel: 24 or 32 once the header is supported */
    uint32_t width, height;
    uint32_t aux1, aux2;  /* long forms; 0 for the short header */
    uint32_t chunk_count; /* form 2: the chunks passed over before the payload */
    uint64_t payload_offset, payload_size; /* the payload may lie at or past the end: size 0 */
} elg_info;

/* Reads the header of the ELG file in `data` (`size` bytes) into `info`.
 * ELG_OK: every field is set. ELG_UNSUPPORTED_DEPTH: every field is set, and `depth` is neither
 * 24 nor 32. ELG_UNSUPPORTED_TYPE: `type_depth` is set, the other fields are 0.
 * ELG_TRUNCATED_HEADER: the fields the data hold are set (`type_depth` once 4 bytes are there),
 * the others are 0. ELG_INVALID_ARGUMENT: `info` is null, or `data` is null with `size` above 0.
 * A chunk list that runs off the end of the data ends there: the payload is then empty. */
ELG_API elg_status elg_read_info(const void *data, size_t size, elg_info *info);

/* ------------------------------------------------------------------------------------------ */
/* Listing the chunks of a form 2 file (since 1.3)
 *
 * A form 2 header is followed by a list of chunks, each an id byte (not 0), a 4-byte length L
 * that counts itself, and L - 4 bytes of body, and then by a byte 0 that ends the list. Each call
 * reads one step of that list, so that the whole list takes as many calls as it has chunks and
 * no state is kept between them:
 *
 *   elg_chunk chunk;
 *   uint64_t at = 0;                                                    0: the first chunk
 *   while (elg_read_chunk(data, size, at, &chunk) == ELG_OK && chunk.kind == ELG_CHUNK) {
 *       use chunk.id and the chunk.body_size bytes at data + chunk.body_offset;
 *       at = chunk.next;
 *   }
 */

typedef ELG_ENUM(elg_chunk_kind) {
    ELG_CHUNK = 0,             /* a chunk: id, length and body are set */
    ELG_CHUNKS_END = 1,        /* the byte 0 that ends the list: the payload begins at `next` */
    ELG_CHUNKS_CUT = 2,        /* the data end where a chunk id or its length is expected */
    ELG_CHUNKS_BAD_LENGTH = 3, /* a length below 4, which cannot count its own field */
    ELG_CHUNKS_NONE = 4        /* a short or form 1 header, which has no chunk list */
} elg_chunk_kind;
/* ELG_CHUNKS_CUT and ELG_CHUNKS_BAD_LENGTH end the list where it stands, and the file has no
 * payload, as elg_read_info and elg_decode read it. */

typedef struct elg_chunk {
    elg_chunk_kind kind;
    uint32_t id;          /* ELG_CHUNK: 1 to 255; otherwise 0 */
    uint32_t length;      /* ELG_CHUNK and ELG_CHUNKS_BAD_LENGTH: the length field; otherwise 0 */
    int cut;              /* ELG_CHUNK: nonzero when the body runs past the end of the data */
    uint64_t offset;      /* of the chunk's id, or of the byte where the list ended */
    uint64_t body_offset; /* ELG_CHUNK: offset + 5; otherwise 0 */
    uint64_t body_size;   /* ELG_CHUNK: the body's bytes that lie inside the data: length - 4,
                             or size - body_offset when the body is cut; otherwise 0 */
    uint64_t next;        /* ELG_CHUNK: where the next chunk's id is expected (at or past the end
                             of the data when the body is cut); once the list has ended, the
                             payload's offset, as elg_read_info gives it */
} elg_chunk;

/* Reads the step of the chunk list of the ELG file in `data` (`size` bytes) at `offset`: 0 for
 * the first step, then each `next` that a step of ELG_CHUNK gave; an offset at or past the end
 * of the data gives ELG_CHUNKS_CUT. The depth is not examined.
 * ELG_OK: `chunk` is set. Fails, `chunk` all zero, with ELG_TRUNCATED_HEADER or
 * ELG_UNSUPPORTED_TYPE as elg_read_info does, and with ELG_INVALID_ARGUMENT when `chunk` is
 * null, `data` is null with `size` above 0, or a form 2 `offset` lies inside the header (1 to
 * 12). For ELG_CHUNK, body_offset + body_size <= size: the body can be read from `data` as it
 * stands, whatever the length field says. Never reads outside `data`. */
ELG_API elg_status elg_read_chunk(const void *data, size_t size, uint64_t offset,
                                  elg_chunk *chunk);

/* ------------------------------------------------------------------------------------------ */
/* Telling an ELG file from others (since 1.4)
 *
 * The one rule for "is this an ELG file?", for every reader that must tell ELG files from others
 * by their first bytes. `data`: the first `size` bytes of the file; 18 are enough (both fixed
 * headers, a BMP's info header size and a TGA's whole header). They look like an ELG file when
 * elg_read_info reads them with ELG_OK (a known header form, a depth of 24 or 32, the whole fixed
 * header there) and they do not start like a file of another format (elg_file_kind). ELG files
 * have no magic number, so that some files of other formats also read as ELG headers: a BMP
 * (whose byte 3 is part of its size), a PPM, PGM, PBM or PAM with a space after its magic's
 * whitespace, a WBMP of height 1, 2, 24 or 32, a TGA whose colour map starts at such an index, a
 * DDS, an AVIF or HEIF whose first box is 24 or 32 bytes long, a PCX of 1 or 2 bits a pixel. Each
 * is taken for its own format, which gives up the ELG files whose free bytes 0 to 2 spell that
 * format's signature and whose fields then agree with its header (three zero bytes stay ELG). A
 * file of zero width or height is an ELG file; a reader that cannot show one says so apart.
 * (Since 1.5 every format of elg_file_kind's list is refused; 1.4 refused BMP alone.) */
ELG_API int elg_plausible(const void *data, size_t size);

/* The kind of image file that the first `size` bytes of `data` start like: "ELG" as
 * elg_plausible says, or "PNG", "BMP" (since 1.5 also "JPEG", "GIF", "WebP", "TIFF", "QOI",
 * "PSD", "ICNS", "OpenEXR", "SGI", "JPEG XL", "JPEG 2000", "AVIF", "HEIF", "MP4", "DDS", "PBM",
 * "PGM", "PPM", "PAM", "PFM", "ICO", "CUR", "PCX", "WBMP", "TGA", "MNG", "QuickTime image",
 * "GIMP brush"); null for none of these.
 * A name not in this list may come in a later version: a caller tests for the ones it knows. */
ELG_API const char *elg_file_kind(const void *data, size_t size);

/* Why the first `size` bytes of `data` are not read as an ELG file, in the words elgtool uses:
 * "not an ELG file: it starts like a PNG" (or "a JPEG", "an ICO", any other kind of
 * elg_file_kind), "truncated header", "unsupported type/depth 71", "unsupported depth 16"; the
 * empty text for a plausible file. As snprintf:
 * writes at most `text_size` bytes, the NUL included (`text` may be null when `text_size` is
 * 0), and returns the text's length without the NUL. */
ELG_API size_t elg_refusal_text(const void *data, size_t size, char *text, size_t text_size);

/* What is wrong with the chunk list of a form 2 file (since 1.4), in the words of every front
 * end: "chunk list is cut: the file ends at byte 20, before the byte 0 that ends the list", or
 * "chunk list is bad: the chunk at byte 13 has a length of 2, less than its own 4 bytes"; the
 * empty text for a list that ends with its byte 0, and for a file that elg_read_chunk refuses or
 * that has no list. Such a list ends the file's header where it stands: the file has no payload,
 * and an encoder cannot keep the list. As snprintf: writes at most `text_size` bytes, the NUL
 * included (`text` may be null when `text_size` is 0), and returns the text's length without
 * the NUL. */
ELG_API size_t elg_chunk_list_text(const void *data, size_t size, char *text, size_t text_size);

/* ------------------------------------------------------------------------------------------ */
/* Decoding */

typedef ELG_ENUM(elg_layout) {
    ELG_BGRA = 0, /* blue, green, red, alpha: the byte order of a 32-bit BMP */
    ELG_RGBA = 1  /* red, green, blue, alpha: the byte order of PNG and most toolkits */
} elg_layout;

typedef struct elg_decode_options {
    elg_layout layout;
    int bottom_up;       /* nonzero: last row first, as a BMP stores them */
    uint64_t max_pixels; /* 0: no limit */
} elg_decode_options;    /* a null options pointer means BGRA, top-down, no limit */

typedef ELG_ENUM(elg_stop) {
    ELG_STOP_FULL = 0,        /* the codes filled the plane */
    ELG_STOP_TERMINATOR = 1,  /* a terminator (0xFF) came first */
    ELG_STOP_END_OF_DATA = 2, /* the stream ran out before the plane was full */
    ELG_STOP_DAMAGED = 3      /* a code runs past the data or copies what is not yet decoded */
} elg_stop;

typedef struct elg_plane_report {
    elg_stop stop;
    uint64_t decoded;     /* pixels (colour) or bytes (alpha) written */
    uint64_t stop_offset; /* offset in the data of the byte where decoding stopped: the next code
                             byte once full, the terminator, the damaged code's first byte, or
                             the end of the data */
} elg_plane_report;

typedef struct elg_report {
    elg_plane_report color, alpha; /* alpha all zero for 24-bit images */
} elg_report;

/* How a plane's stream ended, in the words of every front end (since 1.4): "filled",
 * "terminator", "ran out", "damaged"; "unknown" for a value that is none of these. */
ELG_API const char *elg_stop_text(elg_stop stop);

/* The ending's one-word name, for JSON: "filled", "terminator", "ran_out", "damaged"; "unknown"
 * for a value that is none of these (since 1.4). */
ELG_API const char *elg_stop_name(elg_stop stop);

/* Nonzero for the endings a decode warns about, the stream running out or a damaged code: what
 * no code reached is 0. A terminator is a proper ending (since 1.4). */
ELG_API int elg_stop_is_fault(elg_stop stop);

/* How a plane's stream ended, with where: "filled", or "ran out at byte 12 after 3 of 16
 * pixels" for a plane of `total` pixels (since 1.4). As snprintf: writes at most `text_size`
 * bytes, the NUL included (`text` may be null when `text_size` is 0), and returns the text's
 * length without the NUL; 0 and nothing written when `plane` is null. */
ELG_API size_t elg_plane_end_text(const elg_plane_report *plane, uint64_t total, char *text,
                                  size_t text_size);

/* The bytes of `work` that elg_decode needs for this image, layout and stride: the alpha plane
 * (width * height bytes) for a 32-bit image and nothing for a 24-bit one, when `stride` is
 * width * 4; a wider stride needs the colour plane (width * height * 4 bytes) as well. Gives
 * SIZE_MAX where the size does not fit a size_t, and 0 when `info` is null. */
ELG_API size_t elg_work_size(const elg_info *info, const elg_decode_options *options,
                             size_t stride);

/* Decodes the ELG file in `data` into `pixels`. The pixels are exactly rastify's: with ELG_BGRA,
 * bottom_up and stride == width * 4 they equal the pixel array of the BMP file that rastify
 * writes, byte for byte; ELG_RGBA swaps bytes 0 and 2, and top-down reverses the rows. A
 * 24-bit image's alpha is what its colour stream gives, 0xFF for every sound code. Pixels that
 * no code reaches are 0, 0, 0, 0: a damaged or short stream still gives ELG_OK, and `report`
 * (which may be null) says where each plane stopped.
 * Fails, writing nothing, with the status of elg_read_info; ELG_TOO_LARGE when width * height
 * is above a nonzero options->max_pixels; ELG_BUFFER_TOO_SMALL when `stride`, `pixels_size` or
 * `work_size` is smaller than the image needs; ELG_INVALID_ARGUMENT for an unknown layout, or a
 * null `pixels` or `work` where bytes are needed.
 * Never reads outside `data`, never writes outside `pixels` and `work`, whatever the input. */
ELG_API elg_status elg_decode(const void *data, size_t size, const elg_decode_options *options,
                              void *pixels, size_t pixels_size, size_t stride, void *work,
                              size_t work_size, elg_report *report);

/* ------------------------------------------------------------------------------------------ */
/* What a viewer does with a decoded image (since 1.5)
 *
 * The rules every front end applies to a decode, in one place: an opaque 24-bit image, the line
 * that warns of a plane that stopped short, where a file's header ends, and how much payload an
 * image can read, so that a reader of a large file need not read what no code reaches. */

/* A flag of elg_decode_with_flags: a 24-bit image's alpha is 0xFF in every pixel, those that no
 * code reaches included (their colour stays 0, 0, 0), as a viewer shows an image without alpha.
 * A 32-bit image's pixels are not changed. */
#define ELG_DECODE_OPAQUE 1u

/* elg_decode, with `flags`: 0 or ELG_DECODE_OPAQUE. Everything else is as for elg_decode, which
 * is this function with `flags` 0: the same buffers (elg_work_size), statuses and report, and
 * ELG_INVALID_ARGUMENT, writing nothing, for a flag that is none of these. */
ELG_API elg_status elg_decode_with_flags(const void *data, size_t size,
                                         const elg_decode_options *options, uint32_t flags,
                                         void *pixels, size_t pixels_size, size_t stride,
                                         void *work, size_t work_size, elg_report *report);

typedef ELG_ENUM(elg_plane) {
    ELG_PLANE_COLOR = 0, /* report->color */
    ELG_PLANE_ALPHA = 1  /* report->alpha, which a 32-bit image alone has */
} elg_plane;

/* The line a decode warns with when `plane`'s stream ran out or met a damaged code, in the words
 * of every front end: "colour plane ran out at byte 12 after 3 of 16 pixels", "alpha plane
 * damaged at byte 40 after 7 of 16 pixels" (elg_plane_end_text of a plane of width * height
 * pixels, after the plane's name). The empty text for a plane whose codes filled it or ended at
 * a terminator, for the alpha plane of an image whose depth is not 32, for an unknown plane and
 * for a null `info` or `report`. `info` is the image's, as elg_read_info gives it; `report` its
 * decode's. As snprintf: writes at most `text_size` bytes, the NUL included (`text` may be null
 * when `text_size` is 0), and returns the text's length without the NUL. */
ELG_API size_t elg_plane_fault_text(const elg_info *info, const elg_report *report,
                                    elg_plane plane, char *text, size_t text_size);

/* The bytes of the header of the ELG file in `data` (`size` bytes) with its chunk list: 8 for the
 * short header, 13 for form 1, and for form 2 its 13 bytes, its chunks and the byte 0 that ends
 * the list; the payload begins there. 0 while the header is incomplete: the data end inside the
 * fixed header or before the chunk list's byte 0, so that more bytes may complete it (and for
 * null `data`). SIZE_MAX for a header that no further bytes complete: a type/depth byte that
 * selects no header form, or a chunk length below 4 (elg_refusal_text and elg_chunk_list_text
 * say which). Any other result is at most `size`. The depth is not examined. */
ELG_API size_t elg_header_size(const void *data, size_t size);

/* The most bytes of payload that decoding an image of `width` x `height` pixels can read: no
 * code of its planes reaches past them, so that a reader may stop reading a file at its payload
 * offset plus this bound, and decode the same pixels with the same report as from the whole
 * file. `depth` 24: the colour plane's codes alone; any other depth: those of the colour plane,
 * the byte between, and the alpha plane's. */
ELG_API uint64_t elg_payload_bound(uint32_t width, uint32_t height, uint32_t depth);

/* ------------------------------------------------------------------------------------------ */
/* Encoding */

typedef struct elg_encode_options {
    elg_layout layout; /* of the pixels given */
    int bottom_up;     /* nonzero: the pixels' last row comes first */
    uint32_t depth;    /* 24, 32, or 0: 24 when every alpha byte is 0xFF, else 32 */
    int level;         /* 1 fastest ... 9 smallest; 0: the default */
    uint32_t form;     /* 0 short header, 1 or 2 long form; ignored when `like` is given */
    uint32_t aux1, aux2; /* long forms; ignored when `like` is given */
    const void *like;    /* optional: an ELG file whose header form, bytes 0-2, aux1, aux2 and
                            chunk list the new file keeps (its own width and height are written) */
    size_t like_size;
} elg_encode_options; /* all zero (or a null pointer): the defaults */

/* The most bytes that elg_encode can write for an image of this size with these options; 0 for
 * a width or height above 65535, SIZE_MAX where the size does not fit a size_t. */
ELG_API size_t elg_encode_bound(uint32_t width, uint32_t height,
                                const elg_encode_options *options);

/* The bytes of `work` that elg_encode needs for an image of this size with these options; 0 for
 * a width or height above 65535 or an unknown option value, SIZE_MAX where the size does not
 * fit a size_t. */
ELG_API size_t elg_encode_work_size(uint32_t width, uint32_t height,
                                    const elg_encode_options *options);

/* Encodes `width` x `height` pixels (rows `stride` bytes apart in `pixels_size` bytes) into an
 * ELG file in `out`, and sets *out_size to its length. Decoding the file gives back every pixel
 * (a 24-bit file: alpha 0xFF in every pixel), and any decoder that follows the code tables reads
 * it the same: no code copies what is not yet written or runs past its plane. In a 32-bit file
 * one byte 0xFF lies between the last colour code and the alpha stream.
 * Fails, writing nothing to *out_size, with ELG_INVALID_ARGUMENT for a width or height above
 * 65535, an unknown option value (aux1 or aux2 above 65535, or not 0 with the short form; a
 * like_size without `like`), a `like` file of form 2 whose chunk list does not end inside it, or
 * a null pointer where bytes are needed; ELG_BUFFER_TOO_SMALL
 * when `stride`, `pixels_size`, `work_size` or `out_capacity` is too small (elg_encode_bound
 * always suffices); or the status of elg_read_info for a `like` file that cannot be read.
 * Never reads outside `pixels` and `like`, never writes outside `work` and `out`. */
ELG_API elg_status elg_encode(const void *pixels, size_t pixels_size, uint32_t width,
                              uint32_t height, size_t stride, const elg_encode_options *options,
                              void *work, size_t work_size, void *out, size_t out_capacity,
                              size_t *out_size);

/* ------------------------------------------------------------------------------------------ */
/* Progress and cancelling (since 1.3) */

/* Told that `done` of `total` units of work are done, with the `user` pointer of its record;
 * a nonzero return stops the call, which then gives ELG_CANCELLED. For elg_encode_with_progress
 * the units are the pixels of the colour plane, then (32-bit files) the bytes of the alpha
 * plane: `total` is width * height, or twice that. It is called once before the work, at least
 * every 16384 units (every block of 32768 at levels 8 and 9: a few milliseconds at most on
 * today's machines), and once with done == total. */
typedef int (*elg_progress_function)(void *user, uint64_t done, uint64_t total);

/* The record carries its own size, so that later versions may add fields after these and still
 * read a caller's older, shorter record: set `size` to sizeof(elg_progress). A field that lies
 * past `size` counts as zero; a zero-initialised record, or a null pointer, means no callback. */
typedef struct elg_progress {
    size_t size;
    elg_progress_function function; /* null: no callback */
    void *user;
} elg_progress;

/* elg_encode, told of its progress and stopped when `progress`'s function asks: then it gives
 * ELG_CANCELLED, leaving *out_size untouched (the bytes in `out` mean nothing). Everything else
 * is as for elg_encode, which is this function with a null `progress`. The callback runs on
 * the calling thread; the call it stops allocates and holds nothing more. */
ELG_API elg_status elg_encode_with_progress(const void *pixels, size_t pixels_size,
                                            uint32_t width, uint32_t height, size_t stride,
                                            const elg_encode_options *options, void *work,
                                            size_t work_size, void *out, size_t out_capacity,
                                            size_t *out_size, const elg_progress *progress);

/* ------------------------------------------------------------------------------------------ */
/* Encoding one image on several threads (since 1.3)
 *
 * The smallest levels (8 and 9) parse each plane in parts of 262144 pixels (bytes), each from a
 * fresh start, and elg_encode writes their codes one after the other; at the other levels each
 * plane is one part. The functions below encode the parts apart, on as many threads as the
 * caller likes, into the same file, byte for byte, as elg_encode writes. The library still
 * starts no thread and allocates nothing: the caller lends a shared buffer (the image's planes,
 * read by every part), a work buffer to each thread that encodes parts, and the output.
 *
 *   elg_encode_parts parts;
 *   elg_plan_encode_parts(width, height, &options, &parts);      sizes and the number of parts
 *   elg_prepare_encode(pixels, ..., &options, shared, parts.shared_size, out, parts.out_size);
 *   elg_encode_part(shared, parts.shared_size, k, work, parts.work_size, out, parts.out_size);
 *                               for every k below parts.count, once each, in any order, at once
 *   elg_finish_encode(shared, parts.shared_size, out, parts.out_size, &out_size);
 *
 * elg_prepare_encode copies the pixels into `shared` and writes the header into `out`: the
 * caller's pixels and `like` file may be freed once it returns. Each part writes only its own
 * range of `out` and its own record in `shared`, so parts may run at once with no lock; the
 * caller makes sure that every part has returned before elg_finish_encode, which moves the parts
 * together behind the header. A part's work buffer may serve any number of parts one after the
 * other. Whatever the part, a call reads `shared` only as prepared, and never reads or writes
 * outside the buffers it is given. A caller that wants to stop encodes no further parts (one
 * part takes about a second at most on today's machines) and drops the buffers. */

typedef struct elg_encode_parts {
    size_t count;       /* parts to encode, numbered from 0; at least 1 */
    size_t shared_size; /* bytes of the shared buffer */
    size_t work_size;   /* bytes of the work buffer of each thread */
    size_t out_size;    /* bytes of `out`: elg_encode_bound */
} elg_encode_parts;

/* Fills `parts` for an image of this size with these options (which elg_prepare_encode must be
 * given too). ELG_INVALID_ARGUMENT, `parts` untouched, as elg_encode_work_size gives 0, or for a
 * null `parts`; every size is then also SIZE_MAX where it does not fit a size_t. */
ELG_API elg_status elg_plan_encode_parts(uint32_t width, uint32_t height,
                                         const elg_encode_options *options,
                                         elg_encode_parts *parts);

/* Copies the pixels into `shared` (shared_size bytes, from elg_plan_encode_parts) and writes the
 * file's header into `out`. Fails with the statuses of elg_encode, and ELG_BUFFER_TOO_SMALL when
 * shared_size or out_capacity is smaller than elg_plan_encode_parts gives. */
ELG_API elg_status elg_prepare_encode(const void *pixels, size_t pixels_size, uint32_t width,
                                      uint32_t height, size_t stride,
                                      const elg_encode_options *options, void *shared,
                                      size_t shared_size, void *out, size_t out_capacity);

/* Encodes part `part` of the image prepared in `shared` into its own range of `out`, with the
 * work buffer of the calling thread. ELG_INVALID_ARGUMENT for a part number not below the count,
 * a `shared` buffer that elg_prepare_encode did not fill, or a null pointer; ELG_BUFFER_TOO_SMALL
 * when a size is smaller than elg_plan_encode_parts gives. */
ELG_API elg_status elg_encode_part(void *shared, size_t shared_size, size_t part, void *work,
                                   size_t work_size, void *out, size_t out_capacity);

/* Once every part is encoded, moves the parts together behind the header in `out` and sets
 * *out_size to the file's length. ELG_INVALID_ARGUMENT, *out_size untouched, when a part has not
 * been encoded, `shared` was not prepared, or a pointer is null. */
ELG_API elg_status elg_finish_encode(void *shared, size_t shared_size, void *out,
                                     size_t out_capacity, size_t *out_size);

/* ------------------------------------------------------------------------------------------ */
/* An edit over its original (since 1.5)
 *
 * The one rule of every front end for the depth of an edited image written with the header of
 * its original (options->like): a depth asked for (options->depth 24 or 32) holds; else the
 * original's depth is kept, so that a 24-bit original stays 24-bit and a 32-bit one 32-bit
 * even when the edit is opaque; without `like`, 0 (elg_encode's own choice: 24 when every
 * alpha byte is 0xFF). Sets *depth to the depth to encode at (to put in options->depth), and
 * *alpha_dropped, when not null, to 1 when that depth is 24 and a pixel's alpha is not 0xFF
 * (its alpha is then lost: a front end warns, naming its own way to keep it), else 0.
 * The pixels are given as to elg_encode (rows `stride` bytes apart, 4 bytes a pixel, alpha
 * last in either layout). Fails, *depth and *alpha_dropped untouched, with the statuses of
 * elg_encode for the pixels and options (ELG_BUFFER_TOO_SMALL, ELG_INVALID_ARGUMENT, a null
 * `depth` included), and with the status of elg_read_info for a `like` that it refuses. Never
 * reads outside `pixels` and `like`. */
ELG_API elg_status elg_edit_depth(const void *pixels, size_t pixels_size, uint32_t width,
                                  uint32_t height, size_t stride,
                                  const elg_encode_options *options, uint32_t *depth,
                                  int *alpha_dropped);

#ifdef __cplusplus
}
#endif

#endif /* ELG_ELG_H */
