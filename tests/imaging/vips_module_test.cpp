// The module through libvips' own commands, from a VIPSHOME laid out as libvips looks for its
// modules, holding the build's module beside the system's: loads against the reference
// decoders, the header alone, saves that keep the header, damaged streams and fail_on, hostile
// files, other formats, thumbnails.
#include "imaging_checks.hpp"
#include "support/hostile_cases.hpp"

namespace {

// VIPSHOME for the tests: lib/<multiarch>/vips-modules-8.14 with links to the system's modules
// and the build's (or, `with_module` false, the system's alone).
fs::path vips_home(bool with_module) {
    static const fs::path homes = make_temp_dir();
    const fs::path home = homes / (with_module ? "with" : "without");
    const fs::path modules = home / ELG_VIPS_MODULE_FOLDER;
    if (fs::exists(modules)) return home;
    fs::create_directories(modules);
    for (const auto& entry : fs::directory_iterator(ELG_VIPS_SYSTEM_MODULES))
        fs::create_symlink(entry.path(), modules / entry.path().filename());
    if (with_module) {
        const fs::path module = ELG_VIPS_MODULE;
        fs::create_symlink(module, modules / module.filename());
    }
    return home;
}

// A libvips command run in `dir` with the module in its VIPSHOME (or, `with_module` false, the
// system's modules alone), its memory bounded; `input`, if given, is its standard input.
RunResult vips(const char* program, std::vector<std::string> args, const fs::path& dir,
               bool with_module = true, const fs::path& input = {}) {
    args.insert(args.begin(), program);
    const std::string home = vips_home(with_module).string();
    return run_program(std::string(ELG_VIPS_BIN) + "/" + program, args, dir, [&] {
        if (!input.empty()) dup2(open(input.c_str(), O_RDONLY), 0);
        setenv("VIPSHOME", home.c_str(), 1);
#ifdef ELG_MAGICK_CODERS
        // With the module, ImageMagick's coder too: libvips' magickload asks ImageMagick, last.
        if (with_module) {
            setenv("MAGICK_CODER_MODULE_PATH",
                   (std::string(ELG_MAGICK_CODERS) + ":" + ELG_MAGICK_SYSTEM_CODERS).c_str(), 1);
        }
#endif
        prepare_child(std::uint64_t{4} << 30);
    });
}

TEST(VipsModule, LoadsEveryFormAndDepthAsTheReferenceDecodes) {
    const fs::path dir = make_temp_dir();
    int i = 0;
    for (const SampleKind& kind : sample_kinds()) {
        const Bytes file = make_sample(400 + i++, kind);
        SCOPED_TRACE(i);
        write_file(dir / "in.elg", file);
        const RunResult r = vips("vips", {"rawsave", "in.elg", "out.raw"}, dir);
        ASSERT_EQ(r.status, 0) << r.err;
        const Bytes want = reference_rgba(file);
        EXPECT_TRUE(same_bytes(read_file(dir / "out.raw"), kind.depth == 32 ? want : rgb_of(want)));
        // By its bytes too, named .bin.
        write_file(dir / "in.bin", file);
        const RunResult b = vips("vips", {"rawsave", "in.bin", "bin.raw"}, dir);
        ASSERT_EQ(b.status, 0) << b.err;
        EXPECT_EQ(read_file(dir / "bin.raw"), read_file(dir / "out.raw"));
    }
    fs::remove_all(dir);
}

TEST(VipsModule, TheHeaderAloneTellsSizeBandsAndHeader) {
    const fs::path dir = make_temp_dir();
    const Bytes files[] = {
        concat({short_header(24, 5, 4), {0x5F}}),
        concat({form1_header(32, 7, 1, 1, 2), {0x40}}),
        concat({form2_header(32, 3, 2, 9, 10), chunk(7, {1, 2, 3}), {0}}),
    };
    for (const Bytes& file : files) {
        elg_info info{};
        elg_read_info(file.data(), file.size(), &info);
        write_file(dir / "in.elg", file);
        const RunResult r = vips("vipsheader", {"-f", "elg-header", "in.elg"}, dir);
        EXPECT_EQ(r.out, header_hex(file) + "\n") << r.err;
        EXPECT_EQ(vips("vipsheader", {"in.elg"}, dir).out,
                  "in.elg: " + std::to_string(info.width) + "x" + std::to_string(info.height) +
                      " uchar, " + (info.depth == 32 ? "4" : "3") + " bands, srgb, elgload\n");
    }
    // A header claiming 65535 x 65535 pixels over a few bytes is refused by the header alone.
    write_file(dir / "huge.elg", concat({short_header(32, 65535, 65535), hex("7F FF 01 02 03")}));
    const RunResult huge = vips("vipsheader", {"huge.elg"}, dir);
    EXPECT_EQ(huge.status, 1);
    EXPECT_NE(huge.err.find("image too large (65535x65535, more than the 134217728 pixels"),
              std::string::npos)
        << huge.err;
    fs::remove_all(dir);
}

TEST(VipsModule, SavesKeepTheOriginalsHeaderWithTheNewSize) {
    const fs::path dir = make_temp_dir();
    int i = 0;
    for (const SampleKind& kind : sample_kinds()) {
        if (kind.mix != Mix::every_form || kind.width < 8 || kind.height < 8) continue;
        SCOPED_TRACE("form " + std::to_string(kind.form) + ", depth " + std::to_string(kind.depth));
        const Bytes file = make_sample(500 + i++, kind);
        write_file(dir / "in.elg", file);
        ASSERT_EQ(
            vips("vips", {"crop", "in.elg", "crop.elg[level=9]", "2", "1", "5", "4"}, dir).status,
            0);
        const Bytes out = read_file(dir / "crop.elg");
        elg_info was{}, now{};
        elg_read_info(file.data(), file.size(), &was);
        ASSERT_EQ(elg_read_info(out.data(), out.size(), &now), ELG_OK);
        EXPECT_EQ(std::vector<std::uint32_t>({now.form, now.depth, now.width, now.height, now.aux1,
                                              now.aux2, now.chunk_count}),
                  std::vector<std::uint32_t>(
                      {was.form, was.depth, 5, 4, was.aux1, was.aux2, was.chunk_count}));
        EXPECT_EQ(hex_of(out, 3), hex_of(file, 3));
        // The crop's pixels, as libvips gives the original's.
        ASSERT_EQ(vips("vips", {"crop", "in.elg", "want.raw", "2", "1", "5", "4"}, dir).status, 0);
        ASSERT_EQ(vips("vips", {"rawsave", "crop.elg", "got.raw"}, dir).status, 0);
        EXPECT_EQ(read_file(dir / "got.raw"), read_file(dir / "want.raw"));
    }
    // An edit keeps its original's depth unless `depth` asks another, and says when that drops
    // alpha.
    const Bytes opaque = encoded(20, 10, 24, 1);
    const Bytes soft = encoded(20, 10, 32, 2);
    const struct {
        const Bytes& original;
        std::vector<std::string> edit;
        std::uint32_t depth;
        std::string warning;
    } edits[] = {
        {opaque,
         {"bandjoin_const", "in.elg", "out.elg", "128"},
         24,
         "alpha dropped: its original is 24-bit (depth=32 keeps it)"},
        {opaque, {"bandjoin_const", "in.elg", "out.elg[depth=32]", "128"}, 32, ""},
        {soft, {"extract_band", "in.elg", "out.elg", "0", "--n", "3"}, 32, ""},
        {soft,
         {"copy", "in.elg", "out.elg[depth=24]"},
         24,
         "alpha dropped: depth=24 keeps colour only"},
    };
    for (const auto& e : edits) {
        SCOPED_TRACE(e.edit[0] + " " + e.edit[2]);
        write_file(dir / "in.elg", e.original);
        const RunResult r = vips("vips", e.edit, dir);
        EXPECT_EQ(r.status, 0) << r.err;
        if (e.warning.empty()) {
            EXPECT_EQ(r.err, "");
        } else {
            EXPECT_NE(r.err.find(e.warning), std::string::npos) << r.err;
        }
        const Bytes out = read_file(dir / "out.elg");
        elg_info info{};
        ASSERT_EQ(elg_read_info(out.data(), out.size(), &info), ELG_OK);
        EXPECT_EQ(info.depth, e.depth);
        EXPECT_EQ(header_hex(out).substr(0, 8), header_hex(e.original).substr(0, 8));
    }
    // Images of other formats: 4 bands 32-bit, 3 (or grey) 24-bit, the short header "ELG".
    const struct {
        std::vector<std::string> args;
        std::uint32_t depth;
    } made[] = {
        {{"black", "out.elg", "6", "5", "--bands", "4"}, 32},
        {{"black", "out.elg", "6", "5", "--bands", "3"}, 24},
        {{"black", "out.elg", "6", "5"}, 24},
    };
    for (const auto& m : made) {
        ASSERT_EQ(vips("vips", m.args, dir).status, 0);
        const Bytes out = read_file(dir / "out.elg");
        elg_info info{};
        ASSERT_EQ(elg_read_info(out.data(), out.size(), &info), ELG_OK);
        EXPECT_EQ(info.depth, m.depth);
        EXPECT_EQ(info.form, 0u);
        EXPECT_EQ(hex_of(out, 3), "454c47");
    }
    fs::remove_all(dir);
}

TEST(VipsModule, DamagedStreamsWarnAndFailUnderFailOn) {
    const fs::path dir = make_temp_dir();
    const Bytes ran_out = concat({short_header(24, 4, 4), hex("02 10 20 30 40 50 60 70 80 90")});
    const Bytes damaged = concat(
        {short_header(32, 4, 2), hex("00 10 20 30 FE"), {0xFF}, hex("07 01 02 03 04 05 06 07 08")});
    const struct {
        const Bytes& file;
        std::string warning;
        const char* fails_from;  // the least fail_on that fails the load
    } cases[] = {
        {ran_out, "colour plane ran out at byte 18 after 3 of 16 pixels", "truncated"},
        {damaged, "colour plane damaged", "error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.warning);
        write_file(dir / "in.elg", c.file);
        const RunResult r = vips("vips", {"rawsave", "in.elg", "out.raw"}, dir);
        EXPECT_EQ(r.status, 0);
        EXPECT_NE(r.err.find("elgload: " + c.warning), std::string::npos) << r.err;
        EXPECT_TRUE(same_bytes(read_file(dir / "out.raw"), reference_bands(c.file)));
        for (const std::string fail_on : {"truncated", "error", "warning"}) {
            const bool fails = fail_on == c.fails_from || fail_on == "warning" ||
                               (fail_on == "error" && std::string(c.fails_from) == "truncated");
            const RunResult strict =
                vips("vips", {"rawsave", "in.elg[fail_on=" + fail_on + "]", "strict.raw"}, dir);
            EXPECT_EQ(strict.status, fails ? 1 : 0) << fail_on << ": " << strict.err;
        }
    }
    fs::remove_all(dir);
}

bool gives_an_image(const Bytes& file) {
    elg_info info{};
    return elg_plausible(file.data(), file.size()) &&
           elg_read_info(file.data(), file.size(), &info) == ELG_OK && info.width != 0 &&
           info.height != 0 && std::uint64_t{info.width} * info.height <= std::uint64_t{1} << 27;
}

TEST(VipsModule, HostileFilesGiveTheReferencePixelsOrAnErrorAndNoCrash) {
    const fs::path dir = make_temp_dir();
    int images = 0;
    for (const Hostile& c : hostile_cases()) {
        SCOPED_TRACE(c.what);
        write_file(dir / "in.elg", c.file);
        fs::remove(dir / "out.raw");
        const RunResult r = vips("vips", {"rawsave", "in.elg", "out.raw"}, dir);
        if (!gives_an_image(c.file)) {
            EXPECT_EQ(r.status, 1) << r.err;
            continue;
        }
        ++images;
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(same_bytes(read_file(dir / "out.raw"), reference_bands(c.file)));
    }
    EXPECT_GT(images, 50);
    fs::remove_all(dir);
}

// Files of other formats, written by libvips itself, whole, with the first bytes changed to
// what an ELG header has there, and cut: vipsheader names the same loader for each with the
// module (and ImageMagick's coder, which magickload would reach) as without.
TEST(VipsModule, NeverClaimsAFileOfAnotherFormat) {
    const fs::path dir = make_temp_dir();
    const char* formats[] = {"png",  "jpg", "ppm", "pgm", "pfm",  "tif",
                             "webp", "gif", "hdr", "v",   "fits", "csv"};
    ASSERT_EQ(vips("vips", {"xyz", "base.v", "13", "11"}, dir).status, 0);
    int checked = 0;
    for (const char* format : formats) {
        SCOPED_TRACE(format);
        const std::string name = std::string("x.") + format;
        const RunResult made = vips("vips", {"cast", "base.v", name, "uchar"}, dir);
        if (made.status != 0) {
            ADD_FAILURE() << "libvips cannot write " << format << ": " << made.err;
            continue;
        }
        const Bytes file = read_file(dir / name);
        std::vector<Bytes> variants{file, Bytes(file.begin(), file.begin() + 20)};
        for (const std::size_t at : {3, 4})
            for (const std::uint8_t v : {1, 2, 24, 32}) {
                Bytes changed = file;
                changed[at] = v;
                variants.push_back(changed);
            }
        for (const Bytes& v : variants) {
            // The name keeps its suffix: some loaders take a file by it.
            write_file(dir / ("variant." + std::string(format)), v);
            const std::vector<std::string> args = {"-f", "vips-loader",
                                                   "variant." + std::string(format)};
            const RunResult without = vips("vipsheader", args, dir, false);
            if (without.status != 0) continue;  // no loader reads it: nothing to take from one
            // A netpbm file whose byte 3, the whitespace after its magic number, is a blank
            // (32) or a control byte ppmload lets pass (24) starts as an ELG short header does:
            // no rule of first bytes can tell them apart, and elgload is asked first.
            if (format[0] == 'p' && format[1] != 'n' && (v[3] == 24 || v[3] == 32)) continue;
            const RunResult with = vips("vipsheader", args, dir);
            EXPECT_EQ(with.status, without.status) << hex_of(v, 16);
            EXPECT_EQ(with.out, without.out) << hex_of(v, 16);
            ++checked;
        }
    }
    EXPECT_GT(checked, 40);
    fs::remove_all(dir);
}

// Bytes 0-2 of an ELG file are free: one that starts "P6\n" is still taken by elgload, which
// libvips asks before ppmload.
TEST(VipsModule, LoadsElgFilesThatStartAsAPpmFile) {
    const fs::path dir = make_temp_dir();
    Bytes file = concat({short_header(32, 2, 2),
                         hex("03 10 20 30 40 50 60 70 80 90 A0 B0 C0"),
                         {0xFF},
                         hex("03 FF 80 40 00")});
    std::copy_n("P6\n", 3, file.begin());
    write_file(dir / "odd.ppm", file);
    EXPECT_EQ(vips("vipsheader", {"-f", "vips-loader", "odd.ppm"}, dir).out, "elgload\n");
    ASSERT_EQ(vips("vips", {"rawsave", "odd.ppm", "odd.raw"}, dir).status, 0);
    EXPECT_TRUE(same_bytes(read_file(dir / "odd.raw"), reference_rgba(file)));
    fs::remove_all(dir);
}

TEST(VipsModule, VipsthumbnailMakesThumbnailsOfATree) {
    const fs::path dir = make_temp_dir();
    fs::create_directories(dir / "art/tiles");
    std::vector<std::string> args = {"--size", "16", "-o", "%s_thumb.png"};
    int i = 0;
    for (const SampleKind& kind : sample_kinds()) {
        if (kind.width < 16 || kind.height < 16) continue;
        const std::string name = (i % 2 ? "art/" : "art/tiles/") + std::to_string(i) + ".elg";
        write_file(dir / name, make_sample(600 + i++, kind));
        args.push_back(name);
    }
    const RunResult r = vips("vipsthumbnail", args, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    int made = 0;
    for (std::size_t k = 4; k < args.size(); ++k) {
        const std::string thumb = args[k].substr(0, args[k].size() - 4) + "_thumb.png";
        const RunResult header = vips("vipsheader", {"-f", "width", thumb}, dir);
        const RunResult height = vips("vipsheader", {"-f", "height", thumb}, dir);
        EXPECT_TRUE(header.out == "16\n" || height.out == "16\n") << thumb << ": " << header.err;
        ++made;
    }
    EXPECT_GT(made, 5);
    // And from a pipe, through elgload_source: the whole file read from a stream that cannot
    // seek, after its header was sniffed.
    const RunResult piped = vips("vipsthumbnail", {"stdin", "--size", "16", "-o", "piped.png"}, dir,
                                 true, dir / args[4]);
    ASSERT_EQ(piped.status, 0) << piped.err;
    const RunResult from_file = vips(
        "vipsthumbnail", {args[4], "--size", "16", "-o", dir.string() + "/from_file.png"}, dir);
    ASSERT_EQ(from_file.status, 0) << from_file.err;
    ASSERT_EQ(vips("vips", {"rawsave", "piped.png", "piped.raw"}, dir).status, 0);
    ASSERT_EQ(vips("vips", {"rawsave", "from_file.png", "from_file.raw"}, dir).status, 0);
    EXPECT_EQ(read_file(dir / "piped.raw"), read_file(dir / "from_file.raw"));
    fs::remove_all(dir);
}

}  // namespace
