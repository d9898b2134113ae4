// The coder through ImageMagick's own commands, with the build's coder folder before the
// system's on MAGICK_CODER_MODULE_PATH: reads against the reference decoders, ping, writes that
// keep the header, damaged streams, hostile files, other formats, montage.
#include <algorithm>

#include "imaging_checks.hpp"
#include "support/hostile_cases.hpp"

namespace {

const std::string coders = std::string(ELG_MAGICK_CODERS) + ":" + ELG_MAGICK_SYSTEM_CODERS;

// An ImageMagick command run in `dir` with the coder on its path (or, `with_coder` false, the
// system's coders alone), its memory bounded.
RunResult magick(const char* program, std::vector<std::string> args, const fs::path& dir,
                 bool with_coder = true) {
    // run_program takes the whole argument vector, so the program's name goes first, before any
    // limits that with_limits has put in front.
    args.insert(args.begin(), program);
    return run_program(std::string(ELG_MAGICK_BIN) + "/" + program, args, dir, [&] {
        setenv("MAGICK_CODER_MODULE_PATH", with_coder ? coders.c_str() : ELG_MAGICK_SYSTEM_CODERS,
               1);
        setenv("MAGICK_THREAD_LIMIT", "2", 1);
        // 4 GiB of address space. The shift is done in 64 bits because 4 x 2^30 does not fit an
        // int.
        prepare_child(std::uint64_t{4} << 30);
    });
}

// The limits ImageMagick is held to here, whatever the system's policy.xml says (it may only
// lower them): Debian's.
const std::vector<std::string> limits = {"-limit", "width", "16KP", "-limit", "height", "16KP"};

std::vector<std::string> concat_args(std::vector<std::string> a,
                                     const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The limits go in front because ImageMagick works through its arguments from left to right: given
// after the file name, they would come too late for the read.
std::vector<std::string> with_limits(std::vector<std::string> args) {
    args.insert(args.begin(), limits.begin(), limits.end());
    return args;
}

// The pixels of an ELG file as libelg decodes it, RGBA top-down; a 24-bit image opaque.
Bytes decoded(const Bytes& file) {
    // A file whose header cannot be read gives no bytes, which same_bytes then reports as a
    // difference in size.
    elg_info info{};
    if (elg_read_info(file.data(), file.size(), &info) != ELG_OK) return {};
    Bytes pixels(std::size_t(info.width) * info.height * 4);
    Bytes work(elg_work_size(&info, nullptr, info.width * 4));
    const elg_decode_options options{ELG_RGBA, 0, 0};
    elg_decode(file.data(), file.size(), &options, pixels.data(), pixels.size(), info.width * 4,
               work.data(), work.size(), nullptr);
    // Alpha is every fourth byte, from index 3. It is set to 0xFF so that a 24-bit image compares
    // equal to the RGBA that the reference and ImageMagick give for an opaque one.
    if (info.depth == 24)
        for (std::size_t i = 3; i < pixels.size(); i += 4)
            pixels[i] = 0xFF;
    return pixels;
}

// Copies whole rows from the last to the first. Testing y before lowering it lets the unsigned
// counter stop after row 0: a height of 2 takes rows 1 and 0, and a height of 0 takes none.
Bytes flipped(const Bytes& rgba, std::uint32_t width, std::uint32_t height) {
    Bytes out;
    for (std::uint32_t y = height; y-- > 0;) {
        const auto row = rgba.begin() + long(std::size_t(y) * width * 4);
        out.insert(out.end(), row, row + long(width) * 4);
    }
    return out;
}

// Each sample is named after its index in `files`, so that sK.rgba, which mogrify writes beside
// sK.elg, can be matched with the reference pixels of files[K]. The seeds are fixed, so a failing
// index names the same file on the next run.
TEST(MagickCoder, ReadsEveryFormAndDepthAsTheReferenceDecodes) {
    const fs::path dir = make_temp_dir();
    std::vector<Bytes> files;
    int i = 0;
    for (const SampleKind& kind : sample_kinds()) {
        files.push_back(make_sample(100 + i, kind));
        write_file(dir / ("s" + std::to_string(i++) + ".elg"), files.back());
    }
    // mogrify converts them all in one run; convert reads one named .bin through its prefix.
    const RunResult r = magick("mogrify", {"-format", "rgba", "-depth", "8", "*.elg"}, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    for (std::size_t k = 0; k < files.size(); ++k) {
        SCOPED_TRACE("s" + std::to_string(k));
        EXPECT_TRUE(same_bytes(read_file(dir / ("s" + std::to_string(k) + ".rgba")),
                               reference_rgba(files[k])));
    }
    // files[5] is a short-header, 32-bit image of 6 x 56. The extension .bin says nothing of the
    // format, so the read rests on the elg: prefix.
    write_file(dir / "sprite.bin", files[5]);
    const RunResult bin =
        magick("convert", {"elg:sprite.bin", "-depth", "8", "RGBA:bin.rgba"}, dir);
    ASSERT_EQ(bin.status, 0) << bin.err;
    EXPECT_TRUE(same_bytes(read_file(dir / "bin.rgba"), reference_rgba(files[5])));
    fs::remove_all(dir);
}

TEST(MagickCoder, PingTellsTheHeaderWithoutDecoding) {
    const fs::path dir = make_temp_dir();
    // Format name, width, height, whether there is alpha, and the property in which the coder
    // keeps the original header as hexadecimal.
    const std::string format = "%m %w %h %A %[elg:header]\n";
    // The first two files carry a single payload byte and the third stops after its chunk list, so
    // the answers have to come from the headers.
    const Bytes cases[] = {
        concat({short_header(24, 5, 4), {0x5F}}),
        concat({form1_header(32, 7, 1, 1, 2), {0x40}}),
        concat({form2_header(32, 3, 2, 9, 10), chunk(7, {1, 2, 3}), {0}}),
    };
    for (const Bytes& file : cases) {
        elg_info info{};
        elg_read_info(file.data(), file.size(), &info);
        write_file(dir / "in.elg", file);
        const RunResult ping = magick("identify", {"-ping", "-format", format, "in.elg"}, dir);
        EXPECT_EQ(ping.status, 0) << ping.err;
        // For the first case this is "ELG 5 4 False " and the header's digits. header_hex runs up
        // to the payload, so the third case's chunk is part of what the property must hold.
        EXPECT_EQ(ping.out,
                  "ELG " + std::to_string(info.width) + " " + std::to_string(info.height) +
                      (info.depth == 32 ? " True " : " False ") + header_hex(file) + "\n");
    }
    // A header that claims 65535 x 65535 pixels over a few bytes: ping tells its size; a read
    // is refused by ImageMagick's limits before anything is allocated for the pixels.
    write_file(dir / "huge.elg", concat({short_header(32, 65535, 65535), hex("7F FF 01 02 03")}));
    // The size is over the width and height limits given here, and the ping must still succeed:
    // the limits bind only a read of the pixels.
    const RunResult ping =
        magick("identify", with_limits({"-ping", "-format", "%w %h\n", "huge.elg"}), dir);
    EXPECT_EQ(ping.status, 0) << ping.err;
    EXPECT_EQ(ping.out, "65535 65535\n");
    const RunResult read = magick("identify", with_limits({"huge.elg"}), dir);
    EXPECT_EQ(read.status, 1);
    // The message tells a refusal by the limits from a failed allocation: at 4 bytes a pixel the
    // image would take about 17 GB, far over the child's address space, and could also end in an
    // error.
    EXPECT_NE(read.err.find("limit"), std::string::npos) << read.err;
    fs::remove_all(dir);
}

// `-quality`'s tens choose the level, as for ImageMagick's PNG coder: the file is the one the
// library writes at that level from the same pixels.
TEST(MagickCoder, QualityChoosesTheLevel) {
    const fs::path dir = make_temp_dir();
    // The "!" forces exactly 160 x 120 whatever the picture's proportions, the size that the
    // encoder calls below assume. Without alpha, the coder is expected to write 24 bits.
    ASSERT_EQ(
        magick("convert",
               {"logo:", "-resize", "160x120!", "-alpha", "off", "-depth", "8", "src.png"}, dir)
            .status,
        0);
    // The library's encoder gets its pixels from the same PNG that the coder converts, so any
    // difference between the two files comes from the encoding.
    ASSERT_EQ(magick("convert", {"src.png", "-depth", "8", "RGBA:src.rgba"}, dir).status, 0);
    const Bytes rgba = read_file(dir / "src.rgba");
    // The level is the quality divided by ten, held to 1 to 9: 35 gives 3, 5 would give 0 and is
    // raised to 1, and 100 would give 10 and is lowered to 9. Level 0 is what a command without
    // -quality gets.
    const struct {
        std::vector<std::string> quality;
        int level;
    } cases[] = {{{}, 0},
                 {{"-quality", "5"}, 1},
                 {{"-quality", "35"}, 3},
                 {{"-quality", "90"}, 9},
                 {{"-quality", "100"}, 9}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        std::vector<std::string> args = {"src.png"};
        args.insert(args.end(), c.quality.begin(), c.quality.end());
        args.push_back("out.elg");
        ASSERT_EQ(magick("convert", args, dir).status, 0);
        // Fields not set here stay zero, among them the header form and aux fields: the PNG brings
        // no ELG header, so the coder has none to keep.
        elg_encode_options options{};
        options.layout = ELG_RGBA;
        options.depth = 24;
        options.level = c.level;
        Bytes want(elg_encode_bound(160, 120, &options));
        Bytes work(elg_encode_work_size(160, 120, &options));
        std::size_t size = 0;
        ASSERT_EQ(elg_encode(rgba.data(), rgba.size(), 160, 120, 160 * 4, &options, work.data(),
                             work.size(), want.data(), want.size(), &size),
                  ELG_OK);
        // The buffer was made for the largest possible output; only the bytes written may be
        // compared.
        want.resize(size);
        EXPECT_EQ(read_file(dir / "out.elg"), want);
    }
    fs::remove_all(dir);
}

// A policy.xml on ImageMagick's configure path that forbids the coder, or holds images to a
// smaller size, is obeyed.
TEST(MagickCoder, HonoursThePolicy) {
    const fs::path dir = make_temp_dir();
    // The image is 40 pixels wide, over the 32 that the second policy allows.
    write_file(dir / "in.elg", concat({short_header(24, 40, 30), hex("7F FF 01 02 03")}));
    const struct {
        const char* policy;
        const char* says;
    } cases[] = {
        {R"(<policy domain="coder" rights="none" pattern="ELG" />)",
         "not allowed by the security policy `ELG'"},
        {R"(<policy domain="resource" name="width" value="32" />)", "limit"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.policy);
        fs::create_directories(dir / "config");
        // The stream is a temporary, closed at the end of this statement, so the policy is
        // complete on disk before the command starts. Opening it truncates the file of the case
        // before.
        std::ofstream(dir / "config/policy.xml")
            << "<policymap>\n  " << c.policy << "\n</policymap>\n";
        // Calls run_program directly because magick() has no way to add MAGICK_CONFIGURE_PATH; the
        // coder path and the memory bound are set as it sets them.
        const RunResult r = run_program(
            std::string(ELG_MAGICK_BIN) + "/convert", {"convert", "in.elg", "out.png"}, dir, [&] {
                setenv("MAGICK_CODER_MODULE_PATH", coders.c_str(), 1);
                setenv("MAGICK_CONFIGURE_PATH", (dir / "config").c_str(), 1);
                prepare_child(std::uint64_t{4} << 30);
            });
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(dir / "out.png"));
    }
    fs::remove_all(dir);
}

TEST(MagickCoder, WritesKeepTheOriginalsHeaderWithTheNewSize) {
    const fs::path dir = make_temp_dir();
    int i = 0;
    for (const SampleKind& kind : sample_kinds()) {
        // The crop below reaches 7 columns and 5 rows into the image, so smaller samples are
        // passed over: the kind at index 16 is 53 x 9 and stays, the one at index 4 is 59 x 3 and
        // does not.
        if (kind.mix != Mix::every_form || kind.width < 8 || kind.height < 8) continue;
        SCOPED_TRACE("form " + std::to_string(kind.form) + ", depth " + std::to_string(kind.depth));
        const Bytes file = make_sample(200 + i++, kind);
        write_file(dir / "in.elg", file);
        const RunResult flip = magick("convert", {"in.elg", "-flip", "flip.elg"}, dir);
        ASSERT_EQ(flip.status, 0) << flip.err;
        const Bytes out = read_file(dir / "flip.elg");
        // A flip changes no size, so the header must come back byte for byte, chunks included.
        EXPECT_EQ(header_hex(out), header_hex(file));
        // The pixels are compared rather than the payloads, since the coder encodes the flipped
        // image anew and need not choose the codes that the generated stream had.
        EXPECT_TRUE(
            same_bytes(decoded(out), flipped(reference_rgba(file), kind.width, kind.height)));

        // +repage drops the offset and canvas that -crop leaves on the image, so the new file's
        // size is plainly 5 x 4.
        const RunResult crop =
            magick("convert",
                   {"in.elg", "-crop", "5x4+2+1", "+repage", "-quality", "95", "crop.elg"}, dir);
        ASSERT_EQ(crop.status, 0) << crop.err;
        const Bytes cropped = read_file(dir / "crop.elg");
        elg_info was{}, now{};
        elg_read_info(file.data(), file.size(), &was);
        ASSERT_EQ(elg_read_info(cropped.data(), cropped.size(), &now), ELG_OK);
        // Width and height alone may differ from the original. Gathering the fields in vectors
        // makes a failure print them all at once.
        EXPECT_EQ(std::vector<std::uint32_t>({now.form, now.depth, now.width, now.height, now.aux1,
                                              now.aux2, now.chunk_count}),
                  std::vector<std::uint32_t>(
                      {was.form, was.depth, 5, 4, was.aux1, was.aux2, was.chunk_count}));
        EXPECT_EQ(hex_of(cropped, 3), hex_of(file, 3));
    }
    fs::remove_all(dir);
}

// An edit keeps its original's depth unless -define elg:depth asks another, and says when that
// drops alpha.
TEST(MagickCoder, EditsKeepTheOriginalsDepth) {
    const fs::path dir = make_temp_dir();
    const Bytes opaque = encoded(20, 10, 24, 1);
    const Bytes soft = encoded(20, 10, 32, 2);
    // Turns alpha on, sets that channel alone to half, then lifts the channel restriction so that
    // it does not carry over to what follows.
    const std::vector<std::string> half_alpha = {"-alpha",    "set", "-channel", "A",
                                                 "-evaluate", "set", "50%",      "+channel"};
    // `original` refers to the two files above, which outlive the table. The cases go through new
    // alpha on a 24-bit original, the same with 32 bits asked for, alpha turned off on a 32-bit
    // original, and 24 bits asked for against its alpha.
    const struct {
        const Bytes& original;
        std::vector<std::string> edit;
        std::uint32_t depth;
        std::string warning;
    } cases[] = {
        {opaque, half_alpha, 24,
         "alpha dropped: its original is 24-bit (-define elg:depth=32 keeps it)"},
        {opaque, concat_args(half_alpha, {"-define", "elg:depth=32"}), 32, ""},
        {soft, {"-alpha", "off"}, 32, ""},
        {soft,
         {"-define", "elg:depth=24"},
         24,
         "alpha dropped: -define elg:depth=24 keeps colour only"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.depth);
        write_file(dir / "in.elg", c.original);
        std::vector<std::string> args = {"in.elg"};
        args.insert(args.end(), c.edit.begin(), c.edit.end());
        args.push_back("out.elg");
        const RunResult r = magick("convert", args, dir);
        EXPECT_EQ(r.status, 0) << r.err;
        // Where no alpha is lost, the command must print nothing at all to its error output.
        if (c.warning.empty()) {
            EXPECT_EQ(r.err, "");
        } else {
            EXPECT_NE(r.err.find(c.warning), std::string::npos) << r.err;
        }
        const Bytes out = read_file(dir / "out.elg");
        elg_info info{};
        ASSERT_EQ(elg_read_info(out.data(), out.size(), &info), ELG_OK);
        EXPECT_EQ(info.depth, c.depth);
        // Two hexadecimal digits a byte: the first 8 digits, 4 bytes, must be the original's. The
        // fifth byte is compared with itself, which leaves it free to differ.
        EXPECT_EQ(hex_of(out, 5), hex_of(c.original, 5).substr(0, 8) + hex_of(out, 5).substr(8));
    }
    // in.elg is still the 32-bit original of the last case; a depth other than 24 or 32 must stop
    // the write instead of falling back to one of them.
    const RunResult bad = magick("convert", {"in.elg", "-define", "elg:depth=16", "bad.elg"}, dir);
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.err.find("-define elg:depth takes 24 or 32, not 16"), std::string::npos)
        << bad.err;
    fs::remove_all(dir);
}

TEST(MagickCoder, WritesOtherImagesAs32BitWithAlphaAnd24BitWithout) {
    const fs::path dir = make_temp_dir();
    const struct {
        std::vector<std::string> make;  // convert's arguments that make the image
        std::uint32_t depth;
    } cases[] = {
        {{"-size", "9x7", "-depth", "8", "gradient:red-blue", "-alpha", "set", "-channel", "A",
          "-evaluate", "set", "50%", "+channel"},
         32},
        {{"-size", "9x7", "-depth", "8", "gradient:red-blue"}, 24},
        {{"-size", "9x7", "xc:gray50"}, 24},
    };
    for (const auto& c : cases) {
        // An 8-bit PNG first, whose pixels both ways give exactly.
        std::vector<std::string> args = c.make;
        args.push_back("src.png");
        ASSERT_EQ(magick("convert", args, dir).status, 0);
        const RunResult r = magick("convert", {"src.png", "out.elg"}, dir);
        ASSERT_EQ(r.status, 0) << r.err;
        const Bytes out = read_file(dir / "out.elg");
        elg_info info{};
        ASSERT_EQ(elg_read_info(out.data(), out.size(), &info), ELG_OK);
        // No ELG original means no header to keep: the coder writes the short form, with the depth
        // following from whether the image has alpha.
        EXPECT_EQ(info.form, 0u);
        EXPECT_EQ(info.depth, c.depth);
        EXPECT_EQ(hex_of(out, 3), "454c47");
        ASSERT_EQ(magick("convert", {"src.png", "-depth", "8", "RGBA:want.rgba"}, dir).status, 0);
        // Both sides start from src.png. decoded() makes 24-bit pixels opaque, as the RGBA output
        // of an image without alpha is.
        EXPECT_TRUE(same_bytes(decoded(out), read_file(dir / "want.rgba")));
    }
    // A header property that is no ELG header is refused, and nothing is written in its name.
    write_file(dir / "in.elg", concat({short_header(24, 1, 1), {0x00, 1, 2, 3}}));
    // -set replaces the property that reading in.elg stored. The new value is valid hexadecimal
    // but only three bytes long.
    const RunResult bad =
        magick("convert", {"in.elg", "-set", "elg:header", "454c47", "bad.elg"}, dir);
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.err.find("the property elg:header is not the header of an ELG file"),
              std::string::npos)
        << bad.err;
    fs::remove_all(dir);
}

