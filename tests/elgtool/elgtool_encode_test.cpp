// elgtool encode run as a real executable: round trips through every format that decode writes,
// the header that --like keeps, the options, and failures, statuses and files left behind.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "elg/elg.h"
#include "support/elg_files.hpp"
#include "support/files.hpp"
#include "support/hostile_pngs.hpp"
#include "support/make_bmp.hpp"
#include "support/make_png.hpp"

namespace {

// Both paths come from macros, so they are fixed when this test is compiled.
const std::string elgtool = ELGTOOL_EXE;
const fs::path examples = EXAMPLES_DIR;

// Takes args by value so that it can put the program name in front: run_program is handed the
// whole argument vector, argv[0] included. With dir passed on, the tests can name their files
// relative to it.
RunResult run(const fs::path& dir, std::vector<std::string> args) {
    args.insert(args.begin(), "elgtool");
    return run_program(elgtool, args, dir);
}

// An ELG file's pixels through the library: RGBA, top-down.
struct Decoded {
    elg_info info{};
    Bytes rgba;
};

// Uses EXPECT and not ASSERT, because ASSERT returns without a value and cannot stand in a
// function that returns one. After a failure the function therefore runs on and still returns d,
// with the failure recorded against the calling test.
Decoded decode(const Bytes& file) {
    Decoded d;
    EXPECT_EQ(elg_read_info(file.data(), file.size(), &d.info), ELG_OK);
    const elg_decode_options options{ELG_RGBA, 0, 0};
    // Four bytes a pixel with no padding between rows, which is the layout sprite_rgba builds, so
    // the tests can compare the two buffers directly.
    const std::size_t stride = std::size_t(d.info.width) * 4;
    d.rgba.resize(stride * d.info.height);
    // The scratch size depends on the info, the options and the stride, so this has to follow
    // elg_read_info.
    Bytes work(elg_work_size(&d.info, &options, stride));
    EXPECT_EQ(elg_decode(file.data(), file.size(), &options, d.rgba.data(), d.rgba.size(), stride,
                         work.data(), work.size(), nullptr),
              ELG_OK);
    return d;
}

// A sprite: soft alpha edges, colour kept under fully transparent pixels, flat runs.
Bytes sprite_rgba(std::uint32_t width, std::uint32_t height) {
    // Rows go in from the top, four bytes a pixel in the order R, G, B, A. The result is width *
    // height * 4 bytes and is the same on every call, so a test can call again with the same size
    // to get the expected pixels.
    Bytes rgba;
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            // Distance to the nearest border, 0 on the border itself. The subtractions cannot
            // wrap, since x < width and y < height.
            const std::uint32_t edge = std::min({x, y, width - 1 - x, height - 1 - y});
            // The left half is one flat value; the right half climbs by 9 a pixel and wraps at
            // 256. With width 37 the flat part is x 0 to 17, x = 18 gives 162 and x = 29 gives
            // 261, stored as 5.
            rgba.push_back(std::uint8_t(x < width / 2 ? 200 : x * 9));
            rgba.push_back(std::uint8_t(y * 13));
            rgba.push_back(std::uint8_t((x ^ y) * 5));
            // Alpha rises from the border inwards as 0, 70, 140, 210, then 255. A 5 x 3 sprite
            // never gets further in than 1, so its alphas are only 0 and 70 and it has no opaque
            // pixel.
            rgba.push_back(std::uint8_t(edge >= 4 ? 255 : edge * 70));
        }
    }
    return rgba;
}

Bytes rgba_png(std::uint32_t width, std::uint32_t height, const Bytes& rgba) {
    // make_png takes samples as 16-bit numbers, so the bytes are widened one for one and keep
    // their values.
    return make_png({}, width, height, std::vector<std::uint16_t>(rgba.begin(), rgba.end()));
}

// Overwrites exactly three bytes of its own copy, so file must hold at least three and the
// caller's bytes stay as they were.
Bytes with_start(Bytes file, const char* start) {
    std::copy_n(start, 3, file.begin());
    return file;
}

