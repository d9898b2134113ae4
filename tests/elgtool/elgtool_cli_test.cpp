// elgtool's command line, run as the real executable: the option parser, the help and the man
// page, what -o and --output-dir name, existing outputs, inputs recognised by their first bytes,
// --files-from, -v, compare, and the round trip of a whole tree (encode --like DIR --changed).
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "support/files.hpp"
#include "support/make_bmp.hpp"
#include "support/make_png.hpp"

namespace {

const std::string elgtool = ELGTOOL_EXE;
const fs::path man_page = ELGTOOL_MAN;

RunResult run(const fs::path& dir, std::vector<std::string> args) {
    args.insert(args.begin(), "elgtool");
    return run_program(elgtool, args, dir);
}

RunResult run_with_input(const fs::path& dir, std::vector<std::string> args, const fs::path& in) {
    args.insert(args.begin(), "elgtool");
    return run_program_with_input(elgtool, args, dir, in);
}

// A little image whose pixels depend on `seed`: soft alpha edges, a gradient, flat runs.
Bytes image_rgba(std::uint32_t width, std::uint32_t height, int seed) {
    Bytes rgba;
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::uint32_t edge = std::min({x, y, width - 1 - x, height - 1 - y});
            rgba.push_back(std::uint8_t(x < width / 2 ? 200 : x * 9 + seed));
            rgba.push_back(std::uint8_t(y * 13 + seed * 7));
            rgba.push_back(std::uint8_t((x ^ y) * 5));
            rgba.push_back(std::uint8_t(edge >= 2 ? 255 : edge * 90));
        }
    }
    return rgba;
}

Bytes png_of(std::uint32_t width, std::uint32_t height, const Bytes& rgba) {
    return make_png({}, width, height, std::vector<std::uint16_t>(rgba.begin(), rgba.end()));
}

std::string first_line(const std::string& text) {
    return text.substr(0, text.find('\n'));
}

std::string last_line_of(const std::string& text) {
    const std::size_t end = text.size() - (text.empty() || text.back() != '\n' ? 0 : 1);
    const std::size_t start = text.rfind('\n', end == 0 ? 0 : end - 1);
    return text.substr(start == std::string::npos ? 0 : start + 1);
}

std::size_t lines(const std::string& text) {
    return std::size_t(std::count(text.begin(), text.end(), '\n'));
}

// Every file below `dir` and its bytes.
std::map<std::string, Bytes> tree_of(const fs::path& dir) {
    std::map<std::string, Bytes> files;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file())
            files[fs::relative(e.path(), dir).generic_string()] = read_file(e.path());
    return files;
}

class ElgtoolCli : public testing::Test {
protected:
    void SetUp() override {
        dir = make_temp_dir();
        write_file(dir / "a.png", png_of(6, 4, image_rgba(6, 4, 1)));
        ASSERT_EQ(run(dir, {"encode", "-q", "a.png"}).status, 0);  // a.elg
        ASSERT_EQ(run(dir, {"encode", "-q", "a.png", "-o", "b.elg"}).status, 0);
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

// Options as getopt_long reads them; every usage error is one line and a pointer to the help.
TEST_F(ElgtoolCli, OptionsParseAsGetoptLongDoes) {
    const struct {
        std::vector<std::string> args;
        int status;
        std::string err;  // the first line of standard error
    } cases[] = {
        {{"decode", "-fq", "a.elg"}, 0, ""},
        {{"decode", "-fqj2", "a.elg"}, 0, ""},
        {{"decode", "-fqj", "2", "a.elg"}, 0, ""},
        {{"decode", "--forc", "--qui", "a.elg"}, 0, ""},
        {{"decode", "-q", "--jobs=1", "--to=pam", "-f", "a.elg"}, 0, ""},
        {{"decode", "--pr", "a.elg"},
         2,
         "elgtool: option --pr is ambiguous: it could be --progress or --preserve-time"},
        {{"decode", "--out", "x", "a.elg"},
         2,
         "elgtool: option --out is ambiguous: it could be --output or --output-dir"},
        {{"decode", "-fx", "a.elg"}, 2, "elgtool: unknown option -x"},
        {{"decode", "--force=yes", "a.elg"}, 2, "elgtool: option --force takes no value"},
        {{"decode", "a.elg", "--level"}, 2, "elgtool: option --level needs a value"},
        {{"decode", "-q", "--", "-f"}, 1, "-f: could not open (No such file or directory)"},
        {{"encode", "--depth", "16", "a.png"}, 2, "elgtool: --depth wants 24 or 32, not '16'"},
        {{"info", "-x"}, 2, "elgtool: unknown option -x"},
        {{"compare", "a.elg"}, 2, "elgtool: compare takes two images or two folders, not 1"},
        {{"frobnicate"}, 2, "elgtool: unknown command 'frobnicate'"},
    };
    for (const auto& c : cases) {
        const RunResult r = run(dir, c.args);
        SCOPED_TRACE(c.args.back());
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(first_line(r.err), c.err);
        if (c.status == 2) {
            const std::string command = c.args[0] == "frobnicate" ? "" : c.args[0] + " ";
            EXPECT_EQ(r.err, c.err + "\nTry 'elgtool " + command + "--help'.\n");
        }
    }
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"-V"},
                                               {"--version"},
                                               {"decode", "-V"},
                                               {"encode", "--vers"},
                                               {"info", "-V"},
                                               {"compare", "--version"}}) {
        const RunResult r = run(dir, args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out.rfind("elgtool 1.", 0), 0u) << r.out;
    }
}

