// elgtool run as a real executable on generated folder trees: every output's pixels against the
// reference decoders (PNG read back with libpng), messages, statuses, files left behind.
// Under Wine the same tests run elgtool.exe; where Windows cannot show a behaviour the Linux
// way (signals, file modes, names that are not UTF-8), they show it the Windows way or say why
// they are left out.
#include <gtest/gtest.h>
#ifdef _WIN32
#include "support/png_reader.hpp"
#else
#include <png.h>
#endif
#include <signal.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <map>
#include <random>
#include <sstream>
#include <thread>

#include "support/elg_files.hpp"
#include "support/files.hpp"
#include "support/reference_decoder.hpp"
#include "support/stream_generator.hpp"

namespace {

const std::string elgtool = ELGTOOL_EXE;

// A generated ELG file and the pixels it decodes to, top-down BGRA, by the reference decoders.
struct Sample {
    Bytes file;
    Bytes bgra;
    std::uint32_t width, height;
    std::uint8_t depth;
};

Sample make_sample(std::uint64_t seed, std::uint32_t width, std::uint32_t height,
                   std::uint8_t depth, StreamKind colour_kind, bool damaged = false) {
    std::mt19937_64 rng(seed);
    const std::size_t pixels = std::size_t(width) * height;
    Bytes payload = make_color_stream(rng, width, pixels, colour_kind);
    if (damaged) payload = damage_stream(rng, payload, true);
    if (depth == 32) {
        payload.push_back(0);
        const Bytes alpha = make_alpha_stream(rng, pixels, {colour_kind.mix, Ending::fill_exactly});
        payload.insert(payload.end(), alpha.begin(), alpha.end());
    }
    Bytes header;
    switch (seed % 3) {
        case 0: header = short_header(depth, width, height); break;
        case 1: header = form1_header(depth, width, height, 7, 9); break;
        default: header = concat({form2_header(depth, width, height), chunk(4, {1, 2, 3}), {0}});
    }
    Bytes image(pixels * 4, 0);
    const std::size_t alpha_at = reference_color_plane(payload, image, width);
    if (depth == 32) {
        Bytes plane(pixels, 0);
        if (alpha_at < payload.size()) {
            reference_alpha_plane(Bytes(payload.begin() + long(alpha_at), payload.end()), plane);
        }
        for (std::size_t i = 0; i < pixels; ++i)
            image[4 * i + 3] = plane[i];
    }
    return {concat({header, payload}), image, width, height, depth};
}

// A path of UTF-8 bytes and back: Windows' narrow strings are in the process's code page.
#ifdef _WIN32
fs::path utf8_path(const std::string& name) {
    return fs::path(std::u8string(name.begin(), name.end()));
}
std::string utf8_name(const fs::path& path) {
    const std::u8string name = path.u8string();
    std::string text(name.begin(), name.end());
    std::replace(text.begin(), text.end(), '\\', '/');  // as the Linux names read
    return text;
}
#else
fs::path utf8_path(const std::string& name) {
    return name;
}
std::string utf8_name(const fs::path& path) {
    return path.string();
}
#endif

// PNG bytes read by libpng as RGBA (alpha 0xFF for an RGB file); empty when it refuses them.
Bytes read_png(const Bytes& png, std::uint32_t& width, std::uint32_t& height, bool& has_alpha) {
#ifdef _WIN32
    return read_png_with_zlib(png, width, height, has_alpha);
#else
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) return {};
    has_alpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    image.format = PNG_FORMAT_RGBA;
    Bytes out(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, out.data(), 0, nullptr)) return {};
    width = image.width;
    height = image.height;
    return out;
#endif
}

// The sample's pixels as the format stores them.
Bytes expected_output_pixels(const Sample& s, const std::string& format) {
    const std::size_t pixels = std::size_t(s.width) * s.height;
    Bytes out;
    if (format == "bmp" || format == "bmp5") {  // BGRA, bottom-up
        for (std::size_t y = s.height; y-- > 0;)
            out.insert(out.end(), s.bgra.begin() + long(y * s.width * 4),
                       s.bgra.begin() + long((y + 1) * s.width * 4));
        return out;
    }
    const bool rgba = s.depth == 32 || format == "png";  // libpng gives RGB files alpha 0xFF
    for (std::size_t i = 0; i < pixels; ++i) {
        const std::uint8_t* p = &s.bgra[4 * i];
        out.insert(out.end(), {p[2], p[1], p[0]});
        if (rgba) out.push_back(s.depth == 32 ? p[3] : 0xFF);
    }
    return out;
}

// Checks an output file of `format` against the sample; gives a description of what differs.
std::string check_output(const Bytes& file, const Sample& s, const std::string& format) {
    const Bytes want = expected_output_pixels(s, format);
    if (format == "png") {
        std::uint32_t w = 0, h = 0;
        bool alpha = false;
        const Bytes got = read_png(file, w, h, alpha);
        if (got.empty()) return "libpng refuses it";
        if (w != s.width || h != s.height) return "size differs";
        return got == want ? "" : "pixels differ";
    }
    const std::size_t header = format == "bmp" ? 54 : format == "bmp5" ? 138 : 0;
    std::string pam_head;
    if (format == "pam") {
        pam_head = "P7\nWIDTH " + std::to_string(s.width) + "\nHEIGHT " + std::to_string(s.height) +
                   (s.depth == 32 ? "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n"
                                  : "\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\n");
        if (std::string(file.begin(),
                        file.begin() + long(std::min(file.size(), pam_head.size()))) != pam_head) {
            return "PAM header differs";
        }
    }
    const std::size_t skip = format == "pam" ? pam_head.size() : header;
    if (file.size() != skip + want.size()) return "size differs";
    if (format == "bmp5" &&
        (file[14] != 124 || file[30] != 3 || file[66] != 0 || file[69] != 0xFF)) {
        return "BMP v5 header differs";
    }
    return Bytes(file.begin() + long(skip), file.end()) == want ? "" : "pixels differ";
}

