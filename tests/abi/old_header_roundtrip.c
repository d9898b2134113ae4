/* Built against libelg 1.2.0's header and run against the library being installed: encodes an
 * image with every option that release's elg_encode_options holds, decodes it, and compares. */
#include <elg/elg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Runs one small image through the library's encoder, header reader and decoder, and demands the
   same bytes back. The options set for encoding are checked again in the header that is read, and
   that header then sizes the decoder's work buffer. The exit status is 0 on success, 1 when a
   library call or comparison fails, and 2 when the buffers cannot be set up. */
#define WIDTH 37
#define HEIGHT 23

int main(void) {
    static unsigned char pixels[WIDTH * HEIGHT * 4], back[WIDTH * HEIGHT * 4];
    unsigned i;
    /* Every fourth pixel has alpha 0 but mostly keeps a colour, so the final comparison also fails
       if colour under transparent pixels is lost. */
    for (i = 0; i < WIDTH * HEIGHT; ++i) {
        pixels[i * 4] = (unsigned char)(i * 7);
        pixels[i * 4 + 1] = (unsigned char)(i / 5);
        pixels[i * 4 + 2] = (unsigned char)(i % 3 * 80);
        pixels[i * 4 + 3] = (unsigned char)(i % 4 == 0 ? 0 : 255);
    }
    elg_encode_options options;
    /* Fields not set below stay zero. */
    memset(&options, 0, sizeof options);
    options.layout = ELG_RGBA;
    options.level = 5;
    options.form = 1;
    options.aux1 = 7;
    options.aux2 = 9;
    const size_t bound = elg_encode_bound(WIDTH, HEIGHT, &options);
    const size_t work_size = elg_encode_work_size(WIDTH, HEIGHT, &options);
    unsigned char* out = malloc(bound);
    void* work = malloc(work_size);
    size_t size = 0;
    /* A size of 0 from either function counts as a failure too. */
    if (out == NULL || work == NULL || bound == 0 || work_size == 0) return 2;
    elg_status status = elg_encode(pixels, sizeof pixels, WIDTH, HEIGHT, WIDTH * 4, &options, work,
                                   work_size, out, bound, &size);
    if (status != ELG_OK) {
        fprintf(stderr, "elg_encode: %s\n", elg_status_text(status));
        return 1;
    }
    elg_info info;
    elg_decode_options decode;
    memset(&decode, 0, sizeof decode);
    decode.layout = ELG_RGBA;
    if (elg_read_info(out, size, &info) != ELG_OK || info.form != 1 || info.aux1 != 7 ||
        info.aux2 != 9 || info.width != WIDTH || info.height != HEIGHT) {
        fprintf(stderr, "elg_read_info: not the header that was asked for\n");
        return 1;
    }
    free(work);
    /* The extra byte keeps the request above zero, as malloc(0) may return null; the decoder is
       still told the exact size. */
    work = malloc(elg_work_size(&info, &decode, WIDTH * 4) + 1);
    status = elg_decode(out, size, &decode, back, sizeof back, WIDTH * 4, work,
                        elg_work_size(&info, &decode, WIDTH * 4), NULL);
    if (status != ELG_OK || memcmp(back, pixels, sizeof back) != 0) {
        fprintf(stderr, "elg_decode: the pixels did not come back (%s)\n", elg_status_text(status));
        return 1;
    }
    printf("libelg %s runs a program built against the 1.2.0 header\n", elg_version());
    free(work);
    free(out);
    return 0;
}