TEST(MagickCoder, DamagedStreamsGiveWhatWasDecodedWithAWarning) {
    const fs::path dir = make_temp_dir();
    // The code byte 02 is followed by nine colour bytes, three pixels, and then the file ends: 3
    // of the 4 x 4 = 16 pixels, as the warning must say.
    const Bytes ran_out = concat({short_header(24, 4, 4), hex("02 10 20 30 40 50 60 70 80 90")});
    const Bytes damaged = concat(
        {short_header(32, 4, 2), hex("00 10 20 30 FE"), {0xFF}, hex("07 01 02 03 04 05 06 07 08")});
    const struct {
        const Bytes& file;
        std::string warning;
    } cases[] = {
        {ran_out, "colour plane ran out at byte 18 after 3 of 16 pixels"},
        {damaged, "colour plane damaged"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.warning);
        write_file(dir / "in.elg", c.file);
        const RunResult r = magick("convert", {"in.elg", "-depth", "8", "RGBA:out.rgba"}, dir);
        // Damage is a warning and not an error: the command succeeds and writes the pixels decoded
        // so far.
        EXPECT_EQ(r.status, 0);
        EXPECT_NE(r.err.find(c.warning), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("`in.elg'"), std::string::npos) << r.err;
        EXPECT_TRUE(same_bytes(read_file(dir / "out.rgba"), reference_rgba(c.file)));
        // A 24-bit image is opaque where no code reached too, once its alpha is turned on.
        ASSERT_EQ(magick("convert", {"in.elg", "-alpha", "on", "-depth", "8", "RGBA:on.rgba"}, dir)
                      .status,
                  0);
        EXPECT_TRUE(same_bytes(read_file(dir / "on.rgba"), reference_rgba(c.file)));
        // With -regard-warnings the same warning makes the command fail, so a script can choose to
        // stop at damaged files.
        const RunResult strict =
            magick("convert", {"-regard-warnings", "in.elg", "strict.png"}, dir);
        EXPECT_EQ(strict.status, 1);
        EXPECT_NE(strict.err.find(c.warning), std::string::npos) << strict.err;
    }
    fs::remove_all(dir);
}