// Every file below `dir`, as paths relative to it.
std::vector<std::string> files_below(const fs::path& dir) {
    std::vector<std::string> names;
    if (!fs::exists(dir)) return names;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file()) names.push_back(utf8_name(fs::relative(e.path(), dir)));
    std::sort(names.begin(), names.end());
    return names;
}

std::string last_line(const std::string& text) {
    std::string t = text;
    while (!t.empty() && t.back() == '\n')
        t.pop_back();
    return t.substr(t.find_last_of("\n\r") + 1);  // past a progress line erased before it
}

// The tree: nested folders, spaces and non-UTF-8 bytes in names, upper-case extensions, files
// that are not converted (other extensions), and three that fail among the sound ones. Windows
// names are UTF-16: there the odd name is Chinese, which elgtool takes in UTF-8.
#ifdef _WIN32
const char* const odd_name = "caf\xc3\xa9/\xe7\x94\xbb\xe5\x83\x8f odd.elg";
#else
const char* const odd_name = "caf\xc3\xa9/\xff\xfe odd.elg";
#endif

struct Tree {
    fs::path root;
    std::map<std::string, Sample> sound;      // relative path -> sample
    std::map<std::string, std::string> bad;   // relative path -> reason
    std::map<std::string, std::string> warn;  // relative path -> the plane that stopped short
};

Tree make_tree(const fs::path& root) {
    Tree t{root, {}, {}, {}};
    const struct {
        const char* path;
        std::uint32_t w, h;
        std::uint8_t depth;
        Mix mix;
        Ending ending;
    } cases[] = {
        {"a.elg", 37, 23, 32, Mix::every_form, Ending::fill_exactly},
        {"units/Knight Blue.ELG", 64, 48, 32, Mix::flat, Ending::fill_exactly},
        {"units/deep/er/tile.Elg", 72, 72, 24, Mix::row_refs, Ending::fill_exactly},
        {odd_name, 5, 300, 32, Mix::noise, Ending::overrun},
        {"units/stop early.elg", 50, 40, 32, Mix::every_form, Ending::terminator},
        {"wide.elg", 1000, 2, 24, Mix::every_form, Ending::fill_exactly},
        {"units/many colours.elg", 100, 100, 24, Mix::noise, Ending::fill_exactly},
    };
    std::uint64_t seed = 3;
    for (const auto& c : cases) {
        const Sample s = make_sample(seed++, c.w, c.h, c.depth, {c.mix, c.ending});
        fs::create_directories((root / utf8_path(c.path)).parent_path());
        write_file(root / utf8_path(c.path), s.file);
        t.sound[c.path] = s;
    }
    // A colour stream that stops short: converted as rastify does, with a warning.
    Sample short_one = make_sample(40, 30, 30, 24, {Mix::every_form, Ending::run_out});
    write_file(root / "units/short.elg", short_one.file);
    t.sound["units/short.elg"] = short_one;
    t.warn["units/short.elg"] = "colour plane ran out at byte ";
    // After its colour terminator, this one's alpha stream starts amid stray bytes.
    t.warn["units/stop early.elg"] = "alpha plane damaged at byte ";
    const std::pair<const char*, Bytes> bad[] = {
        {"units/cut.elg", {'E', 'L', 'G', 32, 1, 0}},
        {"deep/kind.elg", short_header(7, 2, 2)},
        {"deep/depth.elg", form1_header(16, 2, 2)},
    };
    const char* reasons[] = {"truncated header", "unsupported type/depth 7",
                             "unsupported depth 16"};
    for (std::size_t i = 0; i < 3; ++i) {
        fs::create_directories((root / bad[i].first).parent_path());
        write_file(root / bad[i].first, bad[i].second);
        t.bad[bad[i].first] = reasons[i];
    }
    write_file(root / "units/notes.txt", {'h', 'i'});
    write_file(root / "units/a.elg.bak", t.sound["a.elg"].file);
    return t;
}

std::string with_extension(const std::string& path, const std::string& ext) {
    return path.substr(0, path.rfind('.')) + ext;
}

