/* elg_to_pam: decodes an ELG image with libelg and writes it as a PAM file (P7): RGB_ALPHA for
 * a 32-bit image, RGB for a 24-bit one. It needs only the installed header and library:
 *
 *   cc -std=c99 elg_to_pam.c $(pkg-config --cflags --libs elg) -o elg_to_pam
 *   ./elg_to_pam examples/badge.elg badge.pam
 *
 * Exit status: 0 written, 1 failed (one line on stderr says why), 2 wrong arguments.
 */
#include <elg/elg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

/* Reads the whole file at `path`; gives NULL after saying why when it cannot. A stream is read
 * to its end, so a pipe works as well as a file. */
static unsigned char* read_file(const char* path, size_t* size) {
    FILE* in = fopen(path, "rb");
    unsigned char* data = NULL;
    size_t used = 0, capacity = 0;
    int failed = 0;
    if (!in) {
        perror(path);
        return NULL;
    }
    for (;;) {
        if (used == capacity) {
            size_t grown = capacity ? capacity * 2 : 65536;
            unsigned char* more = grown > capacity ? realloc(data, grown) : NULL;
            if (!more) {
                fprintf(stderr, "%s: not enough memory\n", path);
                failed = 1;
                break;
            }
            data = more;
            capacity = grown;
        }
        used += fread(data + used, 1, capacity - used, in);
        if (used < capacity) {
            if (ferror(in)) {
                perror(path);
                failed = 1;
            }
            break;
        }
    }
    fclose(in);
    if (failed) {
        free(data);
        return NULL;
    }
    *size = used;
    return data;
}

/* Decodes the ELG file in `data` into RGBA pixels, top row first, rows width * 4 bytes apart.
 * Gives NULL after saying why when it cannot; free() the pixels when done. */
static unsigned char* decode_rgba(const char* name, const void* data, size_t size, elg_info* info) {
    const elg_decode_options options = {ELG_RGBA, 0, 0}; /* RGBA, top-down, no pixel limit */
    elg_status status = elg_read_info(data, size, info);
    if (status == ELG_OK && info->height && (uint64_t)info->width * 4 > SIZE_MAX / info->height)
        status = ELG_TOO_LARGE; /* for a size_t of 32 bits */
    if (status != ELG_OK) {
        fprintf(stderr, "%s: %s\n", name, elg_status_text(status));
        return NULL;
    }
    size_t stride = (size_t)info->width * 4, pixels_size = stride * info->height;
    size_t work_size = elg_work_size(info, &options, stride); /* 0 for a 24-bit image */
    unsigned char* pixels = malloc(pixels_size ? pixels_size : 1);
    void* work = work_size ? malloc(work_size) : NULL;
    if (!pixels || (work_size && !work)) {
        fprintf(stderr, "%s: not enough memory\n", name);
        free(pixels);
        free(work);
        return NULL;
    }
    elg_report report;
    status =
        elg_decode(data, size, &options, pixels, pixels_size, stride, work, work_size, &report);
    free(work);
    if (status != ELG_OK) {
        fprintf(stderr, "%s: %s\n", name, elg_status_text(status));
        free(pixels);
        return NULL;
    }
    /* A short or damaged stream still decodes: what no code reaches is 0, 0, 0, 0. */
    if (report.color.stop != ELG_STOP_FULL ||
        (info->depth == 32 && report.alpha.stop != ELG_STOP_FULL))
        fprintf(stderr, "%s: note: a plane ends early; what no code reaches is 0\n", name);
    return pixels;
}

/* Writes the pixels as a PAM file; a 24-bit image is written without its alpha. Gives 0 after
 * saying why, removing the incomplete file, when it cannot. */
static int write_pam(const char* path, const unsigned char* rgba, const elg_info* info) {
    const int has_alpha = info->depth == 32;
    const size_t count = (size_t)info->width * info->height;
    FILE* out = fopen(path, "wb");
    if (!out) {
        perror(path);
        return 0;
    }
    fprintf(out, "P7\nWIDTH %u\nHEIGHT %u\nDEPTH %d\nMAXVAL 255\nTUPLTYPE %s\nENDHDR\n",
            (unsigned)info->width, (unsigned)info->height, has_alpha ? 4 : 3,
            has_alpha ? "RGB_ALPHA" : "RGB");
    if (has_alpha) {
        fwrite(rgba, 4, count, out);
    } else {
        for (size_t i = 0; i < count; ++i)
            fwrite(rgba + i * 4, 3, 1, out);
    }
    int ok = !ferror(out);
    if (fclose(out) != 0) ok = 0;
    if (!ok) {
        fprintf(stderr, "%s: could not write\n", path);
        remove(path);
    }
    return ok;
}

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: %s <input.elg> <output.pam>\n(libelg %s)\n",
                argc > 0 ? argv[0] : "elg_to_pam", elg_version());
        return 2;
    }
    size_t size = 0;
    unsigned char* data = read_file(argv[1], &size);
    if (!data) return 1;
    elg_info info;
    unsigned char* pixels = decode_rgba(argv[1], data, size, &info);
    free(data);
    if (!pixels) return 1;
    const int ok = write_pam(argv[2], pixels, &info);
    free(pixels);
    return ok ? 0 : 1;
}