// Whether ImageMagick, held to `limits`, gives pixels for this file.
bool gives_an_image(const Bytes& file) {
    elg_info info{};
    // The sizes are looked at only after elg_read_info has succeeded, since && stops at the first
    // check that fails.
    return elg_plausible(file.data(), file.size()) &&
           elg_read_info(file.data(), file.size(), &info) == ELG_OK && info.width != 0 &&
           info.height != 0 && info.width <= 16384 && info.height <= 16384;
}

TEST(MagickCoder, HostileFilesGiveTheReferencePixelsOrAnErrorAndNoCrash) {
    const fs::path dir = make_temp_dir();
    int images = 0;
    for (const Hostile& c : hostile_cases()) {
        SCOPED_TRACE(c.what);
        write_file(dir / "in.elg", c.file);
        // Removes the previous case's output, which could otherwise pass for this one's or make a
        // refused file seem to have been written. It is no error if there is none.
        fs::remove(dir / "out.rgba");
        const RunResult r =
            magick("convert", with_limits({"in.elg", "-depth", "8", "RGBA:out.rgba"}), dir);
        if (!gives_an_image(c.file)) {
            EXPECT_EQ(r.status, 1) << r.err;
            EXPECT_FALSE(fs::exists(dir / "out.rgba"));
            continue;
        }
        ++images;
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(same_bytes(read_file(dir / "out.rgba"), reference_rgba(c.file)));
    }
    // Guards against a coder that refuses everything, for which the loop alone would still check
    // the refusals.
    EXPECT_GT(images, 50);
    fs::remove_all(dir);
}