TEST(Elgtool, EveryFormatOfAFolderTreeMatchesTheReference) {
    const fs::path dir = make_temp_dir();
    const Tree tree = make_tree(dir / "art");
    for (const std::string format : {"png", "bmp", "bmp5", "pam"}) {
        SCOPED_TRACE(format);
        const fs::path out = dir / ("out_" + format);
        const RunResult r = run_program(
            elgtool,
            {"elgtool", "decode", "--to", format, "-j", "3", "-o", out.string() + "/", "art"}, dir);
        EXPECT_EQ(r.status, 1) << r.err;
        const std::string ext = format == "bmp5" ? ".bmp" : "." + format;
        std::vector<std::string> want_files;
        for (const auto& [path, sample] : tree.sound) {
            const std::string name = with_extension(path, ext);
            want_files.push_back(name);
            EXPECT_EQ(check_output(read_file(out / utf8_path(name)), sample, format), "") << path;
        }
        std::sort(want_files.begin(), want_files.end());
        EXPECT_EQ(files_below(out), want_files);  // mirrored, and nothing else left
        for (const auto& [path, reason] : tree.bad)
            EXPECT_NE(r.err.find("art/" + path + ": " + reason + "\n"), std::string::npos) << r.err;
        for (const auto& [path, what] : tree.warn)
            EXPECT_NE(r.err.find("art/" + path + ": warning: " + what), std::string::npos) << r.err;
        EXPECT_EQ(last_line(r.err).rfind(
                      "elgtool: 8 converted, 0 skipped, 3 failed, 2 with warnings in ", 0),
                  0u)
            << r.err;
    }
    // --strict: a stream that stops short fails its file, and no output is left for it.
    const RunResult r =
        run_program(elgtool, {"elgtool", "decode", "--strict", "-q", "-o", "strict/", "art"}, dir);
    EXPECT_EQ(r.status, 1);
    for (const auto& [path, what] : tree.warn) {
        EXPECT_NE(r.err.find("art/" + path + ": " + what), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(dir / "strict" / with_extension(path, ".png")));
    }
    EXPECT_EQ(files_below(dir / "strict").size(), tree.sound.size() - tree.warn.size());
    fs::remove_all(dir);
}

TEST(Elgtool, BesideTheInputSkipsExistingOutputsUnlessForced) {
    const fs::path dir = make_temp_dir();
    const Sample s = make_sample(8, 20, 10, 32, {Mix::every_form, Ending::fill_exactly});
    fs::create_directories(dir / "d.elg folder");
    write_file(dir / "d.elg folder/x.y.elg", s.file);
    write_file(dir / "d.elg folder/old.elg", s.file);
    write_file(dir / "d.elg folder/old.png", {'k', 'e', 'e', 'p'});

    RunResult r = run_program(elgtool, {"elgtool", "decode", "d.elg folder"}, dir);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(check_output(read_file(dir / "d.elg folder/x.y.png"), s, "png"), "");
    EXPECT_EQ(read_file(dir / "d.elg folder/old.png"), Bytes({'k', 'e', 'e', 'p'}));
    // A folder run skips an output that exists, counts it, and lists it with -v only.
    EXPECT_EQ(r.err.find("old.png"), std::string::npos) << r.err;
    EXPECT_EQ(
        last_line(r.err).rfind("elgtool: 1 converted, 1 skipped (outputs exist), 0 failed in", 0),
        0u)
        << r.err;
    r = run_program(elgtool, {"elgtool", "decode", "-v", "d.elg folder"}, dir);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("d.elg folder/old.png: exists, skipped"), std::string::npos) << r.err;

    r = run_program(elgtool, {"elgtool", "decode", "-q", "--force", "d.elg folder"}, dir);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");  // -q: failures only
    EXPECT_EQ(check_output(read_file(dir / "d.elg folder/old.png"), s, "png"), "");
    EXPECT_EQ(files_below(dir / "d.elg folder").size(), 4u);  // no temporary file left

    // A path that is not there fails alone; --preserve-time gives the input's time.
    const fs::file_time_type then =
        fs::last_write_time(dir / "d.elg folder/x.y.elg") - std::chrono::hours(30);
    fs::last_write_time(dir / "d.elg folder/x.y.elg", then);
    r = run_program(
        elgtool,
        {"elgtool", "decode", "-f", "--preserve-time", "missing.elg", "d.elg folder/x.y.elg"}, dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("missing.elg: could not open (No such file or directory)\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(last_line(r.err).rfind("elgtool: 1 converted, 0 skipped, 1 failed in", 0), 0u);
    EXPECT_EQ(fs::last_write_time(dir / "d.elg folder/x.y.png"), then);
    fs::remove_all(dir);
}

// Neither is written: which one would win is a matter of order, and the other's work is lost.
TEST(Elgtool, TwoInputsForOneOutputWriteNeither) {
    const fs::path dir = make_temp_dir();
    const Sample a = make_sample(5, 9, 9, 32, {Mix::flat, Ending::fill_exactly});
    const Sample b = make_sample(6, 40, 40, 32, {Mix::flat, Ending::fill_exactly});
    fs::create_directories(dir / "a");
    fs::create_directories(dir / "b");
    write_file(dir / "a/x.elg", a.file);
    write_file(dir / "b/x.elg", b.file);
    const RunResult r =
        run_program(elgtool, {"elgtool", "decode", "-o", "out/", "a/x.elg", "b/x.elg"}, dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("a/x.elg: its output out/x.png is also the output of b/x.elg; neither "
                         "is written\n"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("b/x.elg: its output out/x.png is also the output of a/x.elg; neither "
                         "is written\n"),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(fs::exists(dir / "out/x.png"));
    // The same file named twice is one input: converted once.
    const RunResult again =
        run_program(elgtool, {"elgtool", "decode", "-o", "out/", "a/x.elg", "a/x.elg"}, dir);
    EXPECT_EQ(again.status, 1);
    EXPECT_NE(again.err.find("a/x.elg: its output out/x.png is also an earlier input's\n"),
              std::string::npos)
        << again.err;
    EXPECT_EQ(check_output(read_file(dir / "out/x.png"), a, "png"), "");
    fs::remove_all(dir);
}

TEST(Elgtool, BmpIsByteForByteWhatRastifyWrites) {
    const fs::path dir = make_temp_dir();
    for (const std::uint8_t depth : {24, 32}) {
        for (const Ending ending : {Ending::fill_exactly, Ending::run_out, Ending::terminator}) {
            const Sample s =
                make_sample(depth + int(ending), 33, 17, depth, {Mix::every_form, ending});
            write_file(dir / "in.elg", s.file);
            ASSERT_EQ(run_program(RASTIFY_EXE, {"rastify", "in.elg", "r.bmp"}, dir).status, 0);
            const RunResult r = run_program(
                elgtool, {"elgtool", "decode", "-f", "--to", "bmp", "-o", "e.bmp", "in.elg"}, dir);
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_TRUE(read_file(dir / "e.bmp") == read_file(dir / "r.bmp")) << int(depth);
        }
    }
    fs::remove_all(dir);
}

// elgtool run with `input` as its standard input.
RunResult run_with_input(const std::vector<std::string>& args, const fs::path& dir,
                         const fs::path& input) {
    return run_program_with_input(elgtool, args, dir, input);
}

// What a captured standard output holds of `bytes`: on Windows its capture reads "\r\n" as
// "\n", which only the same reading of the expected bytes can match.
std::string as_captured(const Bytes& bytes) {
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
#ifdef _WIN32
        if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
#endif
        text += char(bytes[i]);
    }
    return text;
}

TEST(Elgtool, StandardInputAndStandardOutput) {
    const fs::path dir = make_temp_dir();
    const Sample s = make_sample(9, 40, 30, 32, {Mix::flat, Ending::fill_exactly});
    write_file(dir / "in.elg", s.file);
    // The same images as files, checked against the reference, for what standard output holds.
    for (const std::string format : {"pam", "bmp5"}) {
        const fs::path file = dir / ("file." + format);
        ASSERT_EQ(
            run_program(elgtool,
                        {"elgtool", "decode", "--to", format, "-o", file.string(), "in.elg"}, dir)
                .status,
            0);
        ASSERT_EQ(check_output(read_file(file), s, format), "");
    }
    // --stdout: the image on standard output, the summary on standard error.
    RunResult r =
        run_program(elgtool, {"elgtool", "decode", "--stdout", "--to", "pam", "in.elg"}, dir);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.out == as_captured(read_file(dir / "file.pam")));
    // "-" reads standard input and, without -o, writes standard output.
    r = run_with_input({"elgtool", "decode", "--to", "bmp5", "-"}, dir, dir / "in.elg");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out == as_captured(read_file(dir / "file.bmp5")));
    r = run_with_input({"elgtool", "decode", "-", "-o", "from stdin.png"}, dir, dir / "in.elg");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(check_output(read_file(dir / "from stdin.png"), s, "png"), "");
    fs::remove_all(dir);
}