// A BMP whose header says 70000 pixels a row, and no pixels.
Bytes huge_bmp() {
    // Starts from a well-formed 1 x 1 file, so that the width is the only thing wrong with it.
    Bytes file = make_bmp({40, 24}, 1, 1, Bytes(4, 0));
    // The width is a little-endian 32-bit number at offset 18, after the 14-byte file header and
    // the 4-byte header size: 0x70 + 0x11 * 256 + 0x01 * 65536 = 112 + 4352 + 65536. Byte 21 is
    // left at 0 from the width of 1.
    file[18] = 0x70;
    file[19] = 0x11;
    file[20] = 0x01;  // 70000
    return file;
}

Bytes with_rle(Bytes bmp) {
    // The compression field is at offset 30, 16 bytes into the info header. Only the header
    // changes: the pixel bytes stay uncompressed, so the file serves to test a refusal and not RLE
    // decoding.
    bmp[30] = 1;  // BI_RLE8
    return bmp;
}

// Looks for .tmp anywhere in a name, not just at its end, and in subfolders too, so a temporary
// name with something after the .tmp is also found.
bool no_temporary_files(const fs::path& dir) {
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.path().filename().string().find(".tmp") != std::string::npos) return false;
    return true;
}

// Gives every test a temporary folder of its own, removed afterwards with all that the tool wrote
// there, so outputs of one test cannot be taken for existing files in another.
class Encode : public testing::Test {
protected:
    void SetUp() override { dir = make_temp_dir(); }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

// decode -> encode -> decode gives the same pixels, from every format decode writes, at the
// fastest, default and smallest levels, and the depth follows the alpha.
TEST_F(Encode, RoundTripsThroughEveryFormatAtEveryLevel) {
    // Both samples go through three formats and three levels, 18 encodes in all, and the pixels
    // are always compared with the first decode of the sample, not with the previous round.
    for (const char* sample : {"badge", "stripes"}) {
        const Bytes original = read_file(examples / (std::string(sample) + ".elg"));
        const Decoded want = decode(original);
        write_file(dir / "original.elg", original);
        for (const char* format : {"png", "bmp", "bmp5"}) {
            SCOPED_TRACE(std::string(sample) + " " + format);
            // The format name is not the extension: bmp and bmp5 both end up in image.bmp. The
            // second replaces the first, which is why decode is run with -f.
            const std::string image = std::string("image.") + (format[0] == 'p' ? "png" : "bmp");
            ASSERT_EQ(run(dir, {"decode", "-q", "-f", "--to", format, "original.elg", "-o", image})
                          .status,
                      0);
            for (const char* level : {"1", "9", ""}) {
                // No earlier again.elg: an ELG file that -f replaces would give its own depth.
                fs::remove(dir / "again.elg");
                std::vector<std::string> args = {"encode", "-q", "-f", image, "-o", "again.elg"};
                // The empty string stands for giving no --level at all.
                if (*level) args.insert(args.end(), {"--level", level});
                const RunResult r = run(dir, args);
                ASSERT_EQ(r.status, 0) << r.err;
                EXPECT_EQ(r.err, "");
                const Decoded got = decode(read_file(dir / "again.elg"));
                EXPECT_EQ(got.info.depth, want.info.depth);
                EXPECT_EQ(got.info.width, want.info.width);
                EXPECT_EQ(got.rgba, want.rgba);
            }
        }
    }
}

TEST_F(Encode, KeepsColourUnderTransparentPixelsAndSaysWhenAlphaIsDropped) {
    // The border pixels have alpha 0 but non-zero colour, so the comparison of whole buffers below
    // fails if the encoder clears the colour of invisible pixels.
    const Bytes rgba = sprite_rgba(37, 23);
    write_file(dir / "sprite.png", rgba_png(37, 23, rgba));
    RunResult r = run(dir, {"encode", "sprite.png"});
    ASSERT_EQ(r.status, 0) << r.err;
    Decoded got = decode(read_file(dir / "sprite.elg"));
    EXPECT_EQ(got.info.depth, 32u);
    EXPECT_EQ(got.rgba, rgba);

    // sprite.elg is there from the first run, so without -f this one would be skipped. The
    // explicit --depth 24 also has to win over the 32 bits of the file being replaced.
    r = run(dir, {"encode", "-f", "--depth", "24", "sprite.png"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("sprite.png: warning: alpha dropped: --depth 24 keeps colour only\n"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("1 converted, 0 skipped, 0 failed, 1 with warnings"), std::string::npos);
    got = decode(read_file(dir / "sprite.elg"));
    EXPECT_EQ(got.info.depth, 24u);
    // The expected result of a 24-bit file: the same colours, with each alpha byte (offsets 3, 7,
    // 11 and so on) at 255, since decoding to RGBA fills in full alpha.
    Bytes opaque = rgba;
    for (std::size_t i = 3; i < opaque.size(); i += 4)
        opaque[i] = 0xFF;
    EXPECT_EQ(got.rgba, opaque);

    // An opaque image is 24-bit unless asked.
    write_file(dir / "opaque.png", rgba_png(37, 23, opaque));
    // A new name, so there is no earlier opaque.elg whose depth could be taken over. The next run
    // does replace a 24-bit file and shows that --depth=32 overrides it.
    ASSERT_EQ(run(dir, {"encode", "-q", "opaque.png"}).status, 0);
    EXPECT_EQ(decode(read_file(dir / "opaque.elg")).info.depth, 24u);
    ASSERT_EQ(run(dir, {"encode", "-q", "-f", "--depth=32", "opaque.png"}).status, 0);
    EXPECT_EQ(decode(read_file(dir / "opaque.elg")).info.depth, 32u);

    // A 32-bit BI_RGB file whose fourth bytes are all 0 is the usual opaque one, and said so.
    Bytes clear = rgba;
    for (std::size_t i = 3; i < clear.size(); i += 4)
        clear[i] = 0;
    // Header size 40, 32 bits and compression 0. The alpha bytes alone are cleared, so the colours
    // must still match those of opaque.
    write_file(dir / "clear.bmp", make_bmp({40, 32, 0, bgra_masks}, 37, 23, clear));
    r = run(dir, {"encode", "clear.bmp"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("clear.bmp: warning: every alpha byte of this 32-bit BMP is 0: read as "
                         "opaque\n"),
              std::string::npos)
        << r.err;
    got = decode(read_file(dir / "clear.elg"));
    EXPECT_EQ(got.info.depth, 24u);
    EXPECT_EQ(got.rgba, opaque);
}

// The header options, and --like: its form, bytes 0-2, aux fields and chunks byte for byte.
// A PNG's transparency is never lost without a word: a palette's tRNS before PLTE, or longer
// than the palette, makes a 32-bit file with its alpha; one that cannot apply is said.
TEST_F(Encode, APngsTransparencyIsKeptOrSaidToBePassedOver) {
    for (const hostile_png::Case& c : hostile_png::cases()) {
        const std::string name = c.name;
        // Picks three files out of the shared set by name. If one were renamed there, the count of
        // 3 converted below would fail rather than the case being dropped unnoticed.
        if (name == "palette_trns_before_plte" || name == "palette_trns_longer_than_plte" ||
            name == "rgb_trns_too_short")
            write_file(dir / (name + ".png"), c.file);
    }
    const RunResult r = run(dir, {"encode", "-j", "1", "."});
    EXPECT_EQ(r.status, 0) << r.err;
    // An RGB colour key is three 16-bit samples, hence 6 bytes. Passing over the short one is a
    // warning and not a failure, so the status stays 0.
    EXPECT_NE(r.err.find("rgb_trns_too_short.png: warning: tRNS chunk of 2 bytes passed over: the "
                         "colour key of an RGB image has 6\n"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("3 converted, 0 skipped, 0 failed, 1 with warnings"), std::string::npos)
        << r.err;
    for (const char* name : {"palette_trns_before_plte", "palette_trns_longer_than_plte"}) {
        const Decoded got = decode(read_file(dir / (std::string(name) + ".elg")));
        EXPECT_EQ(got.info.depth, 32u) << name;
        // Four pixels, red, green, blue and white, with alphas 0x0A, 0x14, 0x1E and 0x28, that is
        // 10, 20, 30 and 40. Had the tRNS been ignored, the alphas would be FF.
        EXPECT_EQ(to_hex(got.rgba), "FF 00 00 0A 00 FF 00 14 00 00 FF 1E FF FF FF 28") << name;
    }
    EXPECT_EQ(decode(read_file(dir / "rgb_trns_too_short.elg")).info.depth, 24u);
}

TEST_F(Encode, HeaderOptionsAndLike) {
    write_file(dir / "in.png", rgba_png(96, 48, sprite_rgba(96, 48)));
    // The options are written both as two arguments and with an equals sign. 300 does not fit in
    // one byte and 65535 is the largest value accepted, so a field cut to 8 bits would show. The
    // last case sets aux2 alone and expects aux1 to be 0.
    struct Case {
        std::vector<std::string> options;
        std::uint32_t form, aux1, aux2;
    } cases[] = {{{}, 0, 0, 0},
                 {{"--form", "short"}, 0, 0, 0},
                 {{"--form", "1", "--aux1", "300", "--aux2=65535"}, 1, 300, 65535},
                 {{"--form=2", "--aux2", "7"}, 2, 0, 7}};
    for (const Case& c : cases) {
        std::vector<std::string> args = {"encode", "-q", "-f", "in.png"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        ASSERT_EQ(run(dir, args).status, 0);
        const Bytes file = read_file(dir / "in.elg");
        const Decoded got = decode(file);
        EXPECT_EQ(Bytes(file.begin(), file.begin() + 3), (Bytes{'E', 'L', 'G'}));
        EXPECT_EQ(got.info.form, c.form);
        EXPECT_EQ(got.info.aux1, c.aux1);
        EXPECT_EQ(got.info.aux2, c.aux2);
    }

    // A header of each form with bytes 0-2 of its own; the form 2 one has a chunk.
    ASSERT_EQ(run(dir, {"encode", "-q", "-f", "in.png", "--form", "1", "--aux1", "7", "--aux2", "9",
                        "-o", "form1.elg"})
                  .status,
              0);
    // The starts differ from the ELG that encode writes by default, so finding them again in the
    // output proves that they were copied from the --like file.
    const Bytes likes[] = {with_start(read_file(examples / "badge.elg"), "abc"),
                           with_start(read_file(dir / "form1.elg"), "xyz"),
                           with_start(read_file(examples / "stripes.elg"), "QRS")};
    for (const Bytes& like : likes) {
        write_file(dir / "like.elg", like);
        ASSERT_EQ(run(dir, {"decode", "-q", "-f", "like.elg", "-o", "edited.png"}).status, 0);
        // like.elg is both the header source and the output, so the tool has to have its header
        // before replacing it. The original bytes stay in like for the comparison.
        const RunResult r = run(
            dir, {"encode", "-q", "--like", "like.elg", "edited.png", "-o", "like.elg", "--force"});
        ASSERT_EQ(r.status, 0) << r.err;
        const Bytes again = read_file(dir / "like.elg");
        const Decoded before = decode(like), after = decode(again);
        // The same size: every byte before the payload is the same.
        EXPECT_EQ(Bytes(again.begin(), again.begin() + long(after.info.payload_offset)),
                  Bytes(like.begin(), like.begin() + long(before.info.payload_offset)));
        EXPECT_EQ(after.rgba, before.rgba);
    }

    // Another size, from a --like file that is a header to copy: the new width and height, the
    // rest of the header kept, the depth too (--depth 32 keeps the alpha of a 24-bit one's).
    write_file(dir / "small.png", rgba_png(5, 3, sprite_rgba(5, 3)));
    // like.elg is now the output of the last round, whose header was just shown to equal that of
    // likes[2]; that is why likes[2] gives the expected values below.
    ASSERT_EQ(run(dir, {"encode", "-q", "--depth", "32", "--like", "like.elg", "small.png"}).status,
              0);
    const Decoded small = decode(read_file(dir / "small.elg"));
    const Decoded like = decode(likes[2]);
    EXPECT_EQ(small.info.width, 5u);
    EXPECT_EQ(small.info.height, 3u);
    EXPECT_EQ(small.info.form, like.info.form);
    EXPECT_EQ(small.info.chunk_count, like.info.chunk_count);
    EXPECT_EQ(small.info.aux1, like.info.aux1);
    EXPECT_EQ(small.info.aux2, like.info.aux2);
    EXPECT_EQ(small.rgba, sprite_rgba(5, 3));
}

TEST_F(Encode, FoldersAreWalkedForPngAndBmpAndExistingOutputsSkipped) {
    // The space in the folder name and the mixed case of .BMP and .Png are deliberate: extensions
    // have to match in either case, and the output keeps the stem, so B.BMP becomes B.elg.
    fs::create_directories(dir / "art" / "sub dir");
    const Bytes rgba = sprite_rgba(5, 3);
    write_file(dir / "art" / "a.png", rgba_png(5, 3, rgba));
    // Compression 3 with a 124-byte header states an alpha mask, so this BMP keeps its alpha where
    // a plain 32-bit one could be ambiguous.
    write_file(dir / "art" / "sub dir" / "B.BMP", make_bmp({124, 32, 3, bgra_masks}, 5, 3, rgba));
    write_file(dir / "art" / "c.Png", rgba_png(5, 3, rgba));
    write_file(dir / "art" / "notes.txt", {'h', 'i'});
    RunResult r = run(dir, {"encode", "art"});
    EXPECT_EQ(r.status, 0) << r.err;
    // notes.txt appears in none of the counts: a file of another type met in a folder is neither
    // skipped nor failed.
    EXPECT_NE(r.err.find("elgtool: 3 converted, 0 skipped, 0 failed"), std::string::npos) << r.err;
    for (const char* out : {"art/a.elg", "art/sub dir/B.elg", "art/c.elg"})
        EXPECT_EQ(decode(read_file(dir / out)).rgba, rgba) << out;
    EXPECT_FALSE(fs::exists(dir / "art" / "notes.elg"));

    r = run(dir, {"encode", "art", "-o", "out/"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The tree below art is repeated under out, without art itself, and the missing folders are
    // made on the way.
    EXPECT_TRUE(fs::exists(dir / "out" / "sub dir" / "B.elg"));

    // The outputs of the first run are still beside their inputs, so all three are skipped, and
    // that alone leaves the status at 0.
    r = run(dir, {"encode", "art"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err.find("art/a.elg"), std::string::npos) << r.err;  // listed with -v only
    EXPECT_NE(r.err.find("0 converted, 3 skipped (outputs exist), 0 failed"), std::string::npos)
        << r.err;
    r = run(dir, {"encode", "--verbose", "art"});
    EXPECT_NE(r.err.find("art/a.elg: exists, skipped (--force replaces it)"), std::string::npos);
}

TEST_F(Encode, StandardInputAndOutput) {
    const Bytes rgba = sprite_rgba(9, 4);
    write_file(dir / "in.png", rgba_png(9, 4, rgba));
    // Goes past run to feed a file to standard input, so the program name has to be given here.
    // With - as input and no -o, the ELG file comes out on standard output.
    const RunResult piped =
        run_program_with_input(elgtool, {"elgtool", "encode", "-q", "-"}, dir, dir / "in.png");
    ASSERT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(decode(Bytes(piped.out.begin(), piped.out.end())).rgba, rgba);
    const RunResult named = run(dir, {"encode", "-q", "--stdout", "in.png"});
    ASSERT_EQ(named.status, 0) << named.err;
    EXPECT_EQ(named.out, piped.out);
    EXPECT_FALSE(fs::exists(dir / "in.elg"));
}

// Files that cannot be read: one line each, nothing written, the others converted, status 1.
TEST_F(Encode, EachBrokenFileIsOneLineAndNoOutput) {
    const Bytes png = rgba_png(5, 3, sprite_rgba(5, 3));
    write_file(dir / "good.png", png);
    write_file(dir / "text.png", {'h', 'e', 'l', 'l', 'o'});
    // The closing IEND chunk takes 12 bytes, so dropping 20 also cuts 8 bytes off the chunk before
    // it.
    write_file(dir / "cut.png", Bytes(png.begin(), png.end() - 20));
    write_file(dir / "rle.bmp", with_rle(make_bmp({40, 8}, 4, 1, Bytes(4, 0), {{1, 2, 3}})));
    write_file(dir / "big.bmp", huge_bmp());
    // The good file comes first and a missing one last: 6 inputs, of which 1 converts and 5 fail.
    const RunResult r =
        run(dir, {"encode", "good.png", "text.png", "cut.png", "rle.bmp", "big.bmp", "gone.png"});
    EXPECT_EQ(r.status, 1);
    for (const char* line : {"text.png: not a PNG or BMP file\n", "cut.png: truncated PNG file\n",
                             "rle.bmp: unsupported BMP compression 1\n",
                             "big.bmp: image too large (70000 x 1, at most 65535 pixels a side)\n",
                             "1 converted, 0 skipped, 5 failed"})
        EXPECT_NE(r.err.find(line), std::string::npos) << line << "\n" << r.err;
    // Only the name is checked here, not the wording that follows it.
    EXPECT_NE(r.err.find("gone.png"), std::string::npos);
    EXPECT_TRUE(fs::exists(dir / "good.elg"));
    for (const char* out : {"text.elg", "cut.elg", "rle.elg", "big.elg"})
        EXPECT_FALSE(fs::exists(dir / out)) << out;
    EXPECT_TRUE(no_temporary_files(dir));
}

TEST_F(Encode, ImagesAboveThePixelLimitFailTheirFileOnly) {
    write_file(dir / "big.png", rgba_png(20, 20, sprite_rgba(20, 20)));
    // 20 x 20 is 400 pixels, over the limit of 100. In the later run 0 means no limit, not a limit
    // of nothing.
    const RunResult refused = run(dir, {"encode", "--max-pixels", "100", "big.png"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("big.png: image too large (20 x 20, more than 100 pixels; "
                               "--max-pixels raises the limit)"),
              std::string::npos)
        << refused.err;
    EXPECT_FALSE(fs::exists(dir / "big.elg"));
    EXPECT_EQ(run(dir, {"encode", "--max-pixels", "0", "big.png"}).status, 0);
    EXPECT_TRUE(fs::exists(dir / "big.elg"));
}

// Usage errors: one line saying what is wrong, then where the help is; status 2; nothing
// written.
TEST_F(Encode, UsageErrorsConvertNothing) {
    write_file(dir / "a.png", rgba_png(5, 3, sprite_rgba(5, 3)));
    write_file(dir / "b.png", rgba_png(5, 3, sprite_rgba(5, 3)));
    // Two bytes are too few for a header, yet the case that adds --form 1 expects the complaint
    // about the options, so conflicting options are reported before the --like file is.
    write_file(dir / "not.elg", {'E', 'L'});
    const struct {
        std::vector<std::string> args;
        std::string line;
    } cases[] = {
        {{}, "no input given"},
        {{"--bogus", "a.png"}, "unknown option --bogus"},
        {{"--depth", "16", "a.png"}, "--depth wants 24 or 32, not '16'"},
        {{"--level", "0", "a.png"}, "--level wants a number from 1 to 9, not '0'"},
        {{"--level=10", "a.png"}, "--level wants a number from 1 to 9, not '10'"},
        {{"--form", "3", "a.png"}, "--form wants short, 1 or 2, not '3'"},
        {{"--form", "1", "--aux1", "65536", "a.png"},
         "--aux1 wants a number from 0 to 65535, not '65536'"},
        {{"--aux1", "5", "a.png"}, "--aux1 and --aux2 need --form 1 or 2"},
        {{"--depth"}, "option --depth needs a value"},
        {{"--like", "not.elg", "--form", "1", "a.png"},
         "--like keeps the header form and aux fields of its file: leave out --form, --aux1 "
         "and --aux2"},
        {{"--like-missing=later", "a.png"}, "--like-missing wants plain or fail, not 'later'"},
        {{"--like-missing=plain", "a.png"},
         "--like-missing needs --like DIR, a folder of originals"},
        {{"--like=", "a.png"}, "--like needs an ELG file or a folder of them"},
        {{"--like", "gone.elg", "a.png"},
         "--like gone.elg: could not open (No such file or directory)"},
        {{"--like", "not.elg", "a.png"}, "--like not.elg: truncated header"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"encode"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult r = run(dir, args);
        EXPECT_EQ(r.status, 2) << c.line;
        // Compares the whole of standard error, so an extra line, such as a second complaint or a
        // summary, fails the case.
        EXPECT_EQ(r.err, "elgtool: " + c.line + "\nTry 'elgtool encode --help'.\n");
        EXPECT_FALSE(fs::exists(dir / "a.elg"));
        EXPECT_FALSE(fs::exists(dir / "out"));
    }
    const RunResult help = run(dir, {"encode", "-h"});
    EXPECT_EQ(help.status, 0);
    // rfind with position 0 can match only at the very start, so this checks that the help begins
    // with the usage line. It is read from standard output, unlike the errors above.
    EXPECT_EQ(help.out.rfind("usage: elgtool encode [options] INPUT...", 0), 0u);
}

}  // namespace