// The long options of a text: "--name" (the man page writes "\-\-name").
std::set<std::string> long_options(std::string text) {
    text = std::regex_replace(text, std::regex(R"(\\-)"), "-");
    std::set<std::string> names;
    const std::regex option(R"(--[a-z][a-z0-9-]*[a-z0-9])");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), option);
         it != std::sregex_iterator(); ++it)
        names.insert(it->str());
    return names;
}

// Each help fits 80 columns, and together they list exactly the options of the man page.
TEST_F(ElgtoolCli, HelpFitsEightyColumnsAndListsWhatTheManPageDoes) {
    std::set<std::string> in_help;
    for (const char* command : {"", "info", "decode", "encode", "compare"}) {
        std::vector<std::string> args = {"--help"};
        if (*command) args.insert(args.begin(), command);
        const RunResult r = run(dir, args);
        EXPECT_EQ(r.status, 0) << command;
        std::istringstream text(r.out);
        for (std::string line; std::getline(text, line);)
            EXPECT_LE(line.size(), 79u) << command << ": " << line;
        const std::set<std::string> names = long_options(r.out);
        in_help.insert(names.begin(), names.end());
    }
    // The man page sets every option in bold, by a macro line; its prose may name others.
    std::ifstream page(man_page);
    std::string man;
    for (std::string line; std::getline(page, line);)
        if (line.rfind(".B", 0) == 0 || line.rfind(".TP", 0) == 0) man += line + "\n";
    ASSERT_FALSE(man.empty());
    EXPECT_EQ(long_options(man), in_help);
    // -h is the help everywhere, also as a bundled short option.
    EXPECT_EQ(run(dir, {"decode", "-qh"}).out, run(dir, {"decode", "--help"}).out);
}

// -o FILE names one output file, whatever a folder holds; --output-dir (or -o DIR/) a folder.
TEST_F(ElgtoolCli, OutputFileAndOutputFolderNeverDependOnWhatAFolderHolds) {
    fs::create_directories(dir / "one");
    fs::copy_file(dir / "a.elg", dir / "one/a.elg");
    const struct {
        std::vector<std::string> args;
        std::string err;
    } refused[] = {
        {{"decode", "-o", "onedir", "one"},
         "-o FILE takes one input file, not a folder; --output-dir DIR takes several"},
        {{"decode", "-o", "x.png", "a.elg", "b.elg"},
         "-o FILE takes one input file, not 2; --output-dir DIR takes several"},
        {{"decode", "-o", "one", "a.elg"},
         "-o one is a folder: --output-dir one puts the outputs in it"},
        {{"decode", "-o", "3", "a.elg"}, "-o 3 has no extension: name the PNG file 3.png"},
        {{"decode", "-o", "x.jpg", "a.elg"},
         "-o x.jpg names a .jpg file, but this writes PNG: name it x.png, or choose the format "
         "with --to"},
        {{"decode", "--to", "bmp", "-o", "x.png", "a.elg"},
         "-o x.png names a .png file, but this writes BMP: name it x.bmp"},
        {{"encode", "-o", "x.png", "a.png"},
         "-o x.png names a .png file, but this writes ELG: name it x.elg"},
        {{"decode", "-o", "x.png", "--output-dir", "out", "a.elg"},
         "-o names one output file, --output-dir a folder: give one of them"},
        {{"decode", "--output-dir", "a.elg", "b.elg"}, "--output-dir a.elg is not a folder"},
        {{"decode", "--output-dir", "out", "-"}, "standard input has no name to put below out"},
    };
    for (const auto& c : refused) {
        const RunResult r = run(dir, c.args);
        EXPECT_EQ(r.status, 2) << c.err;
        EXPECT_EQ(first_line(r.err), "elgtool: " + c.err);
    }
    EXPECT_FALSE(fs::exists(dir / "onedir"));
    EXPECT_FALSE(fs::exists(dir / "out"));

    // The extension chooses the format when --to does not; bmp5 is written as .bmp.
    EXPECT_EQ(run(dir, {"decode", "-q", "-o", "x.PAM", "a.elg"}).status, 0);
    EXPECT_EQ(read_file(dir / "x.PAM").at(1), '7');
    EXPECT_EQ(run(dir, {"decode", "-q", "--to", "bmp5", "-o", "x.bmp", "a.elg"}).status, 0);
    EXPECT_EQ(run(dir, {"decode", "-q", "-o", "x.out", "a.elg"}).status, 0);  // no format named

    // A folder of one file and one of two give the same kind of output.
    for (const std::vector<std::string>& option :
         std::vector<std::vector<std::string>>{{"--output-dir=o1"}, {"-o", "o2/"}}) {
        std::vector<std::string> args = {"decode", "-q"};
        args.insert(args.end(), option.begin(), option.end());
        args.push_back("one");
        EXPECT_EQ(run(dir, args).status, 0) << option.back();
    }
    EXPECT_TRUE(fs::is_regular_file(dir / "o1/a.png"));
    EXPECT_TRUE(fs::is_regular_file(dir / "o2/a.png"));
}