TEST(Elgtool, UsageErrorsConvertNothing) {
    const fs::path dir = make_temp_dir();
    write_file(dir / "a.elg", make_sample(1, 4, 4, 32, {Mix::flat, Ending::fill_exactly}).file);
    write_file(dir / "b.elg", make_sample(2, 4, 4, 32, {Mix::flat, Ending::fill_exactly}).file);
    const struct {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{"decode", "--bogus", "a.elg"}, "elgtool: unknown option --bogus\n"},
        {{"decode", "--to", "gif", "a.elg"},
         "elgtool: --to wants png, bmp, bmp5 or pam, not 'gif'\n"},
        {{"decode", "--level", "13", "a.elg"}, "elgtool: --level wants a number from 1 to 12"},
        {{"decode", "-j", "x", "a.elg"}, "elgtool: -j wants a number"},
        {{"decode", "a.elg", "-o"}, "elgtool: option -o needs a value\n"},
        {{"decode", "--stdout", "a.elg", "b.elg"},
         "elgtool: --stdout takes one input file, not 2\n"},
        {{"decode", "-o", "x.png", "a.elg", "b.elg"},
         "elgtool: -o FILE takes one input file, not 2; --output-dir DIR takes several\n"},
        {{"decode"}, "elgtool: no input given\n"},
        {{"info", "--bogus", "a.elg"}, "elgtool: unknown option --bogus\n"},
        {{"frobnicate"}, "elgtool: unknown command 'frobnicate'\n"},
        {{}, "elgtool: no command given\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"elgtool"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult r = run_program(elgtool, args, dir);
        EXPECT_EQ(r.status, 2) << c.says;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("Try 'elgtool"), std::string::npos) << c.says;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2) << r.err;
        EXPECT_EQ(files_below(dir).size(), 2u) << c.says;
    }
    const RunResult help = run_program(elgtool, {"elgtool", "decode", "-h"}, dir);
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("usage: elgtool decode", 0), 0u);
    const RunResult version = run_program(elgtool, {"elgtool", "--version"}, dir);
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("elgtool 1.", 0), 0u) << version.out;
    fs::remove_all(dir);
}