// Files of other formats, written by ImageMagick itself, whole and with the first bytes changed
// to what an ELG header has there, and cut: identify says the same of each with the coder on
// its path as without.
TEST(MagickCoder, NeverClaimsAFileOfAnotherFormat) {
    const fs::path dir = make_temp_dir();
    const char* formats[] = {"png", "bmp", "bmp3", "gif", "jpg", "ppm", "pgm", "pam",
                             "tga", "ico", "webp", "tif", "pcx", "sgi", "xpm", "miff"};
    ASSERT_EQ(magick("convert", {"-size", "13x11", "gradient:red-blue", "base.miff"}, dir).status,
              0);
    int checked = 0;
    for (const char* format : formats) {
        SCOPED_TRACE(format);
        const std::string name = std::string("x.") + format;
        ASSERT_EQ(magick("convert", {"base.miff", name}, dir).status, 0);
        const Bytes file = read_file(dir / name);
        // The cut variant takes the first 20 bytes, so each format's file must be at least that
        // long.
        std::vector<Bytes> variants{file, Bytes(file.begin(), file.begin() + 20)};
        // Puts each of four values at the fourth and at the fifth byte, one change at a time:
        // eight changed files for each format, beside the whole and the cut one.
        for (const std::size_t at : {3, 4})
            for (const std::uint8_t v : {1, 2, 24, 32}) {
                Bytes changed = file;
                changed[at] = v;
                variants.push_back(changed);
            }
        for (const Bytes& v : variants) {
            // The name has no extension, so identify has only the bytes to go by.
            write_file(dir / "variant", v);
            const std::vector<std::string> args = {"-format", "%m %w %h\n", "variant"};
            const RunResult with = magick("identify", args, dir);
            const RunResult without = magick("identify", args, dir, false);
            // A variant may well be unreadable. What counts is that the exit status and the output
            // are the same with the coder as without it, failures included.
            EXPECT_EQ(with.status, without.status) << hex_of(v, 16);
            EXPECT_EQ(with.out, without.out) << hex_of(v, 16);
            EXPECT_EQ(with.out.find("ELG"), std::string::npos);
            ++checked;
        }
    }
    // 16 formats with 10 variants each make 160 checks.
    EXPECT_GT(checked, 100);
    fs::remove_all(dir);
}