// An output named on the command line that exists is refused, status 1; in a folder run, an
// existing output is skipped and counted, listed with -v only, so that a second run says one line.
TEST_F(ElgtoolCli, ExistingOutputsAreRefusedWhenNamedAndSkippedInAFolderRun) {
    write_file(dir / "edited.png", png_of(6, 4, image_rgba(6, 4, 2)));
    const Bytes before = read_file(dir / "a.elg");
    RunResult r = run(dir, {"encode", "edited.png", "-o", "a.elg"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(first_line(r.err), "a.elg: exists; --force replaces it");
    EXPECT_EQ(read_file(dir / "a.elg"), before);
    r = run(dir, {"decode", "a.elg"});  // its output beside it, a.png, is the PNG made it
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(first_line(r.err), "a.png: exists; --force replaces it");
    r = run(dir, {"encode", "-q", "-f", "edited.png", "-o", "a.elg"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(read_file(dir / "a.elg"), before);

    fs::create_directories(dir / "art/sub");
    for (int i = 0; i < 30; ++i)
        fs::copy_file(dir / "b.elg", dir / ("art/sub/f" + std::to_string(i) + ".elg"));
    r = run(dir, {"decode", "--output-dir", "png", "art"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(lines(r.err), 1u) << r.err;
    r = run(dir, {"decode", "--output-dir", "png", "art"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(lines(r.err), 2u) << r.err;  // the summary, and how to go on
    EXPECT_EQ(r.err.rfind("elgtool: 0 converted, 30 skipped (outputs exist), 0 failed in ", 0), 0u)
        << r.err;
    EXPECT_EQ(last_line_of(r.err), "  (--force replaces them)\n");
    r = run(dir, {"decode", "-v", "--output-dir", "png", "art"});
    EXPECT_EQ(lines(r.err), 32u) << r.err;
    EXPECT_NE(r.err.find("png/sub/f7.png: exists, skipped (--force replaces it)\n"),
              std::string::npos);
    r = run(dir, {"decode", "-v", "-f", "--output-dir", "png", "art/sub/f3.elg"});
    EXPECT_EQ(first_line(r.err), "art/sub/f3.elg -> png/f3.png");
}

// What a file is comes first: a PNG given to decode or info says so, whatever its output's state.
TEST_F(ElgtoolCli, InputsAreRecognisedBeforeAnythingElse) {
    write_file(dir / "b.bmp", make_bmp({40, 24}, 2, 2, Bytes(16, 7)));
    write_file(dir / "text.elg", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!'});
    write_file(dir / "photo.elg", hex("FF D8 FF E0 00 10 4A 46 49 46 00 01 01 00 00 01"));
    write_file(dir / "shot.png", hex("47 49 46 38 39 61 01 00 01 00 00 00 00 2C 00 00"));
    // Its first bytes also read as a short header of depth 32, 8244 x 2612.
    write_file(
        dir / "flat.elg",
        concat({{'P', '6', ' ', ' ', '4', ' ', '4', '\n', '2', '5', '5', '\n'}, Bytes(48, 9)}));
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"decode", "a.png"}, "a.png: not an ELG file: it starts like a PNG"},
        {{"decode", "-o", "x.png", "b.bmp"}, "b.bmp: not an ELG file: it starts like a BMP"},
        {{"encode", "a.elg"}, "a.elg: not a PNG or BMP file: it starts like an ELG"},
        {{"info", "a.png"}, "a.png: not an ELG file: it starts like a PNG"},
        {{"decode", "text.elg"}, "text.elg: unsupported type/depth 108"},
        {{"decode", "photo.elg"}, "photo.elg: not an ELG file: it starts like a JPEG"},
        {{"info", "flat.elg"}, "flat.elg: not an ELG file: it starts like a PPM"},
        {{"encode", "shot.png"}, "shot.png: not a PNG or BMP file: it starts like a GIF"},
    };
    for (const auto& c : cases) {
        const RunResult r = run(dir, c.args);
        EXPECT_EQ(r.status, 1) << c.err;
        EXPECT_EQ(first_line(r.err), c.err);
    }
    const RunResult piped = run_with_input(dir, {"decode", "-"}, dir / "a.png");
    EXPECT_EQ(first_line(piped.err), "-: not an ELG file: it starts like a PNG");
    EXPECT_EQ(piped.out, "");
}

// info --json: one object per input, failures included, keys in one spelling.
TEST_F(ElgtoolCli, InfoJsonHasAnObjectForEveryInput) {
    const RunResult r = run(dir, {"info", "--json", "nosuch.elg", "a.png", "b.elg"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "");
    std::istringstream out(r.out);
    std::string line;
    std::getline(out, line);
    EXPECT_EQ(line,
              "{\"path\":\"nosuch.elg\",\"error\":\"could not open (No such file or directory)\"}");
    std::getline(out, line);
    EXPECT_EQ(line, "{\"path\":\"a.png\",\"error\":\"not an ELG file: it starts like a PNG\"}");
    std::getline(out, line);
    EXPECT_EQ(line.rfind("{\"path\":\"b.elg\",\"form\":\"short\",\"width\":6,", 0), 0u) << line;
    EXPECT_NE(line.find(",\"color\":{\"end\":\"filled\""), std::string::npos) << line;
    EXPECT_EQ(lines(r.out), 3u);
    const RunResult text = run(dir, {"info", "b.elg"});
    EXPECT_EQ(text.out.rfind("b.elg: form short, 6 x 4, 32-bit,", 0), 0u) << text.out;
}

// info of a folder that holds no ELG file, or of a list that names none, fails as decode does:
// the same line, status 1; with --json, as an object.
TEST_F(ElgtoolCli, InfoOfNothingFailsAsDecodeDoes) {
    fs::create_directories(dir / "empty/sub");
    write_file(dir / "empty/sub/notes.txt", {'x'});
    write_file(dir / "list", {'\n'});
    const struct {
        std::vector<std::string> args;
        std::string err, out;
    } cases[] = {
        {{"info", "empty"}, "no ELG files below empty\n", ""},
        {{"info", "--files-from", "list"}, "no ELG files in --files-from list\n", ""},
        {{"info", "--json", "empty"},
         "",
         "{\"path\":\"empty\",\"error\":\"no ELG files below empty\"}\n"},
        {{"info", "b.elg", "empty"},
         "no ELG files below empty\n",
         "b.elg: form short, 6 x 4, 32-bit,"},
        {{"decode", "-q", "empty"}, "no ELG files below empty\n", ""},
        {{"decode", "-q", "--files-from", "list"}, "no ELG files in --files-from list\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        const RunResult r = run(dir, c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out.rfind(c.out, 0), 0u) << r.out;
    }
}

// --files-from: names one a line or ending with NUL, from a file or standard input; below
// --output-dir each keeps its path.
TEST_F(ElgtoolCli, FilesFromListsInputs) {
    fs::create_directories(dir / "art/deep");
    fs::copy_file(dir / "a.elg", dir / "art/deep/x y.elg");
    fs::copy_file(dir / "b.elg", dir / "art/z.elg");
    write_file(dir / "list",
               Bytes{'a', 'r',  't',  '/', 'd', 'e', 'e', 'p', '/', 'x', ' ', 'y', '.', 'e', 'l',
                     'g', '\n', '\n', '.', '/', 'a', 'r', 't', '/', 'z', '.', 'e', 'l', 'g', '\n'});
    RunResult r = run(dir, {"decode", "-q", "--files-from", "list", "--output-dir", "out"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::exists(dir / "out/art/deep/x y.png"));
    EXPECT_TRUE(fs::exists(dir / "out/art/z.png"));

    const std::string nul_list = std::string("art/z.elg") + '\0' + "art/deep/x y.elg" + '\0';
    write_file(dir / "list0", Bytes(nul_list.begin(), nul_list.end()));
    r = run_with_input(dir, {"decode", "-v", "-0", "--files-from", "-", "--to", "bmp"},
                       dir / "list0");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("art/deep/x y.elg -> art/deep/x y.bmp\n"), std::string::npos) << r.err;
    EXPECT_TRUE(fs::exists(dir / "art/z.bmp"));

    write_file(dir / "escape", {'.', '.', '/', 'a', '.', 'e', 'l', 'g', '\n'});
    fs::create_directories(dir / "inner");
    r = run_program(elgtool,
                    {"elgtool", "decode", "--files-from", "../escape", "--output-dir", "out"},
                    dir / "inner");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(first_line(r.err), "../a.elg: a '..' in its path would put its output outside out");

    for (const auto& [args, err] : std::vector<std::pair<std::vector<std::string>, std::string>>{
             {{"decode", "--files-from", "gone"},
              "--files-from gone: could not open (No such file or directory)"},
             {{"decode", "--files-from", "-", "-"}, "standard input (-) can be read once only"},
             {{"decode", "--files-from", "list", "-o", "x.png"},
              "-o FILE takes one input, not a --files-from list; --output-dir DIR takes several"},
         }) {
        r = run(dir, args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(first_line(r.err), "elgtool: " + err);
    }
}

// compare: any two of ELG, PNG and BMP, pixel for pixel.
TEST_F(ElgtoolCli, CompareTellsWhetherThePixelsAreTheSame) {
    ASSERT_EQ(run(dir, {"decode", "-q", "--to", "bmp5", "a.elg", "-o", "a.bmp"}).status, 0);
    Bytes other = image_rgba(6, 4, 1);
    other[4 * (2 * 6 + 3) + 1] ^= 1;  // x 3, y 2: green
    other[4 * (3 * 6 + 5) + 3] ^= 1;  // and one more
    write_file(dir / "other.png", png_of(6, 4, other));
    write_file(dir / "small.png", png_of(3, 4, image_rgba(3, 4, 1)));
    write_file(dir / "text.txt", {'h', 'i'});
    const Bytes base = image_rgba(6, 4, 1);
    const std::uint8_t* p = &base[4 * (2 * 6 + 3)];
    const std::string rest = "," + std::to_string(p[2]) + "," + std::to_string(p[3]);
    const std::string want = std::to_string(p[0]) + "," + std::to_string(p[1]) + rest;
    const std::string got = std::to_string(p[0]) + "," + std::to_string(p[1] ^ 1) + rest;
    const struct {
        std::vector<std::string> args;
        int status;
        std::string out;
    } cases[] = {
        {{"a.elg", "a.png"}, 0, "a.elg and a.png have the same pixels (6 x 4)\n"},
        {{"a.bmp", "a.elg"}, 0, "a.bmp and a.elg have the same pixels (6 x 4)\n"},
        {{"a.elg", "other.png"},
         1,
         "a.elg and other.png differ in 2 of 24 pixels; the first at x 3, y 2 is RGBA " + want +
             " in a.elg, " + got + " in other.png\n"},
        {{"a.png", "small.png"}, 1, "a.png and small.png differ in size: 6 x 4 and 3 x 4\n"},
        {{"--json", "a.elg", "a.png"},
         0,
         "{\"a\":\"a.elg\",\"b\":\"a.png\",\"same\":true,\"a_size\":[6,4],\"b_size\":[6,4],"
         "\"differing_pixels\":0,\"first\":null}\n"},
        {{"--json", "a.png", "other.png"},
         1,
         "{\"a\":\"a.png\",\"b\":\"other.png\",\"same\":false,\"a_size\":[6,4],\"b_size\":[6,4],"
         "\"differing_pixels\":2,\"first\":{\"x\":3,\"y\":2,\"a\":[" +
             want + "],\"b\":[" + got + "]}}\n"},
        {{"a.png", "text.txt"}, 2, ""},
        {{"--json", "gone.png", "a.png"},
         2,
         "{\"a\":\"gone.png\",\"b\":\"a.png\",\"error\":\"gone.png: could not open (No such file "
         "or directory)\"}\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"compare"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult r = run(dir, args);
        EXPECT_EQ(r.status, c.status) << c.out << r.err;
        EXPECT_EQ(r.out, c.out);
    }
    EXPECT_EQ(run(dir, {"compare", "a.png", "text.txt"}).err,
              "text.txt: not an ELG, PNG or BMP file\n");
}

// compare over two trees: the images at one path below each, the extension aside, ELG against
// PNG or BMP in any mix; a line for each pair that differs, each image the other lacks and
// each that cannot be read, then a summary; -q says nothing but failures.
TEST_F(ElgtoolCli, CompareOfTwoFoldersPairsTheirImagesByPath) {
    fs::create_directories(dir / "game/units");
    fs::create_directories(dir / "edited/units");
    const auto elg = [&](const std::string& name, std::uint32_t w, std::uint32_t h, int seed) {
        write_file(dir / "src.png", png_of(w, h, image_rgba(w, h, seed)));
        ASSERT_EQ(run(dir, {"encode", "-q", "-f", "src.png", "-o", "game/" + name}).status, 0);
    };
    elg("units/knight.elg", 6, 4, 1);
    elg("units/mage.elg", 5, 5, 2);
    elg("flag.ELG", 3, 3, 3);
    elg("old.elg", 2, 2, 4);
    elg("twin.elg", 2, 2, 5);
    write_file(dir / "game/bad.elg", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'});
    write_file(dir / "edited/units/knight.png", png_of(6, 4, image_rgba(6, 4, 1)));
    Bytes mage = image_rgba(5, 5, 2);
    mage[4 * (1 * 5 + 2)] ^= 4;  // x 2, y 1: red
    write_file(dir / "mage.png", png_of(5, 5, mage));
    ASSERT_EQ(run(dir, {"encode", "-q", "mage.png"}).status, 0);
    ASSERT_EQ(run(dir, {"decode", "-q", "--to", "bmp5", "mage.elg", "-o", "edited/units/mage.bmp"})
                  .status,
              0);
    write_file(dir / "edited/flag.png", png_of(3, 3, image_rgba(3, 3, 3)));
    write_file(dir / "edited/new.png", png_of(2, 2, image_rgba(2, 2, 6)));
    write_file(dir / "edited/bad.png", png_of(2, 2, image_rgba(2, 2, 7)));
    write_file(dir / "edited/twin.png", png_of(2, 2, image_rgba(2, 2, 5)));
    write_file(dir / "edited/twin.bmp", make_bmp({40, 24}, 2, 2, image_rgba(2, 2, 5)));
    write_file(dir / "edited/notes.txt", {'x'});  // not an image: not looked at

    // A folder named with its separator is named so in the lines.
    const std::string edited = "edited/";
    RunResult r = run(dir, {"compare", "game", edited});
    EXPECT_EQ(r.status, 2);
    const std::uint8_t* p = &mage[4 * (1 * 5 + 2)];
    const std::string was = std::to_string(p[0] ^ 4) + "," + std::to_string(p[1]) + "," +
                            std::to_string(p[2]) + "," + std::to_string(p[3]);
    const std::string now = std::to_string(p[0]) + "," + std::to_string(p[1]) + "," +
                            std::to_string(p[2]) + "," + std::to_string(p[3]);
    EXPECT_EQ(
        r.out,
        "edited/new.png: game has no new.elg, .png or .bmp\n"
        "game/old.elg: " +
            edited +
            " has no old.elg, .png or .bmp\n"
            "game/units/mage.elg and edited/units/mage.bmp differ in 1 of 25 pixels; the first "
            "at x 2, y 1 is RGBA " +
            was + " in game/units/mage.elg, " + now +
            " in edited/units/mage.bmp\n"
            "elgtool: 2 the same, 1 differ, 2 missing, 2 unreadable\n");
    EXPECT_EQ(r.err,
              "game/bad.elg: not an ELG, PNG or BMP file\n"
              "edited/twin.bmp and edited/twin.png: images of one name; compare them one by "
              "one\n");
    EXPECT_EQ(run(dir, {"compare", "-q", "game", "edited"}).err, r.err);

    // One object per pair, in the same order; null for the side that has no image, and a list
    // for one that has several of one name.
    r = run(dir, {"compare", "--json", "game", "edited"});
    EXPECT_EQ(r.status, 2);
    std::vector<std::string> objects;
    std::istringstream json(r.out);
    for (std::string line; std::getline(json, line);)
        objects.push_back(line);
    ASSERT_EQ(objects.size(), 7u) << r.out;
    EXPECT_EQ(objects[0],
              "{\"a\":\"game/bad.elg\",\"b\":\"edited/bad.png\",\"error\":\"game/bad.elg: not "
              "an ELG, PNG or BMP file\"}");
    EXPECT_EQ(
        objects[1].rfind("{\"a\":\"game/flag.ELG\",\"b\":\"edited/flag.png\",\"same\":true,", 0),
        0u);
    EXPECT_EQ(objects[2], "{\"a\":null,\"b\":\"edited/new.png\",\"same\":false}");
    EXPECT_EQ(objects[3], "{\"a\":\"game/old.elg\",\"b\":null,\"same\":false}");
    EXPECT_EQ(objects[4].rfind("{\"a\":\"game/twin.elg\",\"b\":[\"edited/twin.bmp\",\"edited/"
                               "twin.png\"],\"error\":",
                               0),
              0u)
        << objects[4];
    EXPECT_NE(objects[6].find("\"differing_pixels\":1,"), std::string::npos);

    // Without the images that cannot be compared, what differs gives 1; then nothing, 0.
    fs::remove(dir / "game/bad.elg");
    fs::remove(dir / "edited/bad.png");
    fs::remove(dir / "edited/twin.bmp");
    const struct {
        const char* change;
        int status;
        std::string summary;
    } steps[] = {
        {"", 1, "elgtool: 3 the same, 1 differ, 2 missing, 0 unreadable\n"},
        {"mage", 1, "elgtool: 4 the same, 0 differ, 2 missing, 0 unreadable\n"},
        {"missing", 0, "elgtool: 6 the same, 0 differ, 0 missing, 0 unreadable\n"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.change);
        if (std::string(step.change) == "mage") {
            ASSERT_EQ(run(dir, {"decode", "-q", "-f", "--to", "bmp5", "game/units/mage.elg", "-o",
                                "edited/units/mage.bmp"})
                          .status,
                      0);
        } else if (std::string(step.change) == "missing") {
            fs::copy_file(dir / "game/old.elg", dir / "edited/old.elg");
            ASSERT_EQ(run(dir, {"encode", "-q", "edited/new.png", "-o", "game/new.elg"}).status, 0);
        }
        r = run(dir, {"compare", "game", "edited"});
        EXPECT_EQ(r.status, step.status) << r.out << r.err;
        EXPECT_EQ(last_line_of(r.out), step.summary);
        const RunResult quiet = run(dir, {"compare", "-q", "-j", "2", "game", "edited"});
        EXPECT_EQ(quiet.status, step.status);
        EXPECT_EQ(quiet.out + quiet.err, "");
    }

    // A folder against anything else is a usage error, unless that is not there at all.
    const struct {
        std::vector<std::string> args;
        int status;
        std::string err;
    } refused[] = {
        {{"game", "a.png"},
         2,
         "elgtool: compare takes two images or two folders, not a folder and an image\n"
         "Try 'elgtool compare --help'.\n"},
        {{"-", "edited"},
         2,
         "elgtool: compare takes two images or two folders, not a folder and standard input\n"
         "Try 'elgtool compare --help'.\n"},
        {{"game", "gone"}, 2, "gone: could not open (No such file or directory)\n"},
    };
    for (const auto& c : refused) {
        std::vector<std::string> args = {"compare"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        r = run(dir, args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
    }
    // -q with two images: the status alone.
    for (const auto& [other, status] : {std::pair{"a.png", 0}, {"edited/flag.png", 1}}) {
        r = run(dir, {"compare", "-q", "a.elg", other});
        EXPECT_EQ(r.status, status) << other;
        EXPECT_EQ(r.out + r.err, "");
    }
}

// Every command takes a folder named with a final separator, as a shell's completion writes it
// (PowerShell's: C:\Games\game\), and names each file below it with that one separator.
TEST_F(ElgtoolCli, FoldersNamedWithAFinalSeparatorWorkInEveryCommand) {
#ifdef _WIN32
    const char sep = '\\', other = '/';
#else
    const char sep = '/', other = '\\';
#endif
    const auto below = [sep](std::string path) {
        std::replace(path.begin(), path.end(), '/', sep);
        return path;
    };
    fs::create_directories(dir / "game/units");
    fs::create_directories(dir / "edited/units");
    write_file(dir / "edited/units/same.png", png_of(6, 4, image_rgba(6, 4, 1)));
    write_file(dir / "edited/units/edit.png", png_of(6, 4, image_rgba(6, 4, 2)));
    fs::copy_file(dir / "b.elg", dir / "game/units/same.elg");
    fs::copy_file(dir / "b.elg", dir / "game/units/edit.elg");
    const std::string game = below("game/"), edited = below("edited/");
    const auto json_text = [](const std::string& path) {  // a path as a JSON string
        std::string text = "\"";
        for (const char c : path)
            text += c == '\\' ? std::string("\\\\") : std::string(1, c);
        return text + "\"";
    };
    const struct {
        std::vector<std::string> args;
        int status;
        std::string said;  // found in standard output and error together
    } cases[] = {
        {{"compare", game, edited},
         1,
         below("game/units/edit.elg and edited/units/edit.png differ in ")},
        {{"compare", "--json", game, edited},
         1,
         "{\"a\":" + json_text(below("game/units/same.elg")) +
             ",\"b\":" + json_text(below("edited/units/same.png")) + ",\"same\":true,"},
        {{"info", game}, 0, below("game/units/same.elg: form short, 6 x 4,")},
        {{"decode", "-n", game}, 0, below("game/units/edit.elg -> game/units/edit.png\n")},
        {{"decode", "-n", "--output-dir", below("out/"), game},
         0,
         below("game/units/edit.elg -> out/units/edit.png\n")},
        {{"encode", "-n", "--like", game, "--changed", "--output-dir", game, edited},
         0,
         below("edited/units/edit.png -> game/units/edit.elg\n")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        const RunResult r = run(dir, c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        const std::string said = r.out + r.err;
        EXPECT_NE(said.find(c.said), std::string::npos) << said;
        EXPECT_EQ(said.find(other), std::string::npos) << said;
    }
}

// The modder's repack: a tree of originals with headers of their own, decoded, two files edited
// and one added; encode --like game/ --changed --output-dir game/ rewrites exactly the edited
// ones, each keeping its original's header, and leaves every other file byte for byte.
TEST_F(ElgtoolCli, TheTreeRoundTripRewritesOnlyEditedFiles) {
    fs::create_directories(dir / "src/units/deep");
    const std::vector<std::pair<std::string, std::vector<std::string>>> originals = {
        {"units/knight", {"--form", "1", "--aux1", "300", "--aux2", "7"}},
        {"units/deep/tile", {"--form", "2", "--aux2", "9"}},
        {"units/mage", {}},
        {"flag", {"--form", "1"}},
    };
    int seed = 3;
    for (const auto& [name, options] : originals) {
        const fs::path png = dir / "src" / (name + ".png");
        write_file(png, png_of(9, 7, image_rgba(9, 7, seed++)));
        std::vector<std::string> args = {"encode", "-q", png.string(), "-o",
                                         (dir / "game" / (name + ".elg")).string()};
        args.insert(args.end(), options.begin(), options.end());
        ASSERT_EQ(run(dir, args).status, 0);
    }
#ifdef _WIN32
    const std::string flag = "flag.elg";  // names that differ in case only are one there
#else
    const std::string flag = "flag.ELG";  // the extension in any case
    fs::rename(dir / "game/flag.elg", dir / "game" / flag);
#endif
    {  // bytes 0-2 of the mage's own
        Bytes mage = read_file(dir / "game/units/mage.elg");
        std::copy_n("QRS", 3, mage.begin());
        write_file(dir / "game/units/mage.elg", mage);
    }
    const std::map<std::string, Bytes> game = tree_of(dir / "game");

    RunResult r = run(dir, {"decode", "-q", "--output-dir", "edited", "game"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Another decode of the same tree, elsewhere, before any edit: nothing changes at all.
    r = run(dir, {"encode", "--like", "game", "--changed", "--output-dir", "game", "edited"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.rfind("elgtool: 0 converted, 4 unchanged, 0 skipped, 0 failed in ", 0), 0u)
        << r.err;
    EXPECT_EQ(tree_of(dir / "game"), game);

    // Two edits, one new file.
    write_file(dir / "edited/units/knight.png", png_of(9, 7, image_rgba(9, 7, 40)));
    write_file(dir / "edited/flag.png", png_of(9, 7, image_rgba(9, 7, 41)));
    write_file(dir / "edited/units/new.png", png_of(4, 4, image_rgba(4, 4, 42)));
    r = run(dir,
            {"encode", "-v", "--like", "game/", "--changed", "--output-dir", "game/", "edited"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("edited/units/new.png: no original units/new.elg below game/ "
                         "(--like-missing=plain encodes it as it is)\n"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("game/units/mage.elg: unchanged\n"), std::string::npos) << r.err;
    EXPECT_EQ(
        last_line_of(r.err).rfind("elgtool: 2 converted, 2 unchanged, 0 skipped, 1 failed", 0), 0u)
        << r.err;
    // The same files, flag.ELG replaced under its own name; only the edited ones differ.
    const std::map<std::string, Bytes> after = tree_of(dir / "game");
    EXPECT_EQ(after.size(), game.size());
    for (const auto& [name, bytes] : game) {
        const bool edited = name == "units/knight.elg" || name == flag;
        EXPECT_EQ(after.at(name) == bytes, !edited) << name;
    }
    EXPECT_EQ(run(dir, {"compare", "game/units/knight.elg", "edited/units/knight.png"}).status, 0);
    EXPECT_EQ(run(dir, {"compare", "game/" + flag, "edited/flag.png"}).status, 0);
    // The repacked tree checked whole: only the file without an original differs.
    r = run(dir, {"compare", "game", "edited"});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_EQ(r.out,
              "edited/units/new.png: game has no units/new.elg, .png or .bmp\n"
              "elgtool: 4 the same, 0 differ, 1 missing, 0 unreadable\n");
    // Each keeps its original's header: form 1, aux 300 and 7 for the knight.
    r = run(dir, {"info", "game/units/knight.elg", "game/" + flag});
    EXPECT_NE(r.out.find("knight.elg: form 1, 9 x 7, 32-bit, aux1 300, aux2 7,"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find(flag + ": form 1, 9 x 7,"), std::string::npos) << r.out;

    // --like-missing=plain: the new file with the defaults; the rest unchanged now.
    r = run(dir, {"encode", "--like", "game", "--like-missing=plain", "--changed", "--output-dir",
                  "game", "edited"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.rfind("elgtool: 1 converted, 4 unchanged, 0 skipped, 0 failed", 0), 0u)
        << r.err;
    r = run(dir, {"info", "game/units/new.elg"});
    EXPECT_EQ(r.out.rfind("game/units/new.elg: form short, 4 x 4,", 0), 0u) << r.out;
    EXPECT_EQ(run(dir, {"compare", "-q", "game", "edited"}).status, 0);
}

}  // namespace