TEST(Elgtool, AFolderThatCannotBeWrittenFailsEachFileAndLeavesNothing) {
    const fs::path dir = make_temp_dir();
    write_file(dir / "a.elg", make_sample(1, 4, 4, 32, {Mix::flat, Ending::fill_exactly}).file);
    write_file(dir / "b.elg", make_sample(2, 4, 4, 24, {Mix::flat, Ending::fill_exactly}).file);
    write_file(dir / "blocker", {'x'});
#ifdef _WIN32
    // A file where the output folder should be (the reason is the folder's, as on Linux); and,
    // as a folder's mode means nothing there (nor, under Wine, does a read-only file, which a
    // rename replaces), folders in the way of the outputs of a forced run.
    std::vector<std::pair<std::string, std::string>> targets = {
        {"blocker/sub/", "(Not a directory)"}, {"locked/", "(Is a directory)"}};
    for (const char* name : {"locked/a.png/x", "locked/b.png/x"})
        fs::create_directories(dir / name);
#else
    // A file where the output folder should be stops even root; a read-only folder stops others.
    std::vector<std::pair<std::string, std::string>> targets = {
        {"blocker/sub/", "(Not a directory)"}};
    if (geteuid() != 0) {
        fs::create_directory(dir / "locked");
        chmod((dir / "locked").c_str(), 0555);
        targets.push_back({"locked/", "(Permission denied)"});
    }
#endif
    for (const auto& [target, reason] : targets) {
        const RunResult r =
            run_program(elgtool, {"elgtool", "decode", "-f", "-o", target, "a.elg", "b.elg"}, dir);
        EXPECT_EQ(r.status, 1);
        for (const char* name : {"a.png", "b.png"}) {
            const std::string line = target + name + ": could not write " + reason + "\n";
            EXPECT_NE(r.err.find(line), std::string::npos) << r.err;
        }
        EXPECT_EQ(last_line(r.err).rfind("elgtool: 0 converted, 0 skipped, 2 failed in", 0), 0u);
    }
    EXPECT_EQ(files_below(dir), (std::vector<std::string>{"a.elg", "b.elg", "blocker"}));
    fs::remove_all(dir);
}

TEST(Elgtool, AnInterruptedRunLeavesOnlyWholeFiles) {
#ifdef _WIN32
    // Windows has no signal to send another process: Ctrl+C or Ctrl+Break reaches a program
    // only through GenerateConsoleCtrlEvent to a console group that both share, and under
    // Wine 8 that call fails here (ERROR_INVALID_ACCESS), even after AllocConsole. The
    // handler is the same as on Linux, for SIGINT and SIGBREAK.
    GTEST_SKIP() << "no way to interrupt a child under Wine (GenerateConsoleCtrlEvent)";
#else
    const fs::path dir = make_temp_dir();
    fs::create_directories(dir / "in");
    const Sample big = make_sample(12, 600, 400, 32, {Mix::noise, Ending::fill_exactly});
    constexpr int files = 200;
    for (int i = 0; i < files; ++i)
        write_file(dir / "in" / ("f" + std::to_string(i) + ".elg"), big.file);
    for (const int signal : {SIGINT, SIGTERM}) {
        fs::remove_all(dir / "out");
        int pid_pipe[2];
        ASSERT_EQ(pipe(pid_pipe), 0);
        std::atomic<bool> ended{false};
        std::thread killer([&] {
            pid_t child = 0;
            if (read(pid_pipe[0], &child, sizeof child) != sizeof child) return;
            // Once the first output (or its temporary name) is there, the run is under way, with
            // seconds of work left at level 12: the signal lands mid-batch, whatever the load.
            while (!ended && (!fs::exists(dir / "out") || fs::is_empty(dir / "out")))
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            if (!ended) kill(child, signal);
        });
        const RunResult r = run_program(
            elgtool, {"elgtool", "decode", "--level", "12", "-j", "2", "-o", "out/", "in"}, dir,
            [&] {
                const pid_t self = getpid();  // the program's own, once it is started
                (void)!write(pid_pipe[1], &self, sizeof self);
            });
        ended = true;
        killer.join();
        close(pid_pipe[0]);
        close(pid_pipe[1]);
        EXPECT_EQ(r.status, -1) << "not ended by the signal: " << r.err;
        EXPECT_NE(r.err.find("elgtool: interrupted;"), std::string::npos) << r.err;
        const std::vector<std::string> left = files_below(dir / "out");
        EXPECT_LT(left.size(), std::size_t(files));
        for (const std::string& name : left) {
            ASSERT_EQ(name.rfind('.', 0), std::string::npos) << "temporary file left: " << name;
            EXPECT_EQ(check_output(read_file(dir / "out" / name), big, "png"), "") << name;
        }
    }
    fs::remove_all(dir);
#endif
}

