#pragma once

// Generated ELG files, what they must load as, and loading them through gdk-pixbuf.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <span>
#include <string>

#include "support/elg_files.hpp"
#include "support/files.hpp"
#include "support/reference_decoder.hpp"
#include "support/stream_generator.hpp"

using PixbufPtr = std::unique_ptr<GdkPixbuf, void (*)(gpointer)>;

// An image as the reference decoders give it: top-down, red, green, blue, alpha.
struct Expected {
    std::uint32_t width, height;
    bool alpha;  // a 32-bit image: loaded as RGBA; a 24-bit one as RGB
    Bytes rgba;
};

inline Expected reference_image(const Bytes& payload, std::uint32_t width, std::uint32_t height,
                                bool alpha) {
    const std::size_t pixels = std::size_t(width) * height;
    Bytes image(pixels * 4, 0);
    const std::size_t alpha_at = reference_color_plane(payload, image, width);
    if (alpha) {
        Bytes plane(pixels, 0);
        if (alpha_at < payload.size()) {
            reference_alpha_plane(std::span(payload).subspan(alpha_at), plane);
        }
        for (std::size_t i = 0; i < pixels; ++i)
            image[4 * i + 3] = plane[i];
    }
    for (std::size_t i = 0; i < pixels; ++i)
        std::swap(image[4 * i], image[4 * i + 2]);  // the stream's order is blue, green, red
    return {width, height, alpha, image};
}

struct Sample {
    Bytes file;
    Expected want;
};

struct SampleKind {
    std::uint32_t width, height;
    std::uint8_t depth;
    int form;  // 0 short header, 1 or 2 long forms (2 with a chunk)
    Mix mix;
    Ending ending;
    bool damaged;  // both streams passed through damage_stream
};

inline Sample make_sample(std::uint64_t seed, const SampleKind& k) {
    std::mt19937_64 rng(seed);
    const std::size_t pixels = std::size_t(k.width) * k.height;
    Bytes payload = make_color_stream(rng, k.width, pixels, {k.mix, k.ending});
    if (k.damaged) payload = damage_stream(rng, payload, true);
    if (k.depth == 32) {
        payload.push_back(0x00);  // passed over when the colour codes fill the plane
        Bytes alpha = make_alpha_stream(rng, pixels, {k.mix, Ending::fill_exactly});
        if (k.damaged) alpha = damage_stream(rng, alpha, false);
        payload.insert(payload.end(), alpha.begin(), alpha.end());
    }
    Bytes header;
    switch (k.form) {
        case 0: header = short_header(k.depth, k.width, k.height); break;
        case 1: header = form1_header(k.depth, k.width, k.height, 5, 6); break;
        default: header = concat({form2_header(k.depth, k.width, k.height), chunk(3, {1, 2}), {0}});
    }
    return {concat({header, payload}), reference_image(payload, k.width, k.height, k.depth == 32)};
}

// Every pixel of `pixbuf` against `want`.
inline testing::AssertionResult same_image(GdkPixbuf* pixbuf, const Expected& want) {
    if (pixbuf == nullptr) return testing::AssertionFailure() << "no image";
    const int channels = want.alpha ? 4 : 3;
    const int width = gdk_pixbuf_get_width(pixbuf);
    const int height = gdk_pixbuf_get_height(pixbuf);
    if (gdk_pixbuf_get_colorspace(pixbuf) != GDK_COLORSPACE_RGB ||
        gdk_pixbuf_get_bits_per_sample(pixbuf) != 8 ||
        gdk_pixbuf_get_has_alpha(pixbuf) != gboolean(want.alpha) ||
        gdk_pixbuf_get_n_channels(pixbuf) != channels || width != int(want.width) ||
        height != int(want.height)) {
        return testing::AssertionFailure()
               << "got " << width << "x" << height << " with " << gdk_pixbuf_get_n_channels(pixbuf)
               << " channels, want " << want.width << "x" << want.height << " with " << channels;
    }
    const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf);
    const std::size_t rowstride = std::size_t(gdk_pixbuf_get_rowstride(pixbuf));
    for (std::size_t y = 0; y < want.height; ++y) {
        for (std::size_t x = 0; x < want.width; ++x) {
            for (int c = 0; c < channels; ++c) {
                const int got = pixels[y * rowstride + x * channels + c];
                const int expected = want.rgba[(y * want.width + x) * 4 + c];
                if (got != expected) {
                    return testing::AssertionFailure()
                           << "pixel (" << x << ", " << y << ") channel " << c << ": " << got
                           << ", want " << expected;
                }
            }
        }
    }
    return testing::AssertionSuccess();
}

struct Loaded {
    PixbufPtr pixbuf;   // null when loading failed
    std::string error;  // the GError's message
    int code;           // its GDK_PIXBUF_ERROR code; -1 for none or another domain
};

inline Loaded loaded(GdkPixbuf* pixbuf, GError* error) {
    Loaded out{{pixbuf, g_object_unref}, "", -1};
    if (error != nullptr) {
        out.error = error->message;
        if (error->domain == GDK_PIXBUF_ERROR) out.code = error->code;
        g_error_free(error);
    }
    return out;
}

// The whole-file path: gdk_pixbuf_new_from_file, which picks the loader by file name.
inline Loaded load_whole(const fs::path& path) {
    GError* error = nullptr;
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(path.c_str(), &error);
    return loaded(pixbuf, error);
}

// The incremental path: a GdkPixbufLoader fed `piece` bytes at a time.
inline Loaded load_in_pieces(const Bytes& file, std::size_t piece,
                             GdkPixbufLoader* loader = nullptr) {
    GError* error = nullptr;
    if (loader == nullptr) loader = gdk_pixbuf_loader_new_with_type("elg", &error);
    if (loader == nullptr) return loaded(nullptr, error);
    bool ok = true;
    for (std::size_t at = 0; ok && at < file.size(); at += piece) {
        const std::size_t n = std::min(piece, file.size() - at);
        ok = gdk_pixbuf_loader_write(loader, file.data() + at, n, &error);
    }
    ok = gdk_pixbuf_loader_close(loader, ok ? &error : nullptr) && ok;
    GdkPixbuf* pixbuf = ok ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    if (pixbuf != nullptr) g_object_ref(pixbuf);
    g_object_unref(loader);
    return loaded(pixbuf, error);
}
