// The GIMP plug-in's ELG side without GIMP: files into layers (every form, depth and ending,
// the shared hostile table, other formats, the limits), what is read off a descriptor, and
// layers back into files that keep their original's header. Every file is a copy of its exact
// length, so that the sanitizers see any read past it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>

#include "gimp/elg_layer.hpp"
#include "layer_cases.hpp"
#include "support/files.hpp"
#include "support/hostile_cases.hpp"
#include "support/make_bmp.hpp"

namespace {

// Returns the reason for a refusal, or an empty string when the file loaded, which is what the
// tests compare with "". The copy is needed because a buffer built up by insertions can have spare
// capacity after its last byte, where a read past the end would go unseen.
std::string load(const Bytes& bytes, ElgLayer& layer) {
    const Bytes file = bytes;  // exact length
    return load_elg_layer(file, layer);
}

// `layer` as RGBA, rows top-down, as a drawable with alpha gives it to an export.
Bytes rgba_of(const ElgLayer& layer) {
    // A 32-bit layer is RGBA already. A 24-bit one holds three bytes a pixel, so 30 20 10 becomes
    // 30 20 10 FF; the loop steps by 3 and relies on a size that is a multiple of 3.
    if (layer.has_alpha) return layer.pixels;
    Bytes rgba;
    for (std::size_t i = 0; i < layer.pixels.size(); i += 3)
        rgba.insert(rgba.end(), {layer.pixels[i], layer.pixels[i + 1], layer.pixels[i + 2], 0xFF});
    return rgba;
}

TEST(ElgLayer, FilesOfEveryFormDepthAndEndingLoadAsTheReferenceDecodesThem) {
    std::uint64_t seed = 70;
    for (const LayerKind& kind : layer_kinds) {
        const Bytes file = make_layer_file(seed, kind);
        // The file is made before the seed moves on, so the trace shows the seed that made it: 70
        // for the first kind, 71 for the second.
        SCOPED_TRACE("seed " + std::to_string(seed++));
        ElgLayer layer;
        ASSERT_EQ(load(file, layer), "");
        EXPECT_EQ(layer.width, kind.width);
        EXPECT_EQ(layer.height, kind.height);
        EXPECT_EQ(layer.has_alpha, kind.depth == 32);
        EXPECT_EQ(layer.pixels, reference_layer(file));
        EXPECT_EQ(layer.header, header_of(file));
        // Faults are not refusals: a file whose planes end early still loads with an empty reason
        // and lists here what was missing.
        EXPECT_EQ(layer.faults, expected_faults(file));
    }
}

TEST(ElgLayer, AShortStreamLoadsWhatDecodedWithOneLinePerFaultyPlane) {
    // One literal pixel of four, then the data end: no alpha stream at all.
    ElgLayer layer;
    // The short header takes 8 bytes and the literal 4 (its code, then blue, green, red), so both
    // planes run out at byte 12. The stored 10 20 30 comes out as 30 20 10, with alpha 00 because
    // the alpha plane gave nothing.
    ASSERT_EQ(load(concat({short_header(32, 2, 2), hex("00 10 20 30")}), layer), "");
    EXPECT_EQ(layer.pixels, hex("30 20 10 00  00 00 00 00  00 00 00 00  00 00 00 00"));
    EXPECT_EQ(layer.faults,
              (std::vector<std::string>{"colour plane ran out at byte 12 after 1 of 4 pixels",
                                        "alpha plane ran out at byte 12 after 0 of 4 pixels"}));
    // A 24-bit file has no alpha plane to complain of; its pixels are RGB, black where no code
    // reached.
    ASSERT_EQ(load(concat({short_header(24, 2, 1), hex("00 10 20 30")}), layer), "");
    // The same layer object is loaded a second time: its 16 bytes of RGBA must be replaced by 6
    // bytes of RGB, and its two faults by one, with nothing left of the first load.
    EXPECT_EQ(layer.pixels, hex("30 20 10  00 00 00"));
    EXPECT_EQ(layer.faults,
              std::vector<std::string>{"colour plane ran out at byte 12 after 1 of 2 pixels"});
}

// Whether the plug-in gives an image for this file: a plausible header, pixels, and no more of
// them than its limit.
bool gives_a_layer(const Bytes& file) {
    // The checks run from left to right, so the size in info is looked at only once elg_read_info
    // has filled it.
    elg_info info{};
    return elg_plausible(file.data(), file.size()) &&
           elg_read_info(file.data(), file.size(), &info) == ELG_OK && info.width != 0 &&
           info.height != 0 && std::uint64_t{info.width} * info.height <= most_layer_pixels;
}

TEST(ElgLayer, HostileFilesLoadAsTheReferenceDecodesThemOrAreRefusedWithAReason) {
    int layers = 0;
    for (const Hostile& c : hostile_cases()) {
        SCOPED_TRACE(c.what);
        ElgLayer layer;
        const std::string why = load(c.file, layer);
        if (!gives_a_layer(c.file)) {
            EXPECT_NE(why, "");
            // A refusal must leave the layer as it was constructed, so that a caller cannot take
            // half a result for an image.
            EXPECT_TRUE(layer.pixels.empty() && layer.header.empty() && layer.width == 0);
            continue;
        }
        ++layers;
        ASSERT_EQ(why, "");
        EXPECT_EQ(layer.pixels, reference_layer(c.file));
    }
    // Without this floor the test would still pass if the loop met nothing but refusals, and the
    // pixel comparison would never have run.
    EXPECT_GT(layers, 50);
}

TEST(ElgLayer, WhatIsNotAnElgImageIsRefusedInTheLibrarysWords) {
    const Bytes png = hex("89 50 4E 47 0D 0A 1A 0A 00 00 00 0D 49 48 44 52 00 00 00 01");
    const Bytes bmp = make_bmp({}, 2, 2, Bytes(16, 0x80));
    // The sizes are refused from the header alone, as those files have no payload. The limit,
    // 134217728, is 16384 x 8192; 16385 x 8192 is 134225920, one column of 8192 pixels over it.
    // The image without pixels is refused although payload bytes follow its header.
    const struct {
        const char* what;
        Bytes file;
        std::string why;
    } cases[] = {
        {"PNG", png, "not an ELG file: it starts like a PNG"},
        {"BMP", bmp, "not an ELG file: it starts like a BMP"},
        {"empty", {}, "truncated header"},
        {"cut header", hex("45 4C 47 20 04 00"), "truncated header"},
        {"type 71", hex("45 4C 47 47 04 00 04 00 00"), "unsupported type/depth 71"},
        {"depth 16", form1_header(16, 2, 2), "unsupported depth 16"},
        {"no pixels", concat({short_header(32, 0, 5), hex("00 01 02 03")}),
         "the image has no pixels (0x5)"},
        {"65535 x 65535", short_header(32, 65535, 65535),
         "image too large (65535x65535, more than the 134217728 pixels this plug-in takes)"},
        {"one pixel more than the limit", form2_header(24, 16385, 8192),
         "image too large (16385x8192, more than the 134217728 pixels this plug-in takes)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ElgLayer layer;
        EXPECT_EQ(load(c.file, layer), c.why);
    }
}

TEST(ElgLayer, TheHeaderIsTheBytesUpToThePayloadOrNoneWhenTheChunkListDoesNotEnd) {
    const Bytes payload = hex("40 10 20 30");
    // The chunk's data holds zero bytes, and a zero byte also ends the list. A reader that looked
    // for the first zero, instead of stepping over the chunk by its length, would cut the header
    // short here.
    const Bytes listed = concat({form2_header(24, 2, 1, 9, 10), chunk(5, hex("00 00 07")), {0}});
    const struct {
        const char* what;
        Bytes file;
        Bytes header;
    } cases[] = {
        {"short", concat({short_header(24, 2, 1), payload}), short_header(24, 2, 1)},
        {"form 1", concat({form1_header(24, 2, 1, 3, 4), payload}), form1_header(24, 2, 1, 3, 4)},
        {"form 2 with zeros in its chunk", concat({listed, payload}), listed},
        {"form 2 with no payload", listed, listed},
        {"cut chunk list", concat({form2_header(24, 2, 1), hex("05 09 00")}), {}},
        {"chunk length 2", concat({form2_header(24, 2, 1), hex("05 02 00 00 00 00"), payload}), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ElgLayer layer;
        // The two files with a broken chunk list load as well: they give an empty header, not a
        // refusal, so the image opens but has no header to keep for a later export.
        ASSERT_EQ(load(c.file, layer), "");
        EXPECT_EQ(layer.header, c.header);
    }
}

// A descriptor to the file `bytes` in a temporary folder.
struct TempFile {
    // The folder is made in the initialiser list, before the body writes into it, and the
    // descriptor is opened last, once the file has its full contents and the offset starts at 0.
    explicit TempFile(const Bytes& bytes) : dir(make_temp_dir()) {
        write_file(dir / "in.elg", bytes);
        fd = open((dir / "in.elg").c_str(), O_RDONLY);
    }
    // The object owns both the descriptor and the folder. It must not be copied, as the copy's
    // destructor would close the same number and remove the same folder again.
    ~TempFile() {
        close(fd);
        fs::remove_all(dir);
    }
    fs::path dir;
    int fd;
};

TEST(ElgLayerRead, ReadsTheHeaderAndNoMorePayloadThanTheImageCanUse) {
    // A 2 x 2 image needs a few bytes; a megabyte of trailing bytes is never read.
    const Bytes small = concat({short_header(32, 2, 2), Bytes(std::size_t{1} << 20, 0x41)});
    // The chunk alone is 10000 bytes, more than the 4096 that are read of the refused file below,
    // so the reader has to go on reading to find the end of the list and the one payload byte
    // after it.
    const Bytes listed = concat({form2_header(24, 3, 1), chunk(4, Bytes(10000, 7)), {0}, {0x40}});
    // 16384 x 8192 is exactly the limit and is still read to its end, 108 bytes. One column more,
    // in the next file, is over it: of its 5008 bytes just 4096 are read.
    const Bytes large = concat({short_header(24, 16384, 8192), Bytes(100, 0)});
    const Bytes refused = concat({short_header(24, 16385, 8192), Bytes(5000, 0)});
    const struct {
        const char* what;
        Bytes file;
        std::size_t read;
    } cases[] = {
        {"trailing bytes", small, std::size_t(8 + elg_payload_bound(2, 2, 32))},
        {"a long chunk list", listed, listed.size()},
        {"a large image's whole file", large, large.size()},
        {"a header over the pixel limit", refused, 4096},
        {"a header cut short", hex("45 4C 47 02 20 05"), 6},
        {"an empty file", {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempFile in(c.file);
        Bytes file;
        // Reading does not judge the file: a cut header, an empty file and an image over the limit
        // all come back without an error, and load_elg_layer is what refuses them.
        EXPECT_EQ(read_elg_file(in.fd, file), "");
        EXPECT_EQ(file.size(), c.read);
        EXPECT_TRUE(std::equal(file.begin(), file.end(), c.file.begin()));
    }
}

TEST(ElgLayerRead, ReadsFromAPipeAsFromAFile) {
    const Bytes file = make_layer_file(5, layer_kinds[1]);
    int ends[2];
    // The writer needs a thread of its own because a pipe holds a limited amount: once it is full,
    // a write waits until someone reads from the other end.
    ASSERT_EQ(pipe(ends), 0);
    // Written in small pieces, so that reads come back short.
    std::thread writer([&] {
        for (std::size_t at = 0; at < file.size(); at += 100) {
            // The last piece is what remains: 250 bytes would go as 100, 100 and 50.
            const std::size_t n = std::min<std::size_t>(100, file.size() - at);
            if (write(ends[1], file.data() + at, n) != ssize_t(n)) break;
        }
        // Closing the write end is what gives the reader its end of file. While it stays open, a
        // read on the empty pipe waits for more.
        close(ends[1]);
    });
    Bytes read;
    // EXPECT and not ASSERT: a failed ASSERT would return from the test before the join, and
    // destroying a thread that is still joinable ends the whole process.
    EXPECT_EQ(read_elg_file(ends[0], read), "");
    // Joined before the read end is closed, since a write to a pipe that nobody can read raises
    // SIGPIPE.
    writer.join();
    close(ends[0]);
    EXPECT_EQ(read, file);
}

TEST(ElgLayerRead, RefusesAChunkListLongerThan16MiBAndSaysWhyAReadFails) {
    // The chunk's data alone is as long as the limit, so with the bytes in front of it the list is
    // over the limit before its end could be found.
    const Bytes endless = concat({form2_header(32, 2, 2), chunk(9, Bytes(most_header_bytes, 1))});
    TempFile in(endless);
    Bytes file;
    EXPECT_EQ(read_elg_file(in.fd, file), "chunk list longer than 16 MiB");
    EXPECT_TRUE(file.empty());

    // Opening a directory for reading succeeds and the read on it then fails, which gives a read
    // error without needing a faulty disk. The words in brackets are the system's text for that
    // error.
    const int dir = open(fs::temp_directory_path().c_str(), O_RDONLY | O_DIRECTORY);
    EXPECT_EQ(read_elg_file(dir, file), "could not read the file (Is a directory)");
    close(dir);
}

// Decodes the ELG file `file` to RGBA, alpha 0xFF throughout for a 24-bit file.
Bytes decoded_rgba(const Bytes& file, elg_info& info) {
    // These checks are EXPECTs because a gtest ASSERT returns without a value and so does not
    // compile in a function that returns one.
    EXPECT_EQ(elg_read_info(file.data(), file.size(), &info), ELG_OK);
    // Four bytes a pixel whatever the file's depth, as the output asked for is RGBA: a 2 x 1 image
    // takes 8. The width is widened first so that the product is worked out in size_t.
    const std::size_t bytes = std::size_t{info.width} * info.height * 4;
    Bytes rgba(bytes), work(bytes);
    const elg_decode_options options{ELG_RGBA, 0, 0};
    elg_report report{};
    EXPECT_EQ(elg_decode(file.data(), file.size(), &options, rgba.data(), bytes, info.width * 4,
                         work.data(), work.size(), &report),
              ELG_OK);
    EXPECT_EQ(report.color.stop, ELG_STOP_FULL);
    return rgba;
}

TEST(ElgLayerExport, LayersExportToFilesThatKeepTheirHeaderAndDecodeToTheirPixels) {
    std::uint64_t seed = 90;
    for (const LayerKind& kind : layer_kinds) {
        const Bytes original = make_layer_file(seed, kind);
        SCOPED_TRACE("seed " + std::to_string(seed++));
        ElgLayer layer;
        ASSERT_EQ(load(original, layer), "");
        const Bytes rgba = rgba_of(layer);
        // Exported as it loaded: the original's depth, nothing dropped.
        ExportDepth depth;
        // Depth 0 asks for no particular depth, so the kept header decides. The pixels are handed
        // over as RGBA even for a 24-bit original, and their added 0xFF alpha is why no warning is
        // due.
        ASSERT_EQ(export_depth(rgba, layer.width, layer.height, 0, layer.header, depth), "");
        EXPECT_EQ(depth.depth, kind.depth);
        EXPECT_EQ(depth.warning, "");
        for (const int level : {0, 1, 9}) {
            Bytes out;
            ASSERT_EQ(encode_elg_export(rgba, layer.width, layer.height, depth.depth, layer.header,
                                        level, out),
                      "");
            elg_info info{};
            EXPECT_EQ(decoded_rgba(out, info), rgba);
            EXPECT_EQ(info.depth, kind.depth);
            // Comparing whole headers works here because size and depth did not change; those are
            // the fields an export rewrites.
            EXPECT_EQ(header_of(out), header_of(original));
        }
    }
}

// The library's rule for an edit over its original: the depth asked, else the original's, else
// by the pixels' alpha; a warning whenever alpha is lost.
TEST(ElgLayerExport, TheDepthIsTheOneAskedOrTheOriginalsAndDroppedAlphaIsSaid) {
    // Both headers say 9 x 9 while the art is 2 x 1: an original's size does not have to match the
    // layer, and here it is the header's depth that counts.
    const Bytes header24 = concat({form2_header(24, 9, 9, 300, 400), chunk(6, hex("00 01")), {0}});
    const Bytes header32 = form1_header(32, 9, 9, 1, 2);
    const Bytes soft = hex("10 20 30 80  40 50 60 00");  // colour under alpha 0 is kept
    const Bytes opaque = hex("10 20 30 FF  40 50 60 FF");
    const std::string over_24 =
        "alpha dropped: its original is 24-bit (export at 32-bit to keep it)";
    const struct {
        const char* what;
        Bytes header, rgba;
        std::uint32_t asked, depth;
        std::string warning;
    } cases[] = {
        {"alpha over a 24-bit original", header24, soft, 0, 24, over_24},
        {"alpha over a 24-bit original, 32 asked", header24, soft, 32, 32, ""},
        {"opaque over a 24-bit original", header24, opaque, 0, 24, ""},
        {"opaque over a 32-bit original", header32, opaque, 0, 32, ""},
        {"opaque over a 32-bit original, 24 asked", header32, opaque, 24, 24, ""},
        {"new art with alpha", {}, soft, 0, 32, ""},
        {"new opaque art", {}, opaque, 0, 24, ""},
        {"new art with alpha, 24 asked",
         {},
         soft,
         24,
         24,
         "alpha dropped: 24-bit keeps colour only"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ExportDepth depth;
        ASSERT_EQ(export_depth(c.rgba, 2, 1, c.asked, c.header, depth), "");
        EXPECT_EQ(depth.depth, c.depth);
        EXPECT_EQ(depth.warning, c.warning);
        Bytes out;
        ASSERT_EQ(encode_elg_export(c.rgba, 2, 1, depth.depth, c.header, 0, out), "");
        elg_info info{};
        Bytes want = c.rgba;
        // The alphas of the two pixels are bytes 3 and 7. A 24-bit file has no place for them and
        // reads back opaque, but the colour stays, even 40 50 60, which had alpha 00.
        if (depth.depth == 24) want[3] = want[7] = 0xFF;
        EXPECT_EQ(decoded_rgba(out, info), want);
        EXPECT_EQ(info.depth, c.depth);
    }
    ExportDepth depth;
    EXPECT_EQ(export_depth(soft, 2, 1, 16, {}, depth),
              "depth 16 is not 0 (the original's), 24 or 32");
}

TEST(ElgLayerExport, TheHeaderKeepsAllButSizeAndDepth) {
    // The values 300 and 400 do not fit in one byte, so a copy that lost their high bytes would
    // show.
    const Bytes header = concat({form2_header(24, 9, 9, 300, 400), chunk(6, hex("00 01")), {0}});
    const Bytes rgba = hex("10 20 30 80  40 50 60 00");
    Bytes out;
    ASSERT_EQ(encode_elg_export(rgba, 2, 1, 32, header, 0, out), "");
    EXPECT_EQ(header_of(out),
              concat({form2_header(32, 2, 1, 300, 400), chunk(6, hex("00 01")), {0}}));
    // The same two pixels now stand one above the other, and out still holds the first export,
    // which must be replaced and not added to.
    ASSERT_EQ(encode_elg_export(rgba, 1, 2, 24, header, 0, out), "");
    EXPECT_EQ(header_of(out),
              concat({form2_header(24, 1, 2, 300, 400), chunk(6, hex("00 01")), {0}}));
    // No header: the short one.
    ASSERT_EQ(encode_elg_export(rgba, 2, 1, 32, {}, 0, out), "");
    EXPECT_EQ(header_of(out), short_header(32, 2, 1));
}

TEST(ElgLayerExport, LevelZeroIsTheDefaultLevel) {
    // The last kind has to be a 32-bit one: its pixels go to the encoder below as they are,
    // without rgba_of, and RGB would be a byte short for each pixel.
    const Bytes original = make_layer_file(3, std::end(layer_kinds)[-1]);
    ElgLayer layer;
    ASSERT_EQ(load(original, layer), "");
    Bytes zero, standard, fastest;
    // The first entry is spelled std::pair to give the list its element type; the plain braces
    // after it convert to that type.
    for (auto [level, out] : {std::pair{0, &zero}, {default_level, &standard}, {1, &fastest}}) {
        ASSERT_EQ(encode_elg_export(layer.pixels, layer.width, layer.height, 32, {}, level, *out),
                  "");
    }
    EXPECT_EQ(zero, standard);
    // This shows that the level reaches the encoder. If it were ignored, the equality above would
    // hold for no reason.
    EXPECT_NE(zero, fastest);
}

TEST(ElgLayerExport, RefusesWhatNoElgFileCanHoldOrKeep) {
    // One RGBA pixel, enough for the 1 x 1 cases. The oversized images get the same four bytes and
    // must still be refused for their size, so that check comes before the one on the buffer; 2 x
    // 1 needs 8 bytes and fails on the buffer.
    const Bytes pixel = hex("01 02 03 04");
    const struct {
        const char* what;
        std::uint32_t width, height;
        Bytes header;
        int level;
        std::string why;
    } cases[] = {
        {"too wide", 65536, 1, {}, 0, "ELG images have at most 65535 pixels a side, not 65536x1"},
        {"too high", 1, 70000, {}, 0, "ELG images have at most 65535 pixels a side, not 1x70000"},
        {"level 10", 1, 1, {}, 10, "compression level 10 is not 0 (the default) to 9"},
        {"level -1", 1, 1, {}, -1, "compression level -1 is not 0 (the default) to 9"},
        {"junk header", 1, 1, hex("01 02"), 0,
         "the image's elg-header parasite is not the header of an ELG file (detach it to export "
         "with a new header)"},
        {"header and payload", 1, 1, concat({short_header(32, 1, 1), pixel}), 0,
         "the image's elg-header parasite is not the header of an ELG file (detach it to export "
         "with a new header)"},
        {"cut chunk list", 1, 1, concat({form2_header(32, 1, 1), hex("05 09 00 00 00")}), 0,
         "the image's elg-header parasite is not the header of an ELG file (detach it to export "
         "with a new header)"},
        {"depth 16", 1, 1, form1_header(16, 1, 1), 0,
         "the image's elg-header parasite is not the header of an ELG file (detach it to export "
         "with a new header)"},
        {"too few pixels given", 2, 1, {}, 0, "buffer too small"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts with one byte in it, so that the check for an empty result proves that a refusal
        // clears the output.
        Bytes out{1};
        EXPECT_EQ(encode_elg_export(pixel, c.width, c.height, 32, c.header, c.level, out), c.why);
        // The depth is refused for the same size and header.
        ExportDepth depth;
        // export_depth takes no level, so the cases refused for their level have nothing to fail
        // on there.
        if (c.level == 0) {
            EXPECT_EQ(export_depth(pixel, c.width, c.height, 0, c.header, depth), c.why);
        }
        EXPECT_TRUE(out.empty());
    }
}

TEST(ElgLayerExport, TheDialogSaysWhatTheHeaderKeeps) {
    // Size and depth are left out of the text, since an export sets them anew. The first three
    // bytes are quoted when they spell ELG and shown in hex otherwise, and the zero that ends a
    // chunk list is not counted as a chunk.
    const struct {
        Bytes header;
        std::string text;
    } cases[] = {
        {{}, "none: a new short header"},
        {short_header(32, 5, 5), "short form, bytes 0-2 \"ELG\""},
        {concat({hex("00 FF 22 20 05 00 05 00")}), "short form, bytes 0-2 00 FF 22"},
        {form1_header(24, 5, 5, 5, 6), "form 1, bytes 0-2 \"ELG\", aux 5 and 6"},
        {concat({form2_header(24, 5, 5, 7, 8), {0}}),
         "form 2, bytes 0-2 \"ELG\", aux 7 and 8, no chunks"},
        {concat({form2_header(24, 5, 5, 7, 8), chunk(1, {}), {0}}),
         "form 2, bytes 0-2 \"ELG\", aux 7 and 8, 1 chunk"},
        {concat({form2_header(24, 5, 5), chunk(1, {}), chunk(2, {3}), {0}}),
         "form 2, bytes 0-2 \"ELG\", aux 0 and 0, 2 chunks"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(describe_header(c.header), c.text);
}

}  // namespace