// A header may claim 65535 x 65535 in 20 bytes: such a file fails alone, before anything is
// allocated for it, and --max-pixels moves the limit for decode and info alike.
TEST(Elgtool, ImagesAboveThePixelLimitFailAlone) {
    const fs::path dir = make_temp_dir();
    fs::create_directories(dir / "in");
    std::vector<Sample> sound;
    for (std::uint64_t seed = 1; seed <= 3; ++seed) {
        sound.push_back(make_sample(seed, 20, 20, 32, {Mix::flat, Ending::fill_exactly}));
        write_file(dir / "in" / ("s" + std::to_string(seed) + ".elg"), sound.back().file);
    }
    write_file(dir / "in/huge.elg", concat({short_header(32, 65535, 65535), Bytes(12, 0)}));
    const std::string huge_line =
        "in/huge.elg: image too large (65535x65535, more than "
        "268435456 pixels; --max-pixels raises the limit)\n";
    RunResult r = run_program(elgtool, {"elgtool", "decode", "-j", "4", "-o", "out/", "in"}, dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(huge_line), std::string::npos) << r.err;
    EXPECT_EQ(last_line(r.err).rfind("elgtool: 3 converted, 0 skipped, 1 failed", 0), 0u);
    for (std::size_t i = 0; i < sound.size(); ++i) {
        const fs::path out = dir / "out" / ("s" + std::to_string(i + 1) + ".png");
        EXPECT_EQ(check_output(read_file(out), sound[i], "png"), "") << out;
    }
    EXPECT_EQ(files_below(dir / "out").size(), sound.size());
    r = run_program(elgtool, {"elgtool", "info", "in/huge.elg", "in/s1.elg"}, dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, huge_line);
    EXPECT_EQ(r.out.rfind("in/s1.elg: form ", 0), 0u) << r.out;

    // A 20 x 20 image against a limit of 100, then with no limit.
    const std::string small_line =
        "in/s1.elg: image too large (20x20, more than 100 pixels; "
        "--max-pixels raises the limit)\n";
    for (const std::string command : {"decode", "info"}) {
        r = run_program(elgtool, {"elgtool", command, "--max-pixels", "100", "in/s1.elg"}, dir);
        EXPECT_EQ(r.status, 1) << command;
        EXPECT_NE(r.err.find(small_line), std::string::npos) << r.err;
        r = run_program(elgtool, {"elgtool", command, "--max-pixels=0", "in/s1.elg"}, dir);
        EXPECT_EQ(r.status, 0) << r.err;
    }
    EXPECT_EQ(check_output(read_file(dir / "in/s1.png"), sound[0], "png"), "");
    r = run_program(elgtool, {"elgtool", "decode", "--max-pixels", "-1", "in/s1.elg"}, dir);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("elgtool: --max-pixels wants a number of pixels (0: no limit), not '-1'"),
              std::string::npos)
        << r.err;
    fs::remove_all(dir);
}

// The threads share a memory budget, which ELGTOOL_MEMORY_BUDGET (bytes) sets for tests: with
// one smaller than every job (each runs alone), one that a few small jobs share but the large
// one exceeds, and the default, every file is converted and the run ends.
// Images of a megapixel or more are deflated in pieces on whatever threads come free: their PNG
// files are the same bytes at every -j, alone (the threads -j leaves spare) and among small
// files (workers that come between files), and hold the pixels.
TEST(Elgtool, LargeImagesAreTheSamePngBytesAtEveryJobCount) {
    const fs::path dir = make_temp_dir();
    fs::create_directories(dir / "in");
    std::vector<std::pair<std::string, Sample>> samples = {
        {"noise.elg", make_sample(3, 1100, 1000, 32, {Mix::noise, Ending::fill_exactly})},
        {"opaque.elg", make_sample(4, 1500, 1000, 24, {Mix::noise, Ending::fill_exactly})},
    };
    for (std::uint64_t i = 0; i < 12; ++i)
        samples.push_back(
            {"s" + std::to_string(i) + ".elg",
             make_sample(10 + i, 40, 30, 32, {Mix::every_form, Ending::fill_exactly})});
    for (const auto& [name, s] : samples)
        write_file(dir / "in" / name, s.file);
    std::map<std::string, Bytes> first;
    for (const char* jobs : {"1", "2", "8"}) {
        SCOPED_TRACE(std::string("-j ") + jobs);
        fs::remove_all(dir / "out");
        const RunResult tree =
            run_program(elgtool, {"elgtool", "decode", "-q", "-j", jobs, "-o", "out/", "in"}, dir);
        ASSERT_EQ(tree.status, 0) << tree.err;
        const RunResult alone = run_program(
            elgtool,
            {"elgtool", "decode", "-q", "-f", "-j", jobs, "-o", "alone.png", "in/noise.elg"}, dir);
        ASSERT_EQ(alone.status, 0) << alone.err;
        EXPECT_TRUE(read_file(dir / "alone.png") == read_file(dir / "out" / "noise.png"));
        for (const auto& [name, s] : samples) {
            const std::string png = with_extension(name, ".png");
            const Bytes got = read_file(dir / "out" / png);
            if (first.count(png) == 0) {
                first[png] = got;
                EXPECT_EQ(check_output(got, s, "png"), "") << png;
            } else {
                EXPECT_TRUE(got == first[png]) << png << " differs from -j 1's";
            }
        }
    }
    fs::remove_all(dir);
}

