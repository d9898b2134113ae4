// The desktop's view of ELG files: the MIME type from the shared-mime-info definition, and the
// thumbnailer entry run as a file manager runs it, its PNG checked.
#include <gio/gio.h>

#include <cstdlib>
#include <vector>

#include "elg/elg.h"
#include "pixbuf_checks.hpp"

namespace {

// Guesses the type from both the name and the content, then asks for its MIME type and
// description, which come from the installed MIME database.
TEST(Desktop, ElgFilesHaveTheirMimeType) {
    const Bytes badge = read_file(SAMPLE_ELG);
    gboolean uncertain = TRUE;
    gchar* type = g_content_type_guess("picture.elg", badge.data(), badge.size(), &uncertain);
    // The type, the MIME type and the description are three separate strings, each freed on its
    // own.
    gchar* mime = g_content_type_get_mime_type(type);
    EXPECT_STREQ(mime, "image/x-elg") << "is XDG_DATA_DIRS set to the build's MIME database?";
    gchar* description = g_content_type_get_description(type);
    EXPECT_STREQ(description, "ELG image");
    g_free(description);
    g_free(mime);
    g_free(type);
}

// Runs the thumbnailer entry's command for `input` at `size` pixels, as a file manager does.
RunResult run_thumbnailer(const fs::path& input, const fs::path& output, int size) {
    GKeyFile* entry = g_key_file_new();
    EXPECT_TRUE(g_key_file_load_from_file(entry, THUMBNAILER_ENTRY, G_KEY_FILE_NONE, nullptr));
    gchar** mime_types =
        g_key_file_get_string_list(entry, "Thumbnailer Entry", "MimeType", nullptr, nullptr);
    EXPECT_TRUE(mime_types != nullptr && g_strv_contains(mime_types, "image/x-elg"));
    g_strfreev(mime_types);
    gchar* exec = g_key_file_get_string(entry, "Thumbnailer Entry", "Exec", nullptr);
    EXPECT_NE(exec, nullptr);
    // Stays null when the Exec line is absent or cannot be split. The EXPECT checks let the
    // function go on, since ASSERT needs one that returns void, so the return below ends it with
    // status -1.
    gchar** argv = nullptr;
    EXPECT_TRUE(exec != nullptr && g_shell_parse_argv(exec, nullptr, &argv, nullptr));
    g_free(exec);
    g_key_file_free(entry);
    if (argv == nullptr) return {-1, "", "no command"};

    // g_filename_to_uri gives null for a relative path, so `input` must be absolute.
    gchar* uri = g_filename_to_uri(input.c_str(), nullptr, nullptr);
    std::vector<std::string> args;
    // The command is split before the values go in, so a path with spaces remains one argument. A
    // placeholder is replaced only where it is the whole argument: "-s %s" at 128 becomes "-s" and
    // "128", while "--size=%s" would pass unchanged.
    for (gchar** a = argv; *a != nullptr; ++a) {
        const std::string arg = *a;
        args.push_back(arg == "%s"   ? std::to_string(size)
                       : arg == "%u" ? std::string(uri)
                       : arg == "%o" ? output.string()
                                     : arg);
    }
    g_free(uri);
    g_strfreev(argv);
    return run_program(args[0], args, output.parent_path(), [] {
        // The sanitized build's module needs its runtime in a program built without it.
        if (*CHILD_PRELOAD != '\0') {
            setenv("LD_PRELOAD", CHILD_PRELOAD, 1);
            // A leak reported at exit would make the program's status nonzero, and the test wants
            // 0.
            setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
        }
    });
}

// Decodes a whole ELG file with the reference decoders; the library only reads the header, for the
// size, the depth and the place where the payload starts.
Expected decoded_file(const Bytes& file) {
    elg_info info{};
    EXPECT_EQ(elg_read_info(file.data(), file.size(), &info), ELG_OK);
    const Bytes payload(file.begin() + long(info.payload_offset), file.end());
    return reference_image(payload, info.width, info.height, info.depth == 32);
}

// Copies a reference image into a new pixbuf, so that gdk-pixbuf can scale it. The source has four
// bytes a pixel, and for an image without alpha the fourth is left out.
PixbufPtr pixbuf_of(const Expected& image) {
    const int channels = image.alpha ? 4 : 3;
    GdkPixbuf* pixbuf =
        gdk_pixbuf_new(GDK_COLORSPACE_RGB, image.alpha, 8, int(image.width), int(image.height));
    guint8* pixels = gdk_pixbuf_get_pixels(pixbuf);
    // A pixbuf's rows may be padded, so rows are found by the rowstride and not by width times
    // channels.
    const std::size_t rowstride = std::size_t(gdk_pixbuf_get_rowstride(pixbuf));
    for (std::size_t y = 0; y < image.height; ++y) {
        for (std::size_t x = 0; x < image.width; ++x) {
            for (int c = 0; c < channels; ++c)
                pixels[y * rowstride + x * channels + c] =
                    image.rgba[(y * image.width + x) * 4 + c];
        }
    }
    return {pixbuf, g_object_unref};
}

// The way back from pixbuf_of, giving same_image something to compare with. RGB pixels get a 0 as
// fourth byte, because same_image steps through `rgba` by four; it never looks at that byte when
// `alpha` is false.
Expected image_of(GdkPixbuf* pixbuf) {
    const bool alpha = gdk_pixbuf_get_has_alpha(pixbuf);
    const int channels = alpha ? 4 : 3;
    Expected image{std::uint32_t(gdk_pixbuf_get_width(pixbuf)),
                   std::uint32_t(gdk_pixbuf_get_height(pixbuf)),
                   alpha,
                   {}};
    const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf);
    const std::size_t rowstride = std::size_t(gdk_pixbuf_get_rowstride(pixbuf));
    for (std::size_t y = 0; y < image.height; ++y) {
        for (std::size_t x = 0; x < image.width; ++x) {
            for (int c = 0; c < 4; ++c)
                image.rgba.push_back(c < channels ? pixels[y * rowstride + x * channels + c] : 0);
        }
    }
    return image;
}

