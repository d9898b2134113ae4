// The loader module through gdk-pixbuf, as programs use it: the whole-file path and the
// incremental one, every pixel against the reference decoders; sizes; files that cannot load.
#include <cstring>

#include "pixbuf_checks.hpp"

namespace {

// Walks the whole list that gdk-pixbuf has of its formats and keeps a pointer to the entry called
// "elg". What follows is read from that entry alone, so no image is decoded here.
TEST(PixbufLoader, IsRegisteredForTheMimeTypeAndExtension) {
    GSList* formats = gdk_pixbuf_get_formats();
    GdkPixbufFormat* elg = nullptr;
    for (GSList* f = formats; f != nullptr; f = f->next) {
        // The name comes back as a new string, so it is freed on each turn, match or not.
        gchar* name = gdk_pixbuf_format_get_name(static_cast<GdkPixbufFormat*>(f->data));
        if (std::strcmp(name, "elg") == 0) elg = static_cast<GdkPixbufFormat*>(f->data);
        g_free(name);
    }
    // Frees the list's links only. The formats they point to belong to gdk-pixbuf, so elg stays
    // valid for the queries below.
    g_slist_free(formats);
    // Has to stop the test: the queries below take elg as a valid format.
    ASSERT_NE(elg, nullptr) << "no elg loader: is GDK_PIXBUF_MODULE_FILE set to the build's?";
    gchar** mime_types = gdk_pixbuf_format_get_mime_types(elg);
    gchar** extensions = gdk_pixbuf_format_get_extensions(elg);
    EXPECT_TRUE(g_strv_contains(mime_types, "image/x-elg"));
    EXPECT_TRUE(g_strv_contains(extensions, "elg"));
    EXPECT_FALSE(gdk_pixbuf_format_is_writable(elg));
    EXPECT_FALSE(gdk_pixbuf_format_is_disabled(elg));
    // Both arrays are copies made for the caller, strings included, so g_strfreev frees them
    // rather than g_free.
    g_strfreev(mime_types);
    g_strfreev(extensions);
}

TEST(PixbufLoader, GeneratedImagesLoadAsTheReferenceDecodesThemOnBothPaths) {
    // Each row fills SampleKind by position: width, height, depth, header form, mix, ending,
    // damaged. The odd widths matter at depth 24: 37 RGB pixels take 111 bytes, which is no
    // multiple of four, so a padded row is longer than its pixels. same_image steps by the
    // pixbuf's own rowstride and does not count that padding as pixels.
    const SampleKind kinds[] = {
        {37, 23, 24, 0, Mix::every_form, Ending::fill_exactly, false},
        {37, 23, 32, 1, Mix::every_form, Ending::fill_exactly, false},
        {64, 64, 32, 2, Mix::flat, Ending::terminator, false},  // colour ends early: zeros
        {64, 64, 24, 0, Mix::row_refs, Ending::overrun, false},
        {200, 3, 32, 1, Mix::noise, Ending::run_out, false},
        {3, 200, 32, 2, Mix::row_refs, Ending::fill_exactly, false},
        {1, 1, 32, 0, Mix::every_form, Ending::fill_exactly, false},
        {1, 1, 24, 1, Mix::noise, Ending::fill_exactly, false},
        {129, 65, 24, 2, Mix::flat, Ending::run_out, false},
        {50, 40, 32, 0, Mix::every_form, Ending::fill_exactly, true},
        {77, 31, 24, 1, Mix::noise, Ending::fill_exactly, true},
        {90, 60, 32, 2, Mix::flat, Ending::fill_exactly, true},
        {700, 500, 32, 0, Mix::every_form, Ending::fill_exactly, false},  // many reads
        {640, 480, 24, 1, Mix::noise, Ending::fill_exactly, false},
    };
    const fs::path dir = make_temp_dir();
    // Each row gets the next seed, 40 for the first and 53 for the last of the 14. A row put in
    // the middle shifts the seeds of those after it and so changes their generated data; adding at
    // the end leaves them alone.
    std::uint64_t seed = 40;
    for (const SampleKind& kind : kinds) {
        const Sample sample = make_sample(seed, kind);
        // Built before seed moves on, so the trace names the seed that make_sample got, and a
        // failing sample can be generated again from it and its row.
        SCOPED_TRACE("seed " + std::to_string(seed) + ", " + std::to_string(kind.width) + "x" +
                     std::to_string(kind.height) + ", depth " + std::to_string(kind.depth));
        ++seed;
        const fs::path path = dir / "sample.elg";
        write_file(path, sample.file);

        const Loaded whole = load_whole(path);
        EXPECT_EQ(whole.error, "");
        EXPECT_TRUE(same_image(whole.pixbuf.get(), sample.want)) << "whole file";
        // One-byte pieces put a break at every place in the header and the streams. At 65536 bytes
        // a small sample arrives in a single write.
        for (const std::size_t piece : {std::size_t{1}, std::size_t{100}, std::size_t{65536}}) {
            const Loaded pieces = load_in_pieces(sample.file, piece);
            EXPECT_EQ(pieces.error, "");
            EXPECT_TRUE(same_image(pieces.pixbuf.get(), sample.want)) << piece << "-byte pieces";
        }
    }
    // The checks above are all EXPECTs, so a sample that differs neither stops the remaining ones
    // nor skips this removal.
    fs::remove_all(dir);
}

// Carries what the signal handler saw back to the test. bytes_written points at the test's own
// loop counter, which must outlive the loader's signals.
struct SizeSeen {
    int width = 0, height = 0;
    std::size_t bytes_given = 0;  // by the time the size was told
    std::size_t* bytes_written;
};

void on_size_prepared(GdkPixbufLoader* loader, int width, int height, gpointer data) {
    // The signal comes from inside a write, before the loop adds that piece to its counter, so
    // bytes_given leaves out the piece in hand. Byte 13 of the file arrives with the fifth 3-byte
    // write; a size told during it records 12. The new value is built in full before it is
    // assigned, which lets the pointer be read from the old one and kept.
    auto* seen = static_cast<SizeSeen*>(data);
    *seen = {width, height, *seen->bytes_written, seen->bytes_written};
    // The size asked for counts only when set from this handler, before the pixbuf is made. Here
    // 60x40 becomes 30x20.
    gdk_pixbuf_loader_set_size(loader, width / 2, height / 2);
}

TEST(PixbufLoader, TellsTheSizeOnceTheHeaderIsInAndHonoursTheSizeAsked) {
    const Sample sample =
        make_sample(7, {60, 40, 32, 2, Mix::every_form, Ending::fill_exactly, false});
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("elg", nullptr);
    ASSERT_NE(loader, nullptr);
    std::size_t written = 0;
    SizeSeen seen{0, 0, 0, &written};
    // Connected before the first write, since the signal may come during any write from then on.
    g_signal_connect(loader, "size-prepared", G_CALLBACK(on_size_prepared), &seen);
    for (; written < sample.file.size(); written += 3) {
        const std::size_t n = std::min<std::size_t>(3, sample.file.size() - written);
        ASSERT_TRUE(gdk_pixbuf_loader_write(loader, sample.file.data() + written, n, nullptr));
    }
    ASSERT_TRUE(gdk_pixbuf_loader_close(loader, nullptr));
    EXPECT_EQ(seen.width, 60);
    EXPECT_EQ(seen.height, 40);
    EXPECT_LE(seen.bytes_given, 15u) << "the 13-byte header is in after 15 bytes";
    GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
    ASSERT_NE(pixbuf, nullptr);
    EXPECT_EQ(gdk_pixbuf_get_width(pixbuf), 30);
    EXPECT_EQ(gdk_pixbuf_get_height(pixbuf), 20);
    // The loader owns the pixbuf it returned and no reference was taken, so it is let go only
    // after the last look at the pixbuf.
    g_object_unref(loader);

    const fs::path dir = make_temp_dir();
    write_file(dir / "sample.elg", sample.file);
    int width = 0, height = 0;
    // Reads the file's own size, 60x40, untouched by the halving above. The format returned is
    // gdk-pixbuf's and is not freed; its name is.
    GdkPixbufFormat* format =
        gdk_pixbuf_get_file_info((dir / "sample.elg").c_str(), &width, &height);
    ASSERT_NE(format, nullptr);
    gchar* name = gdk_pixbuf_format_get_name(format);
    EXPECT_STREQ(name, "elg");
    g_free(name);
    EXPECT_EQ(width, 60);
    EXPECT_EQ(height, 40);

    GError* error = nullptr;
    const Loaded scaled = loaded(
        gdk_pixbuf_new_from_file_at_size((dir / "sample.elg").c_str(), 15, 15, &error), error);
    ASSERT_NE(scaled.pixbuf, nullptr) << scaled.error;
    // The 15x15 asked for is a box to fit in with the proportions kept: 60x40 shrinks by four to
    // 15x10.
    EXPECT_EQ(gdk_pixbuf_get_width(scaled.pixbuf.get()), 15);
    EXPECT_EQ(gdk_pixbuf_get_height(scaled.pixbuf.get()), 10);
    fs::remove_all(dir);
}

// Until 18 bytes are in, the first bytes of this ELG file could start a colour-mapped TGA (map
// type 1, image type 1, entries of 24 bits): its pixel depth at byte 16 (48) says it is none. Fed
// a byte at a time, the loader waits for it rather than refusing the file as a TGA.
TEST(PixbufLoader, AFileThatMightStartATgaIsDecidedOnItsWholeHeader) {
    // The file has 20 bytes, so the one-byte feed passes through the undecided stretch while the
    // 4096-byte feed delivers everything in one write.
    const Bytes file = hex("00 01 01 01 20 00 00 18 00 02 00 02 00 42 10 20 30 FF 41 80");
    for (const std::size_t piece : {std::size_t{1}, std::size_t{4096}}) {
        SCOPED_TRACE(piece);
        const Loaded pieces = load_in_pieces(file, piece);
        ASSERT_NE(pieces.pixbuf, nullptr) << pieces.error;
        EXPECT_EQ(gdk_pixbuf_get_width(pieces.pixbuf.get()), 2);
        EXPECT_EQ(gdk_pixbuf_get_height(pieces.pixbuf.get()), 2);
    }
}

// n must be at most the file's size, or the end iterator lies beyond the data.
Bytes first_bytes(const Bytes& file, std::size_t n) {
    return Bytes(file.begin(), file.begin() + long(n));
}

TEST(PixbufLoader, FilesThatCannotLoadGiveAClearErrorOnBothPaths) {
    const Bytes some_codes = hex("00 01 02 03 41 10 20 30");
    // The limit of 134217728 pixels is 16384 x 8192, so 16384x8193 is over it by a single row of
    // 16384. In the largest header, 65535 x 65535 is 4294836225 pixels, which still fits 32 bits,
    // but four bytes for each would not. Rows with whole_path false must still fail by file name,
    // but with whatever code and words gdk-pixbuf chooses.
    const struct {
        const char* what;
        Bytes file;
        int code;
        const char* message;  // the whole message or its start
        bool whole_path;      // gdk-pixbuf itself refuses an empty file before any loader
    } cases[] = {
        {"empty",
         {},
         GDK_PIXBUF_ERROR_CORRUPT_IMAGE,
         "ELG file: truncated header (the file has 0 bytes)",
         false},
        {"short header cut", first_bytes(short_header(32, 5, 5), 6), GDK_PIXBUF_ERROR_CORRUPT_IMAGE,
         "ELG file: truncated header (the file has 6 bytes)", true},
        {"long header cut", first_bytes(form1_header(24, 9, 9), 12), GDK_PIXBUF_ERROR_CORRUPT_IMAGE,
         "ELG file: truncated header (the file has 12 bytes)", true},
        {"unknown type", concat({short_header(7, 4, 4), some_codes}), GDK_PIXBUF_ERROR_UNKNOWN_TYPE,
         "ELG file: unsupported type/depth 7", true},
        {"long header of depth 16", concat({form2_header(16, 4, 4), some_codes}),
         GDK_PIXBUF_ERROR_UNKNOWN_TYPE, "ELG file: unsupported depth 16", true},
        {"largest header", concat({short_header(32, 65535, 65535), some_codes}),
         GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY,
         "ELG file: image too large (65535x65535, more than the 134217728 pixels this loader "
         "takes)",
         true},
        {"one row above the limit", concat({form1_header(24, 16384, 8193), some_codes}),
         GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY, "ELG file: image too large (16384x8193,", true},
        // Byte 3 of this BMP's file size reads as a short header's depth. By its name, gdk-pixbuf
        // sniffs the file's bytes itself and takes it for a BMP before any loader.
        {"a BMP named .elg",
         concat({hex("42 4D 36 18 00 00 00 00 00 00 36 00 00 00 28 00 00 00"), some_codes}),
         GDK_PIXBUF_ERROR_UNKNOWN_TYPE, "ELG file: not an ELG file: it starts like a BMP", false},
        // Byte 3 of a PNG selects no header: the words are elgtool's for it, not the type's.
        {"a PNG named .elg", hex("89 50 4E 47 0D 0A 1A 0A 00 00 00 0D 49 48 44 52 00 00 00 01"),
         GDK_PIXBUF_ERROR_UNKNOWN_TYPE, "ELG file: not an ELG file: it starts like a PNG", false},
        // Other formats named .elg, in the library's words; by name gdk-pixbuf takes them for
        // what they are before any loader.
        {"a JPEG named .elg", concat({hex("FF D8 FF E0 00 10 4A 46 49 46 00 01"), some_codes}),
         GDK_PIXBUF_ERROR_UNKNOWN_TYPE, "ELG file: not an ELG file: it starts like a JPEG", false},
        {"a PPM named .elg, its header also an ELG one",
         concat({{'P', '6', ' ', ' ', '2', ' ', '1', '\n', '2', '5', '5', '\n'}, Bytes(6, 9)}),
         GDK_PIXBUF_ERROR_UNKNOWN_TYPE, "ELG file: not an ELG file: it starts like a PPM", false},
        {"no columns", concat({short_header(32, 0, 5), some_codes}), GDK_PIXBUF_ERROR_CORRUPT_IMAGE,
         "ELG file: the image has no pixels (0x5)", true},
        {"no rows", concat({form1_header(24, 5, 0), some_codes}), GDK_PIXBUF_ERROR_CORRUPT_IMAGE,
         "ELG file: the image has no pixels (5x0)", true},
    };
    const fs::path dir = make_temp_dir();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const std::size_t piece : {std::size_t{1}, std::size_t{4096}}) {
            // load_in_pieces keeps the error of the first call that fails, be it a write or the
            // close. The empty file is never written at all, so its error can only come from the
            // close.
            const Loaded pieces = load_in_pieces(c.file, piece);
            EXPECT_EQ(pieces.pixbuf, nullptr);
            // An error from outside gdk-pixbuf's own domain shows here as -1, which no row
            // expects.
            EXPECT_EQ(pieces.code, c.code);
            // Compares only as much as the row gives, so a message may stop early, as
            // "(16384x8193," does. An error shorter than that is compared whole and fails.
            EXPECT_EQ(pieces.error.substr(0, std::strlen(c.message)), c.message);
        }
        write_file(dir / "bad.elg", c.file);
        const Loaded whole = load_whole(dir / "bad.elg");
        EXPECT_EQ(whole.pixbuf, nullptr);
        EXPECT_NE(whole.error, "");
        if (c.whole_path) {
            EXPECT_EQ(whole.code, c.code);
            // Searched for rather than compared from the start, because the file's path in the
            // text differs from run to run.
            EXPECT_NE(whole.error.find(std::string(": ") + c.message), std::string::npos)
                << whole.error;  // after gdk-pixbuf's "Failed to load image <name>"
        }
    }
    fs::remove_all(dir);
}

}  // namespace