TEST(Elgtool, TheMemoryBudgetNeverStopsARun) {
    const fs::path dir = make_temp_dir();
    fs::create_directories(dir / "in");
    std::vector<Sample> samples;
    for (std::uint64_t i = 0; i < 30; ++i) {
        const std::uint32_t side = i == 0 ? 300 : 8 + std::uint32_t(i);
        samples.push_back(
            make_sample(i, side, side, i % 2 ? 24 : 32, {Mix::flat, Ending::fill_exactly}));
        write_file(dir / "in" / ("f" + std::to_string(i) + ".elg"), samples.back().file);
    }
    for (const char* budget : {"0", "400000", ""}) {
        SCOPED_TRACE(budget);
        fs::remove_all(dir / "out");
        const std::vector<std::string> args = {"elgtool", "decode", "-j",   "8", "--to",
                                               "pam",     "-o",     "out/", "in"};
#ifdef _WIN32
        // No fork: the child inherits the variable from this process, for the time of the run.
        _putenv_s("ELGTOOL_MEMORY_BUDGET", budget);  // "" removes it
        const RunResult r = run_program(elgtool, args, dir);
        _putenv_s("ELGTOOL_MEMORY_BUDGET", "");
#else
        const RunResult r = run_program(elgtool, args, dir, [budget] {
            if (*budget != 0) setenv("ELGTOOL_MEMORY_BUDGET", budget, 1);
        });
#endif
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(last_line(r.err).rfind("elgtool: 30 converted, 0 skipped, 0 failed", 0), 0u)
            << r.err;
        for (std::size_t i = 0; i < samples.size(); ++i) {
            const fs::path out = dir / "out" / ("f" + std::to_string(i) + ".pam");
            EXPECT_EQ(check_output(read_file(out), samples[i], "pam"), "") << out;
        }
    }
    fs::remove_all(dir);
}

// The progress line: only when asked for in a pipe, redrawn at most ten times a second.
TEST(Elgtool, ProgressOnlyWhenAskedAndAtMostTenTimesASecond) {
    const fs::path dir = make_temp_dir();
    // 24-bit, so that no warning (whose line the progress line is redrawn after) comes between.
    const Sample big = make_sample(12, 500, 300, 24, {Mix::noise, Ending::fill_exactly});
    for (int i = 0; i < 40; ++i)
        write_file(dir / ("f" + std::to_string(i) + ".elg"), big.file);
    RunResult r = run_program(elgtool, {"elgtool", "decode", "-j", "2", "."}, dir);
    EXPECT_EQ(r.err.find('\r'), std::string::npos) << "progress in a pipe";
    const auto start = std::chrono::steady_clock::now();
    r = run_program(elgtool,
                    {"elgtool", "decode", "-f", "--level", "9", "-j", "2", "--progress", "."}, dir);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(r.status, 0);
    const auto redraws = std::count(r.err.begin(), r.err.end(), '\r');
    EXPECT_NE(r.err.find("/40 files  "), std::string::npos) << r.err;
    // Each redraw writes one or two carriage returns; erasing it before the summary, one more.
    EXPECT_LE(double(redraws), 2 * (10 * seconds + 1) + 1) << seconds << " s";
    EXPECT_EQ(last_line(r.err).rfind("elgtool: 40 converted", 0), 0u) << r.err;
    fs::remove_all(dir);
}