// An ELG file's first three bytes are free: named .elg, one that starts as a PPM, PostScript
// or BMP file does is still read as ELG; named otherwise, it is never taken for ELG by its
// bytes, and elg: reads it.
TEST(MagickCoder, ReadsElgFilesWhoseFirstBytesAreAnotherFormatsSignature) {
    const fs::path dir = make_temp_dir();
    for (const std::string start : {"P6\n", "%!P", "BM\x00"}) {
        // A 2 x 2 image: code 03 with four colours of three bytes, one byte between the planes
        // that is passed over once the colours are complete, then code 03 with four alpha values.
        Bytes file = concat({short_header(32, 2, 2),
                             hex("03 10 20 30 40 50 60 70 80 90 A0 B0 C0"),
                             {0xFF},
                             hex("03 FF 80 40 00")});
        std::copy(start.begin(), start.begin() + 3, file.begin());
        SCOPED_TRACE(hex_of(file, 3));
        write_file(dir / "odd.elg", file);
        const RunResult r = magick("convert", {"odd.elg", "-depth", "8", "RGBA:odd.rgba"}, dir);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(same_bytes(read_file(dir / "odd.rgba"), reference_rgba(file)));
        write_file(dir / "odd.bin", file);
        // The exit status is left unchecked because identify may take the file for another format
        // or fail on it; either will do as long as it does not say ELG.
        const RunResult by_bytes = magick("identify", {"-format", "%m\n", "odd.bin"}, dir);
        EXPECT_EQ(by_bytes.out.find("ELG"), std::string::npos) << by_bytes.out;
        EXPECT_EQ(magick("identify", {"-format", "%m\n", "elg:odd.bin"}, dir).out, "ELG\n");
    }
    fs::remove_all(dir);
}

TEST(MagickCoder, MontageMakesAContactSheetOfAFolder) {
    const fs::path dir = make_temp_dir();
    fs::create_directory(dir / "art");
    int i = 0;
    for (const SampleKind& kind : sample_kinds()) {
        // Index and seed advance together, so the folder holds the same 24 images on each run.
        write_file(dir / "art" / ("s" + std::to_string(i) + ".elg"), make_sample(300 + i, kind));
        ++i;
    }
    const RunResult r = magick(
        "montage",
        {"art/*.elg", "-tile", "6x", "-geometry", "40x40+2+2", "-background", "none", "sheet.png"},
        dir);
    ASSERT_EQ(r.status, 0) << r.err;
    // 24 images, 6 a row: 4 rows of tiles 44 pixels apart.
    EXPECT_EQ(magick("identify", {"-format", "%w %h", "sheet.png"}, dir).out, "264 176");
    fs::remove_all(dir);
}

}  // namespace