// Runs the entry's command on each input, checks that the output is a PNG, then compares it with
// the reference image scaled in this process.
TEST(Desktop, ThumbnailerEntryWritesAPngOfTheImage) {
    const fs::path dir = make_temp_dir();
    write_file(dir / "wide.elg",
               make_sample(3, {300, 150, 24, 1, Mix::flat, Ending::fill_exactly, false}).file);
    // 300x150 into 128 pixels gives a height of 150 * 128 / 300 = 64.
    const struct {
        fs::path input;
        int width, height;  // of the thumbnail at 128 pixels: the size kept in proportion
    } cases[] = {{SAMPLE_ELG, 128, 128}, {dir / "wide.elg", 128, 64}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        const fs::path output = dir / "thumbnail.png";
        const RunResult run = run_thumbnailer(c.input, output, 128);
        EXPECT_EQ(run.status, 0) << run.err;
        const Bytes png = read_file(output);
        // Stops here on a shorter file, as begin() + 8 below would run past its end.
        ASSERT_GE(png.size(), 8u);
        EXPECT_EQ(Bytes(png.begin(), png.begin() + 8), hex("89 50 4E 47 0D 0A 1A 0A"));

        // The reference decoding, scaled as gdk-pixbuf's loader scales a thumbnail.
        const PixbufPtr full = pixbuf_of(decoded_file(read_file(c.input)));
        // same_image allows no difference at all, so the size and the interpolation must be those
        // the thumbnail was made with.
        const PixbufPtr want = {
            gdk_pixbuf_scale_simple(full.get(), c.width, c.height, GDK_INTERP_BILINEAR),
            g_object_unref};
        const Loaded thumbnail = load_whole(output);
        EXPECT_TRUE(same_image(thumbnail.pixbuf.get(), image_of(want.get()))) << thumbnail.error;
        // The next case uses the same name; an old thumbnail left here could hide a run that wrote
        // nothing.
        fs::remove(output);
    }
    fs::remove_all(dir);
}

}  // namespace