// Every way a header is refused and a plane's stream ends, as a line and as JSON (read back
// by Python's JSON reader).
TEST(Elgtool, InfoSaysHowEachStreamEnds) {
    const fs::path dir = make_temp_dir();
    const Bytes two_pixels = concat({literal_run_code(2), {1, 2, 3, 4, 5, 6}});
    const Bytes one_pixel = concat({literal_run_code(1), {1, 2, 3}});
    const Bytes two_alpha = concat({literal_run_code(2), {9, 8}});
    const struct {
        const char* name;
        Bytes file;
        const char* line;  // after "NAME: "
        const char* json;  // the fields Python reads back
    } cases[] = {
        {"filled.elg", concat({short_header(32, 2, 1), two_pixels, {0}, two_alpha}),
         "form short, 2 x 1, 32-bit, aux1 0, aux2 0, 0 chunks, payload 11 bytes, colour filled, "
         "alpha filled",
         "short 2 1 32 0 0 0 [] 11 filled/15/2/2 filled/19/2/2"},
        {"terminator.elg", concat({form1_header(32, 2, 1, 5, 6), one_pixel, {0xFF, 0}, two_alpha}),
         "form 1, 2 x 1, 32-bit, aux1 5, aux2 6, 0 chunks, payload 9 bytes, colour terminator at "
         "byte 17 after 1 of 2 pixels, alpha filled",
         "1 2 1 32 5 6 0 [] 9 terminator/17/1/2 filled/22/2/2"},
        {"ran_out.elg",
         concat({form2_header(24, 2, 1, 3, 4), chunk(1, {7}), chunk(200, {}), {0}, one_pixel}),
         "form 2, 2 x 1, 24-bit, aux1 3, aux2 4, 2 chunks (1: 1 bytes, 200: 0 bytes), payload 4 "
         "bytes, colour ran out at byte 29 after 1 of 2 pixels",
         "2 2 1 24 3 4 2 [1@18+1,200@24+0] 4 ran_out/29/1/2 null"},
        {"cut_chunk.elg", concat({form2_header(32, 2, 1), hex("07 09 00 00 00 AA BB")}),
         "form 2, 2 x 1, 32-bit, aux1 0, aux2 0, 1 chunks (7: 2 of 5 bytes), payload 0 bytes, "
         "colour ran out at byte 20 after 0 of 2 pixels, alpha ran out at byte 20 after 0 of 2 "
         "pixels",
         "2 2 1 32 0 0 1 [7@18+2cut] 0 ran_out/20/0/2 ran_out/20/0/2"},
        {"damaged.elg", concat({short_header(24, 2, 1), {0xB0}}),
         "form short, 2 x 1, 24-bit, aux1 0, aux2 0, 0 chunks, payload 1 bytes, colour damaged at "
         "byte 8 after 0 of 2 pixels",
         "short 2 1 24 0 0 0 [] 1 damaged/8/0/2 null"},
        {"alpha_short.elg",
         concat({short_header(32, 2, 1), two_pixels, {0}, literal_run_code(1), {7}}),
         "form short, 2 x 1, 32-bit, aux1 0, aux2 0, 0 chunks, payload 10 bytes, colour filled, "
         "alpha ran out at byte 18 after 1 of 2 pixels",
         "short 2 1 32 0 0 0 [] 10 filled/15/2/2 ran_out/18/1/2"},
        {"alpha_damaged.elg", concat({short_header(32, 2, 1), two_pixels, {0, 0xC0}}),
         "form short, 2 x 1, 32-bit, aux1 0, aux2 0, 0 chunks, payload 9 bytes, colour filled, "
         "alpha damaged at byte 16 after 0 of 2 pixels",
         "short 2 1 32 0 0 0 [] 9 filled/15/2/2 damaged/16/0/2"},
        {"cut.elg", {'E', 'L', 'G', 32, 2}, "truncated header", "error truncated header"},
        {"kind.elg", short_header(9, 1, 1), "unsupported type/depth 9",
         "error unsupported type/depth 9"},
        {"depth.elg", form2_header(8, 1, 1), "unsupported depth 8", "error unsupported depth 8"},
    };
    std::vector<std::string> args = {"elgtool", "info"};
    for (const auto& c : cases) {
        write_file(dir / c.name, c.file);
        args.push_back(c.name);
    }
    const RunResult text = run_program(elgtool, args, dir);
    EXPECT_EQ(text.status, 1);
    for (const auto& c : cases) {
        const std::string line = std::string(c.name) + ": " + c.line + "\n";
        const bool refused = std::string(c.json).rfind("error", 0) == 0;
        EXPECT_NE((refused ? text.err : text.out).find(line), std::string::npos)
            << line << text.out << text.err;
    }

    args.insert(args.begin() + 2, "--json");
    const RunResult json = run_program(elgtool, args, dir);
    EXPECT_EQ(json.status, 1);
    write_file(dir / "info.json", Bytes(json.out.begin(), json.out.end()));
    const char* flatten = R"(
import json, sys
def plane(p):
    return "null" if p is None else "%s/%d/%d/%d" % (p["end"], p["offset"], p["decoded"], p["total"])
for line in open(sys.argv[1]):
    o = json.loads(line)
    if "error" in o:
        print(o["path"], "error", o["error"])
    else:
        chunks = "[%s]" % ",".join("%d@%d+%d%s" % (c["id"], c["offset"], c["bytes"],
                                   "cut" if c["cut"] else "") for c in o["chunk_list"])
        print(o["path"], *(o[k] for k in ("form", "width", "height", "depth", "aux1", "aux2",
              "chunks")), chunks, o["payload_bytes"], plane(o["color"]), plane(o["alpha"]))
)";
#ifdef _WIN32
    // A Linux program started from Wine gets neither the folder nor the captured output; the
    // elgtool_readers test parses elgtool.exe's JSON with Python from the Linux side instead,
    // and .ci/windows.sh compares it with the Linux build's.
    (void)flatten;
    GTEST_SKIP() << "Python is not run from under Wine: see elgtool_readers";
#endif
    const RunResult read =
        run_program("/usr/bin/python3", {"python3", "-c", flatten, "info.json"}, dir);
    ASSERT_EQ(read.status, 0) << read.err << json.out;
    std::string want;
    for (const auto& c : cases)
        want += std::string(c.name) + " " + c.json + "\n";
    EXPECT_EQ(read.out, want);
    fs::remove_all(dir);
}

TEST(Elgtool, JsonPathsStayValidWhateverTheirBytes) {
    const fs::path dir = make_temp_dir();
#ifdef _WIN32
    // Windows names hold no quote, tab or byte that is not UTF-8: what is left to show is
    // UTF-8 passing through whole.
    const std::string name = "caf\xc3\xa9 \xe7\x94\xbb.elg";
    const std::string json_name = name;
#else
    const std::string name = "q\"uote\\ tab\t caf\xc3\xa9 \xff.elg";
    const std::string json_name = "q\\\"uote\\\\ tab\\u0009 caf\xc3\xa9 \xef\xbf\xbd.elg";
#endif
    write_file(dir / utf8_path(name), short_header(24, 0, 0));
    const RunResult r = run_program(elgtool, {"elgtool", "info", "--json", name}, dir);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "{\"path\":\"" + json_name +
                         "\","
                         "\"form\":\"short\",\"width\":0,\"height\":0,\"depth\":24,\"aux1\":0,"
                         "\"aux2\":0,\"chunks\":0,\"chunk_list\":[],\"payload_bytes\":0,\"color\":{"
                         "\"end\":\"filled\","
                         "\"offset\":8,\"decoded\":0,\"total\":0},\"alpha\":null}\n");
    fs::remove_all(dir);
}

}  // namespace
