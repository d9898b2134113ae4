// elgtool's safe defaults, run as the real executable: each slip of a repack (a listed name with
// a NUL byte, outputs that are one file, a folder with nothing to convert, a forgotten
// --changed, a header or depth lost, a new size, a name in another case, a cut chunk list) is
// refused or told, with its status, its message and the files it keeps; a dry run gives the same
// status and writes nothing; and over generated trees of links and listed names, no file ever
// ends up with another name's pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <string>

#include "elg/elg.h"
#include "support/elg_files.hpp"
#include "support/files.hpp"
#include "support/make_png.hpp"

namespace {

// Builds small trees of ELG and PNG files in temporary directories, runs the elgtool executable on
// them, and compares its exit status, its standard error and the whole directory with what is
// expected. make_base writes a common start, a case's setup alters it, and tree_of takes the
// snapshot that a second one is set against after the run. In the table of slips a dry run comes
// first and the real run follows on the same directory, so the dry run must have left it alone.
// The property tests derive their trees and lists from numbered seeds, which makes a failing round
// repeatable. Expected pixels come from image() and the library, not from elgtool itself.
const std::string elgtool = ELGTOOL_EXE;

// Takes the arguments by value because the program's name is put in front of them; callers pass
// the command and its options alone. The names in the cases, such as game/ui/f1.elg, are relative
// and lie below dir.
RunResult run(const fs::path& dir, std::vector<std::string> args) {
    args.insert(args.begin(), "elgtool");
    return run_program(elgtool, args, dir);
}

// Pixels that depend on `seed`; alpha varies unless `opaque`.
Bytes image(std::uint32_t width, std::uint32_t height, int seed, bool opaque = false) {
    Bytes rgba;
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            // The sums are cut to eight bits and may wrap. For seed 1 the pixel at x = 1, y = 0
            // gets red 29 + 7 = 36, green 3 and blue 5 + 1 = 6.
            rgba.push_back(std::uint8_t(x * 29 + seed * 7));
            rgba.push_back(std::uint8_t(y * 13 + seed * 3));
            rgba.push_back(std::uint8_t((x ^ y) * 5 + seed));
            // Only the column x = 0 is translucent. Its alpha is seed * 40 modulo 256, for example
            // 120 for seed 3 and 104 for seed 9; being a multiple of 8 it can't come out as 255,
            // so an image that isn't opaque has real alpha to lose. The colours don't depend on
            // opaque, so image(6, 5, 3) and image(6, 5, 3, true) differ in alpha alone, which the
            // cases about alpha edits need.
            rgba.push_back(opaque || x > 0 ? 255 : std::uint8_t(seed * 40));
        }
    }
    return rgba;
}

// make_png takes 16-bit elements, so each byte is widened with its value kept, 0 to 255, not
// scaled up to the 16-bit range.
Bytes png_of(std::uint32_t width, std::uint32_t height, const Bytes& rgba) {
    return make_png({}, width, height, std::vector<std::uint16_t>(rgba.begin(), rgba.end()));
}

// An ELG file of these pixels through the library: `like` gives its header, else `form`.
Bytes elg_of(std::uint32_t width, std::uint32_t height, const Bytes& rgba, std::uint32_t depth,
             std::uint32_t form = 0, std::uint32_t aux1 = 0, std::uint32_t aux2 = 0,
             const Bytes& like = {}) {
    // The fields are filled by position, so their order here must follow the struct's declaration.
    // With the null pointer and size 0 at the end, form, aux1 and aux2 decide the header.
    elg_encode_options options{ELG_RGBA, 0, depth, 0, form, aux1, aux2, nullptr, 0};
    if (!like.empty()) {
        // The options hold a pointer into the caller's bytes, not a copy of them; it is used
        // within this call only, while the bytes still live.
        options.like = like.data();
        options.like_size = like.size();
    }
    // Both sizes are computed from the options, so the like fields have to be set before this
    // point and the options must not change between here and the encoding.
    Bytes work(elg_encode_work_size(width, height, &options));
    Bytes out(elg_encode_bound(width, height, &options));
    std::size_t size = 0;
    EXPECT_EQ(elg_encode(rgba.data(), rgba.size(), width, height, std::size_t{width} * 4, &options,
                         work.data(), work.size(), out.data(), out.size(), &size),
              ELG_OK);
    // The buffer was made as large as the bound; without this cut the unused rest would be written
    // to disk as stray bytes after the image.
    out.resize(size);
    return out;
}

// The result of decode. A failure needs no flag of its own: the pixels stay empty and so compare
// unequal to an expected image, while the zeroed header keeps later field checks well defined.
struct Decoded {
    elg_info info{};
    Bytes rgba;  // empty when the file is no ELG file the library decodes
};

// Reads the header first, because the buffer sizes depend on the width and height in it, then
// decodes to four bytes a pixel, the same layout as image() makes, so that the two can be compared
// directly.
Decoded decode(const Bytes& file) {
    Decoded d;
    if (elg_read_info(file.data(), file.size(), &d.info) != ELG_OK) return d;
    const elg_decode_options options{ELG_RGBA, 0, 0};
    // The width is widened before the multiplication, so the product is formed in std::size_t. An
    // 8 x 6 image has a stride of 32 and takes 192 bytes.
    const std::size_t stride = std::size_t(d.info.width) * 4;
    Bytes pixels(stride * d.info.height);
    Bytes work(elg_work_size(&d.info, &options, stride));
    if (elg_decode(file.data(), file.size(), &options, pixels.data(), pixels.size(), stride,
                   work.data(), work.size(), nullptr) == ELG_OK) {
        // The pixels are handed over only after a full success; what a failed call may have left
        // in the buffer never reaches a comparison.
        d.rgba = std::move(pixels);
    }
    return d;
}

// Gives the pixels expected after a 24-bit file has dropped the alpha: the colours are kept and
// every fourth byte, from index 3 on, becomes 255. The argument is a copy, so the caller's image
// stays as it was.
Bytes opaque_of(Bytes rgba) {
    for (std::size_t i = 3; i < rgba.size(); i += 4)
        rgba[i] = 255;
    return rgba;
}

// Every name below `dir`: a file's bytes, or "-> TARGET" for a symbolic link.
using Tree = std::map<std::string, Bytes>;

// Takes a snapshot that can be compared with ==, so an added, missing or altered file all show up
// as a difference. Folders get no entry of their own; they appear only through the names of what
// lies in them.
Tree tree_of(const fs::path& dir) {
    Tree tree;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        // Lexically: fs::relative would follow the link to its target's name.
        const std::string name = e.path().lexically_relative(dir).generic_string();
        // The link test has to come first: is_regular_file follows a link, so a link to a file
        // would otherwise be recorded with its target's bytes, and a run that replaced the link by
        // a plain copy would go unnoticed.
        if (e.is_symlink()) {
            const std::string to = "-> " + fs::read_symlink(e.path()).string();
            tree[name] = Bytes(to.begin(), to.end());
        } else if (e.is_regular_file()) {
            tree[name] = read_file(e.path());
        }
    }
    return tree;
}

// The newline at the end of the text gives no extra empty line, while an empty line in the middle
// is kept: "a\n\nb\n" gives "a", "" and "b".
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The lines with a summary too long for one line joined again (its tails begin with two
// spaces), the `kept` lines, such as the hint below a summary, left as they are.
std::vector<std::string> unwrapped(const std::vector<std::string>& lines,
                                   const std::vector<std::string>& kept) {
    std::vector<std::string> joined;
    for (const std::string& line : lines) {
        // rfind with position 0 tests for a prefix without searching the rest of the line. A kept
        // line has to match in full to be left alone.
        const bool tail =
            line.rfind("  ", 0) == 0 && std::find(kept.begin(), kept.end(), line) == kept.end();
        // An indented line with nothing before it has no summary to join, so it is kept as a line
        // of its own.
        if (tail && !joined.empty()) {
            // One of the two leading spaces is dropped and the other takes the place of the space
            // at the break: "skipped," and "  0 failed" become "skipped, 0 failed".
            joined.back() += line.substr(1);
        } else {
            joined.push_back(line);
        }
    }
    return joined;
}

// The lines that a dry run adds to the real run's: its decisions, as -v lists them.
bool is_decision(const std::string& line) {
    // The length is tested first because the subtraction after it is unsigned: for a line shorter
    // than the tail it would wrap to a huge position, and compare would throw.
    const auto ends = [&line](const std::string& tail) {
        return line.size() >= tail.size() &&
               line.compare(line.size() - tail.size(), tail.size(), tail) == 0;
    };
    // Three forms count as decisions: a file that would be written, an unchanged one and a skipped
    // one. Failures and warnings match none of them, so they stay in the dry run's lines and can
    // be held against the real run's.
    return line.find(" -> ") != std::string::npos || ends(": unchanged") ||
           ends(": exists, skipped (--force replaces it)");
}

// The base tree: originals with headers of their own below game/, and below edited/ the PNG
// files that decode gives of them, not yet edited.
//   game/ui/f1.elg        form 1, aux 12 and 34, bytes 0-2 "abc", 32-bit, 8 x 6
//   game/ui/op.elg        short, 32-bit although every pixel is opaque, 8 x 6
//   game/units/knight.elg form 2 with a chunk and bytes 0-2 "QRS", 24-bit, 6 x 5
void make_base(const fs::path& dir) {
    fs::create_directories(dir / "game/ui");
    fs::create_directories(dir / "game/units");
    fs::create_directories(dir / "edited/ui");
    fs::create_directories(dir / "edited/units");
    Bytes f1 = elg_of(8, 6, image(8, 6, 1), 32, 1, 12, 34);
    // Written over the start of the finished file. These three bytes mark this original, so a
    // rewrite that carries its header over can be told from one that makes a header afresh.
    std::copy_n("abc", 3, f1.begin());
    write_file(dir / "game/ui/f1.elg", f1);
    // The depth is given as 32 although the pixels would fit in 24 bits. An encoder that chose the
    // depth from the pixels would change it, which the case about --like and an opaque edit would
    // catch.
    write_file(dir / "game/ui/op.elg", elg_of(8, 6, image(8, 6, 2, true), 32));
    // This header serves only as the model passed to elg_of, so its size of 1 x 1 doesn't matter:
    // the file gets the 6 x 5 of the pixels encoded with it. The final 0 ends the chunk list.
    Bytes knight_header = concat({form2_header(24, 1, 1), chunk(7, {'a', 'b', 'c'}), {0}});
    std::copy_n("QRS", 3, knight_header.begin());
    write_file(dir / "game/units/knight.elg",
               elg_of(6, 5, image(6, 5, 3, true), 24, 0, 0, 0, knight_header));
    // Same sizes and seeds as the originals above, so with --changed all three count as unchanged
    // until a setup edits one. The "2 unchanged" in many summaries are the two left alone.
    write_file(dir / "edited/ui/f1.png", png_of(8, 6, image(8, 6, 1)));
    write_file(dir / "edited/ui/op.png", png_of(8, 6, image(8, 6, 2, true)));
    write_file(dir / "edited/units/knight.png", png_of(6, 5, image(6, 5, 3, true)));
}

// One row of the table. An empty setup leaves the base tree as it is, an empty summary turns the
// summary check off, and an empty after means unchanged. The same status and the same lines are
// demanded of the dry run and of the real run.
struct Slip {
    const char* name;
    std::function<void(const fs::path&)> setup;  // on top of the base tree
    std::vector<std::string> args;               // the dry run has -n after the command
    int status;
    // The comparison is exact: a line too many fails the case just as a missing one does. An
    // indented hint must be listed here too, as unwrapped would otherwise join it to the summary.
    std::vector<std::string> said;  // the lines of standard error but the summary, in any order
    std::string summary;            // its counts, without the time ("" for a usage error)
    // What the real run leaves, given the files before it; by default, all of them as they were.
    std::function<void(const fs::path&, const Tree&)> after;
};

// The default for a row's after. Comparing the whole maps also catches a new file, not just a
// change to an old one.
void unchanged(const fs::path& dir, const Tree& before) {
    EXPECT_EQ(tree_of(dir), before);
}

// Every file as it was but `changed`, which decodes to `rgba` and has the header `form`, `aux`,
// `depth` and, when given, the first three bytes `start`.
std::function<void(const fs::path&, const Tree&)> rewrites(std::string changed, Bytes rgba,
                                                           elg_info header,
                                                           std::string start = "") {
    // Captured by value because the returned function is stored in the table and called long after
    // the arguments of rewrites are gone.
    return [=](const fs::path& dir, const Tree& before) {
        Tree after = tree_of(dir);
        // Checked before the lookup below, since operator[] would quietly add an empty entry for a
        // missing file. A failure leaves this function only, not the test that called it.
        ASSERT_EQ(after.count(changed), 1u) << changed;
        const Bytes file = after[changed];
        const Decoded d = decode(file);
        EXPECT_EQ(d.rgba, rgba) << changed;
        EXPECT_EQ(d.info.form, header.form);
        EXPECT_EQ(d.info.aux1, header.aux1);
        EXPECT_EQ(d.info.aux2, header.aux2);
        EXPECT_EQ(d.info.depth, header.depth);
        EXPECT_EQ(d.info.chunk_count, header.chunk_count);
        // The height needs no check of its own: when the width and the pixels both match, the
        // height matches as well.
        EXPECT_EQ(d.info.width, header.width);
        if (!start.empty()) {
            EXPECT_EQ(std::string(file.begin(), file.begin() + 3), start);
        }
        // Once the rewritten file has been checked, its old bytes are put back into the snapshot.
        // The comparison that follows then covers everything else in the directory, including
        // files that should not have appeared.
        after[changed] = before.at(changed);
        EXPECT_EQ(after, before);
    };
}

// Fills in only the fields that rewrites compares and leaves the others zero; it isn't a complete
// header for the library to work with.
elg_info header(std::uint32_t form, std::uint32_t aux1, std::uint32_t aux2, std::uint32_t depth,
                std::uint32_t width, std::uint32_t chunks = 0) {
    elg_info i{};
    i.form = form;
    i.aux1 = aux1;
    i.aux2 = aux2;
    i.depth = depth;
    i.width = width;
    i.chunk_count = chunks;
    return i;
}

// Writes the PNG below edited/, over the base tree's file when the name is the same. The size is
// free, so the cases about a new size use it too; a seed other than the original's changes the
// colours.
void edit(const fs::path& dir, const std::string& name, std::uint32_t w, std::uint32_t h, int seed,
          bool opaque = false) {
    write_file(dir / "edited" / name, png_of(w, h, image(w, h, seed, opaque)));
}

#ifndef _WIN32
// The text in `to` is stored as it is and is resolved from the folder the link lies in, not from
// dir: a link at game/ui/l9.elg reaches outside/k.elg through "../../outside/k.elg".
void link(const fs::path& dir, const std::string& name, const std::string& to) {
    fs::create_directories((dir / name).parent_path());
    fs::create_symlink(to, dir / name);
}
#endif

// The usual call for putting edited files back over their originals, without its command, so that
// with() can put "encode" and more options in front. The slash after the output folder is
// deliberate input: messages must still say game/ui/f1.elg with a single slash.
const std::vector<std::string> repack = {"--like",       "game",  "--changed",
                                         "--output-dir", "game/", "edited"};

// Builds a new list from a copy of head, so the shared repack stays as it is for the next case.
std::vector<std::string> with(std::vector<std::string> head, const std::vector<std::string>& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

// Each slip: its status, its lines, the files left; the dry run of each gives the same status,
// says every failure the real run says and writes nothing.
TEST(Slips, EachIsRefusedOrToldAndADryRunFindsTheSame) {
    // One chunk with no 0 byte after it, so the list never ends. It is kept outside the table
    // because one row both writes it to disk and takes its size for the message expected.
    const Bytes cut_chunks = concat({form2_header(32, 6, 5), chunk(7, {'a', 'b'})});
    const std::vector<Slip> slips = {
        {"a NUL byte in a listed name: nothing opened or written for it, even with -f",
         [](const fs::path& dir) {
             // The part of the listed name before the NUL byte is a real ELG file. Code that
             // passed the name on as a C string would open this file and decode it, which would
             // show up in the snapshot.
             write_file(dir / "in/pla", read_file(dir / "game/ui/f1.elg"));
             // The NUL byte is added as a character: a string built from a plain literal would end
             // at the first NUL and lose the rest of the line.
             const std::string list = std::string("in/pla") + '\0' + "x.elg\n";
             write_file(dir / "list", Bytes(list.begin(), list.end()));
         },
         {"decode", "-f", "--files-from", "list"},
         1,
         {"--files-from list, line 1: contains a NUL byte (names from find -print0 need -0)"},
         "0 converted, 0 skipped, 1 failed",
         unchanged},
        {"a NUL byte fails its own line only (encode)",
         [](const fs::path& dir) {
             // The first line is good and the second is not, so the case also shows that the line
             // number counts from 1 and that a refused line doesn't stop the others.
             const std::string list =
                 "edited/ui/op.png\n" + std::string("edited/ui/f1.png") + '\0' + "x\n";
             write_file(dir / "list", Bytes(list.begin(), list.end()));
         },
         {"encode", "-f", "--files-from", "list"},
         1,
         {"--files-from list, line 2: contains a NUL byte (names from find -print0 need -0)"},
         "1 converted, 0 skipped, 1 failed",
         [](const fs::path& dir, const Tree& before) {
             // The common pattern for runs that add files: check the new output, take it out of
             // the snapshot, and demand that the rest equal the tree before.
             Tree after = tree_of(dir);
             EXPECT_EQ(decode(after["edited/ui/op.elg"]).rgba, image(8, 6, 2, true));
             after.erase("edited/ui/op.elg");
             EXPECT_EQ(after, before);
         }},
        {"decode of a folder without ELG files",
         {},
         {"decode", "edited"},
         1,
         {"no ELG files below edited"},
         "0 converted, 0 skipped, 1 failed",
         unchanged},
        {"encode of a folder without PNG or BMP files",
         {},
         {"encode", "game/"},
         1,
         {"no PNG or BMP files below game/"},
         "0 converted, 0 skipped, 1 failed",
         unchanged},
        {"a list that names nothing",
         [](const fs::path& dir) { write_file(dir / "list", {'\n'}); },
         {"decode", "--files-from", "list"},
         1,
         {"no ELG files in --files-from list"},
         "0 converted, 0 skipped, 1 failed",
         unchanged},
        {"--changed forgotten: the summary says how to go on",
         [](const fs::path& dir) { edit(dir, "ui/f1.png", 8, 6, 9); },
         {"encode", "--like", "game", "--output-dir", "game", "edited"},
         0,
         {"  (--changed rewrites those whose pixels differ, --force all)"},
         "0 converted, 3 skipped (outputs exist), 0 failed",
         unchanged},
        {"--changed without --like keeps the replaced file's header and depth",
         [](const fs::path& dir) { edit(dir, "ui/f1.png", 8, 6, 9, true); },
         {"encode", "--changed", "--output-dir", "game", "edited"},
         0,
         {},
         "1 converted, 2 unchanged, 0 skipped, 0 failed",
         rewrites("game/ui/f1.elg", image(8, 6, 9, true), header(1, 12, 34, 32, 8), "abc")},
        {"--changed without --like keeps the chunk list and a 24-bit depth",
         [](const fs::path& dir) { edit(dir, "units/knight.png", 6, 5, 7, true); },
         {"encode", "--changed", "--output-dir", "game", "edited"},
         0,
         {},
         "1 converted, 2 unchanged, 0 skipped, 0 failed",
         rewrites("game/units/knight.elg", image(6, 5, 7, true), header(2, 0, 0, 24, 6, 1), "QRS")},
        {"--like keeps a 32-bit original 32-bit for an opaque edit",
         [](const fs::path& dir) { edit(dir, "ui/op.png", 8, 6, 8, true); },
         with({"encode"}, repack),
         0,
         {},
         "1 converted, 2 unchanged, 0 skipped, 0 failed",
         rewrites("game/ui/op.elg", image(8, 6, 8, true), header(0, 0, 0, 32, 8))},
        {"--like keeps a 24-bit original 24-bit, with a warning for the alpha dropped",
         [](const fs::path& dir) { edit(dir, "units/knight.png", 6, 5, 7); },
         with({"encode"}, repack),
         0,
         {"edited/units/knight.png: warning: alpha dropped: its original is 24-bit (--depth 32 "
          "keeps it)"},
         "1 converted, 2 unchanged, 0 skipped, 0 failed, 1 with warnings",
         rewrites("game/units/knight.elg", opaque_of(image(6, 5, 7)), header(2, 0, 0, 24, 6, 1),
                  "QRS")},
        {"an edit of alpha alone over a 24-bit original is a change, and its loss is told",
         [](const fs::path& dir) { edit(dir, "units/knight.png", 6, 5, 3); },
         with({"encode"}, repack),
         0,
         {"edited/units/knight.png: warning: alpha dropped: its original is 24-bit (--depth 32 "
          "keeps it)"},
         "1 converted, 2 unchanged, 0 skipped, 0 failed, 1 with warnings",
         rewrites("game/units/knight.elg", opaque_of(image(6, 5, 3)), header(2, 0, 0, 24, 6, 1),
                  "QRS")},
        {"--depth 24 asks for colour only: an edit of alpha alone is then no change",
         [](const fs::path& dir) { edit(dir, "units/knight.png", 6, 5, 3); },
         {"encode", "--depth", "24", "--like", "game/units", "--changed", "--output-dir",
          "game/units", "edited/units"},
         0,
         {},
         "0 converted, 1 unchanged, 0 skipped, 0 failed",
         unchanged},
        {"--force keeps the replaced file's header, chunks and 24-bit depth",
         [](const fs::path& dir) {
             // Without --changed, -f writes the output of every input. The other two PNG files are
             // removed so that the knight is the only file rewritten, as rewrites requires.
             fs::remove_all(dir / "edited/ui");
             edit(dir, "units/knight.png", 6, 5, 7);
         },
         {"encode", "-f", "--output-dir", "game", "edited"},
         0,
         {"edited/units/knight.png: warning: alpha dropped: its original is 24-bit (--depth 32 "
          "keeps it)"},
         "1 converted, 0 skipped, 0 failed, 1 with warnings",
         rewrites("game/units/knight.elg", opaque_of(image(6, 5, 7)), header(2, 0, 0, 24, 6, 1),
                  "QRS")},
        {"--force keeps a replaced long header and its bytes 0-2; -o names it",
         [](const fs::path& dir) { edit(dir, "ui/f1.png", 8, 6, 9, true); },
         {"encode", "-f", "edited/ui/f1.png", "-o", "game/ui/f1.elg"},
         0,
         {},
         "1 converted, 0 skipped, 0 failed",
         rewrites("game/ui/f1.elg", image(8, 6, 9, true), header(1, 12, 34, 32, 8), "abc")},
        {"--force with --form writes the header asked for",
         [](const fs::path& dir) { edit(dir, "ui/f1.png", 8, 6, 9, true); },
         {"encode", "-f", "--form", "short", "edited/ui/f1.png", "-o", "game/ui/f1.elg"},
         0,
         {},
         "1 converted, 0 skipped, 0 failed",
         rewrites("game/ui/f1.elg", image(8, 6, 9, true), header(0, 0, 0, 24, 8))},
        {"a --like file is refused in decode's words, its number included",
         [](const fs::path& dir) { write_file(dir / "t71.elg", {'E', 'L', 'G', 71, 1, 0, 1, 0}); },
         {"encode", "--like", "t71.elg", "edited/ui/f1.png", "-o", "new.elg"},
         2,
         {"elgtool: --like t71.elg: unsupported type/depth 71", "Try 'elgtool encode --help'."},
         "",
         unchanged},
        {"--depth overrides the original's",
         [](const fs::path& dir) { edit(dir, "units/knight.png", 6, 5, 7); },
         with({"encode", "--depth", "32"}, repack),
         0,
         {},
         "1 converted, 2 unchanged, 0 skipped, 0 failed",
         rewrites("game/units/knight.elg", image(6, 5, 7), header(2, 0, 0, 32, 6, 1), "QRS")},
        {"one edited file given alone: the hint names the --input-root that finds its original",
         [](const fs::path& dir) { edit(dir, "ui/f1.png", 8, 6, 9); },
         {"encode", "--like", "game", "--changed", "--output-dir", "game", "edited/ui/f1.png"},
         1,
         {"edited/ui/f1.png: no original f1.elg below game; --input-root edited finds "
          "game/ui/f1.elg"},
         "0 converted, 0 skipped, 1 failed",
         unchanged},
        {"--input-root puts one edited file back in its place",
         [](const fs::path& dir) { edit(dir, "ui/f1.png", 8, 6, 9); },
         {"encode", "--like", "game/", "--changed", "--output-dir", "game/", "--input-root",
          "edited/", "edited/ui/f1.png"},
         0,
         {},
         "1 converted, 0 skipped, 0 failed",
         rewrites("game/ui/f1.elg", image(8, 6, 9), header(1, 12, 34, 32, 8), "abc")},
        {"a new file given alone: the hint says how to place it in the tree",
         [](const fs::path& dir) { edit(dir, "ui/new.png", 3, 3, 9); },
         {"encode", "--like", "game", "--changed", "--output-dir", "game", "edited/ui/new.png"},
         1,
         {"edited/ui/new.png: no original new.elg below game (--input-root DIR places it at its "
          "path below DIR; --like-missing=plain encodes it as it is)"},
         "0 converted, 0 skipped, 1 failed",
         unchanged},
        {"--input-root and --like-missing=plain place it there, not at the tree's top",
         [](const fs::path& dir) { edit(dir, "ui/new.png", 3, 3, 9); },
         {"encode", "--like", "game", "--like-missing=plain", "--changed", "--output-dir", "game",
          "--input-root", "edited", "edited/ui/new.png"},
         0,
         {},
         "1 converted, 0 skipped, 0 failed",
         [](const fs::path& dir, const Tree& before) {
             Tree after = tree_of(dir);
             // Only the output at its place below ui/ is taken out of the snapshot. Had the file
             // landed at game/new.elg instead, the comparison with the tree before would fail.
             EXPECT_EQ(decode(after["game/ui/new.elg"]).rgba, image(3, 3, 9));
             after.erase("game/ui/new.elg");
             EXPECT_EQ(after, before);
         }},
        {"an input that is not below --input-root is a usage error",
         [](const fs::path& dir) { edit(dir, "ui/f1.png", 8, 6, 9); },
         {"encode", "--like", "game", "--changed", "--output-dir", "game", "--input-root", "game",
          "edited/ui/f1.png"},
         2,
         {"elgtool: edited/ui/f1.png is not below --input-root game",
          "Try 'elgtool encode --help'."},
         "",
         unchanged},
        {"an edit at another size leaves its original untouched",
         [](const fs::path& dir) { edit(dir, "ui/f1.png", 16, 12, 1); },
         with({"encode"}, repack),
         1,
         {"edited/ui/f1.png: 16 x 12, its original 8 x 6 (--new-size accepts it)"},
         "0 converted, 2 unchanged, 0 skipped, 1 failed",
         unchanged},
        {"--new-size accepts it",
         [](const fs::path& dir) { edit(dir, "ui/f1.png", 16, 12, 1); },
         with({"encode", "--new-size"}, repack),
         0,
         {},
         "1 converted, 2 unchanged, 0 skipped, 0 failed",
         rewrites("game/ui/f1.elg", image(16, 12, 1), header(1, 12, 34, 32, 16), "abc")},
        {"an original whose chunk list is cut is named so",
         [&cut_chunks](const fs::path& dir) {
             write_file(dir / "game/units/knight.elg", cut_chunks);
             edit(dir, "units/knight.png", 6, 5, 4);
         },
         with({"encode"}, repack),
         1,
         {"edited/units/knight.png: its original game/units/knight.elg: its chunk list is cut: "
          "the file ends at byte " +
          std::to_string(cut_chunks.size()) + ", before the byte 0 that ends the list"},
         "0 converted, 2 unchanged, 0 skipped, 1 failed",
         unchanged},
        {"a --like file whose chunk list is bad is a usage error",
         [](const fs::path& dir) {
             // A chunk's length counts its own four bytes, so 2 is impossible. The file is also
             // named as the output and -f is given, yet it must keep its bytes because a usage
             // error ends the run before any writing.
             write_file(dir / "bad.elg", concat({form2_header(32, 6, 5), {7}, le32(2), {0}}));
         },
         {"encode", "--like", "bad.elg", "edited/ui/f1.png", "-o", "bad.elg", "-f"},
         2,
         {"elgtool: --like bad.elg: its chunk list is bad: the chunk at byte 13 has a length of 2, "
          "less than its own 4 bytes",
          "Try 'elgtool encode --help'."},
         "",
         unchanged},
        {"an ELG file named .bmp is never decoded over itself, even with -f",
         [](const fs::path& dir) { fs::copy_file(dir / "game/ui/f1.elg", dir / "game/pic.bmp"); },
         {"decode", "-f", "--to", "bmp", "game/pic.bmp"},
         1,
         {"game/pic.bmp: its output game/pic.bmp is the input itself"},
         "0 converted, 0 skipped, 1 failed",
         unchanged},
        {"an output that is a hard link to its input",
         [](const fs::path& dir) {
             // A hard link is a second name for the same file with no link to resolve, so
             // comparing paths, even resolved ones, can't find this. Writing the PNG would
             // overwrite the input's own bytes.
             fs::create_hard_link(dir / "game/ui/f1.elg", dir / "game/ui/hard.png");
         },
         {"decode", "-f", "game/ui/f1.elg", "-o", "game/ui/hard.png"},
         1,
         {"game/ui/f1.elg: its output game/ui/hard.png is the input itself"},
         "0 converted, 0 skipped, 1 failed",
         unchanged},
        {"two inputs for one output: neither is written, the others are",
         [](const fs::path& dir) {
             write_file(dir / "edited/ui/Case.png", png_of(2, 2, image(2, 2, 4)));
             // Both names map to Case.elg, so the pair collides. The other two files in the
             // folder, f1.png and op.png, have outputs of their own and are the two converted.
             write_file(dir / "edited/ui/Case.bmp",
                        read_file(dir / "edited/ui/Case.png"));  // a PNG by its bytes
         },
         {"encode", "-f", "edited/ui"},
         1,
         {"edited/ui/Case.bmp: its output edited/ui/Case.elg is also the output of "
          "edited/ui/Case.png; neither is written",
          "edited/ui/Case.png: its output edited/ui/Case.elg is also the output of "
          "edited/ui/Case.bmp; neither is written"},
         "2 converted, 0 skipped, 2 failed",
         [](const fs::path& dir, const Tree& before) {
             Tree after = tree_of(dir);
             EXPECT_EQ(after.count("edited/ui/Case.elg"), 0u);
             after.erase("edited/ui/f1.elg");
             after.erase("edited/ui/op.elg");
             EXPECT_EQ(after, before);
         }},
        {"a folder where an output goes fails the dry run as it fails the run",
         [](const fs::path& dir) { fs::create_directories(dir / "edited/ui/f1.elg"); },
         {"encode", "-f", "edited/ui"},
         1,
         {"edited/ui/f1.elg: could not write (Is a directory)"},
         "1 converted, 0 skipped, 1 failed",
         [](const fs::path& dir, const Tree& before) {
             // The folder standing at f1.elg is empty and so has no entry in either snapshot. The
             // output of op.png is the one file the run adds.
             Tree after = tree_of(dir);
             after.erase("edited/ui/op.elg");
             EXPECT_EQ(after, before);
         }},
#ifndef _WIN32  // names that differ in case only are one there; links need rights
        {"an original in another case is named, and plain adds no case duplicate",
         [](const fs::path& dir) {
             // The rename has to come before the edit. Otherwise the edit would make a second PNG
             // beside f1.png, and the run would see four inputs instead of the three that the
             // summary counts.
             fs::rename(dir / "edited/ui/f1.png", dir / "edited/ui/F1.png");
             edit(dir, "ui/F1.png", 8, 6, 5);
         },
         with({"encode", "--like-missing=plain"}, repack),
         1,
         {"edited/ui/F1.png: no original ui/F1.elg below game; game/ui/f1.elg differs only in "
          "case"},
         "0 converted, 2 unchanged, 0 skipped, 1 failed",
         unchanged},
        {"plain adds no case duplicate below --output-dir",
         [](const fs::path& dir) {
             // An empty folder for --like, so no input finds an original. op and knight then meet
             // existing outputs and are skipped, which leaves F1.png as the one whose output would
             // be a new name.
             fs::create_directories(dir / "none");
             fs::rename(dir / "edited/ui/f1.png", dir / "edited/ui/F1.png");
         },
         {"encode", "--like", "none", "--like-missing=plain", "--output-dir", "game", "edited"},
         1,
         {"edited/ui/F1.png: no original ui/F1.elg below none, and its output game/ui/F1.elg would "
          "add a name that differs only in case from game/ui/f1.elg"},
         "0 converted, 2 skipped (outputs exist), 1 failed",
         unchanged},
        {"a --like file in another case is named",
         {},
         {"encode", "--like", "game/ui/F1.elg", "edited/ui/f1.png", "-o", "game/ui/f1.elg", "-f"},
         2,
         {"elgtool: --like game/ui/F1.elg: could not open (No such file or directory); "
          "game/ui/f1.elg differs only in case",
          "Try 'elgtool encode --help'."},
         "",
         unchanged},
        {"two outputs that are one file: the one that names it keeps it",
         [](const fs::path& dir) {
             // Both names lead to one file and both PNG files get edits, with seeds 20 and 21, so
             // the pixels left in f1.elg show which of the two jobs wrote it. It has to be 21, the
             // edit under the file's own name.
             link(dir, "game/ui/l9.elg", "f1.elg");
             edit(dir, "ui/l9.png", 8, 6, 20);
             edit(dir, "ui/f1.png", 8, 6, 21);
         },
         with({"encode"}, repack),
         1,
         {"edited/ui/l9.png: its output game/ui/l9.elg is game/ui/f1.elg, the output of "
          "edited/ui/f1.png"},
         "1 converted, 2 unchanged, 0 skipped, 1 failed",
         rewrites("game/ui/f1.elg", image(8, 6, 21), header(1, 12, 34, 32, 8), "abc")},
        {"--changed writes through no link",
         [](const fs::path& dir) {
             fs::create_directories(dir / "outside");
             // The link's target is a copy of an original, so the size matches the edit, and it
             // lies outside game/, so no other job writes it. What is left to refuse is the link
             // itself.
             fs::copy_file(dir / "game/ui/f1.elg", dir / "outside/k.elg");
             link(dir, "game/ui/l9.elg", "../../outside/k.elg");
             edit(dir, "ui/l9.png", 8, 6, 20);
         },
         with({"encode"}, repack),
         1,
         {"edited/ui/l9.png: its output game/ui/l9.elg is a symbolic link to "
          "outside/k.elg; --force writes through it"},
         "0 converted, 3 unchanged, 0 skipped, 1 failed",
         unchanged},
        {"--force writes through it",
         [](const fs::path& dir) {
             fs::create_directories(dir / "outside");
             fs::copy_file(dir / "game/ui/f1.elg", dir / "outside/k.elg");
             link(dir, "game/ui/l9.elg", "../../outside/k.elg");
             // The real file behind the link is the one that changes, so rewrites is given
             // outside/k.elg. The link must still be there with the same target, since the
             // snapshot records where it points.
             edit(dir, "ui/l9.png", 8, 6, 20);
         },
         with({"encode", "--force"}, repack),
         0,
         {},
         "1 converted, 3 unchanged, 0 skipped, 0 failed",
         rewrites("outside/k.elg", image(8, 6, 20), header(1, 12, 34, 32, 8))},
        {"an output that is its input through a link, even with -f (decode)",
         [](const fs::path& dir) { link(dir, "game/ui/fl.png", "f1.elg"); },
         {"decode", "-f", "game/ui/f1.elg", "-o", "game/ui/fl.png"},
         1,
         {"game/ui/f1.elg: its output game/ui/fl.png is the input itself"},
         "0 converted, 0 skipped, 1 failed",
         unchanged},
        {"an output that is its input through a link, even with -f (encode)",
         [](const fs::path& dir) { link(dir, "edited/ui/out.elg", "f1.png"); },
         {"encode", "-f", "edited/ui/f1.png", "-o", "edited/ui/out.elg"},
         1,
         {"edited/ui/f1.png: its output edited/ui/out.elg is the input itself"},
         "0 converted, 0 skipped, 1 failed",
         unchanged},
        {"an output below /proc fails the dry run as it fails the run",
         {},
         {"decode", "-f", "game/ui/f1.elg", "-o", "/proc/f1.png"},
         1,
         {"/proc/f1.png: could not write (No such file or directory)"},
         "0 converted, 0 skipped, 1 failed",
         unchanged},
        {"an output that is another job's input",
         [](const fs::path& dir) {
             edit(dir, "ui/zz.png", 4, 4, 6);
             // The link leads to the PNG that another job reads. Writing zz's output through it
             // would put an ELG file in place of op.png, perhaps before that file has been read.
             link(dir, "edited/ui/zz.elg", "op.png");
         },
         {"encode", "-f", "edited/ui"},
         1,
         {"edited/ui/zz.png: its output edited/ui/zz.elg is edited/ui/op.png, an input of this "
          "run"},
         "2 converted, 0 skipped, 1 failed",
         [](const fs::path& dir, const Tree& before) {
             Tree after = tree_of(dir);
             EXPECT_EQ(after["edited/ui/op.png"], before.at("edited/ui/op.png"));
             after.erase("edited/ui/op.elg");
             after.erase("edited/ui/f1.elg");
             EXPECT_EQ(after, before);
         }},
        {"an output that is another job's original",
         [](const fs::path& dir) { link(dir, "out/ui/f1.elg", "../../game/ui/op.elg"); },
         {"encode", "-f", "--like", "game", "--output-dir", "out", "edited"},
         1,
         {"edited/ui/f1.png: its output out/ui/f1.elg is game/ui/op.elg, the original of "
          "edited/ui/op.png"},
         "2 converted, 0 skipped, 1 failed",
         [](const fs::path& dir, const Tree& before) {
             // With the two regular outputs removed, equality shows both that game/ui/op.elg kept
             // its bytes and that the link below out/ was not replaced by a file.
             Tree after = tree_of(dir);
             after.erase("out/ui/op.elg");
             after.erase("out/units/knight.elg");
             EXPECT_EQ(after, before);
         }},
#endif
    };
    for (const Slip& c : slips) {
        SCOPED_TRACE(c.name);
        // A new directory for each row, so nothing one case writes can reach the next.
        const fs::path dir = make_temp_dir();
        make_base(dir);
        if (c.setup) c.setup(dir);
        // Taken after the setup, so the files a case adds belong to the state that both runs are
        // measured against.
        const Tree before = tree_of(dir);

        std::vector<std::string> dry = c.args;
        // Position 1 is just behind the command, which comes first in args; the option must not go
        // in front of it.
        dry.insert(dry.begin() + 1, "-n");
        const RunResult d = run(dir, dry);
        EXPECT_EQ(d.status, c.status) << d.err;
        // Must be checked before the real run below, which starts from this same directory and may
        // change it.
        EXPECT_EQ(tree_of(dir), before);
        std::vector<std::string> dry_said;
        for (const std::string& line : unwrapped(lines_of(d.err), c.said))
            if (!is_decision(line)) dry_said.push_back(line);

        const RunResult r = run(dir, c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        std::vector<std::string> said = unwrapped(lines_of(r.err), c.said);
        // Standard error is a file here, not a terminal: no line is broken to fit one.
        EXPECT_EQ(said, lines_of(r.err));
        // Joining must have changed nothing here either: the dry run's standard error has no
        // wrapped lines.
        EXPECT_EQ(unwrapped(lines_of(d.err), c.said), lines_of(d.err));
        // The message of a usage error begins with "elgtool: " as well and is part of the lines
        // expected, so the search below must not take it for a summary and remove it.
        if (!c.summary.empty()) {
            // The summary, then the hint when there is one.
            const auto summary_at = [](std::vector<std::string>& lines) {
                return std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
                    return l.rfind("elgtool: ", 0) == 0;
                });
            };
            const auto summary = summary_at(said), dry_summary = summary_at(dry_said);
            // These have to stop the test, since the iterators are dereferenced next and the end
            // of a vector must not be.
            ASSERT_NE(summary, said.end()) << r.err;
            ASSERT_NE(dry_summary, dry_said.end()) << d.err;
            // The " in " after the counts closes them: a run that went on with ", 1 with warnings"
            // would not match a summary that leaves the warnings out. The time itself varies and
            // isn't compared.
            EXPECT_EQ(summary->rfind("elgtool: " + c.summary + " in ", 0), 0u) << r.err;
            EXPECT_EQ(dry_summary->rfind("elgtool: dry run; " + c.summary + " in ", 0), 0u)
                << d.err;
            // At most the summary and one line after it. A failure printed below the summary would
            // make the distance 3 or more when the hint is there too, and where there is no hint
            // the comparison of the lines still applies.
            EXPECT_LE(said.end() - summary, 2);
            said.erase(summary);
            dry_said.erase(dry_summary);
        }
        // The jobs may finish in any order, so all three lists are sorted before they are
        // compared. Repeated lines still count, since sorting removes none.
        std::vector<std::string> want = c.said;
        std::sort(want.begin(), want.end());
        std::sort(said.begin(), said.end());
        std::sort(dry_said.begin(), dry_said.end());
        EXPECT_EQ(said, want) << r.err;
        EXPECT_EQ(dry_said, want) << d.err;
        (c.after ? c.after : unchanged)(dir, before);
        fs::remove_all(dir);
    }
}

// A dry run decides as the real run does: it lists each file's fate one a line, in the inputs'
// order whatever the threads, unchanged files only with -v, and ends with the summary of a dry
// run.
TEST(Slips, ADryRunListsEveryDecision) {
    const fs::path dir = make_temp_dir();
    make_base(dir);
    // One input of each kind: f1 has an edit to write, new has no original and fails, which makes
    // the status 1, and op and knight are unchanged.
    edit(dir, "ui/f1.png", 8, 6, 9);
    edit(dir, "ui/new.png", 3, 3, 9);
    const Tree before = tree_of(dir);
    const std::vector<std::string> decisions = {
        "edited/ui/f1.png -> game/ui/f1.elg",
        "edited/ui/new.png: no original ui/new.elg below game (--like-missing=plain encodes it as "
        "it is)"};
    // Not sorted anywhere below: the order of these lines is part of what is tested, and it must
    // be the same with one thread and with four.
    const std::vector<std::string> unchanged_too = {decisions[0], decisions[1],
                                                    "game/ui/op.elg: unchanged",
                                                    "game/units/knight.elg: unchanged"};
    for (const char* threads : {"-j1", "-j4"}) {
        SCOPED_TRACE(threads);
        for (const bool verbose : {false, true}) {
            std::vector<std::string> args = with({"encode", "-n", threads}, repack);
            if (verbose) args.insert(args.begin() + 1, "-v");
            const RunResult r = run(dir, args);
            EXPECT_EQ(r.status, 1);
            std::vector<std::string> got = lines_of(r.err);
            ASSERT_FALSE(got.empty());
            // Compared as a prefix because the time follows the counts. The line is then taken
            // off, so that the rest can be compared exactly.
            EXPECT_EQ(got.back().rfind(
                          "elgtool: dry run; 1 converted, 2 unchanged, 0 skipped, 1 failed", 0),
                      0u);
            got.pop_back();
            EXPECT_EQ(got, verbose ? unchanged_too : decisions) << r.err;
        }
    }
    RunResult r;
    // Skipped outputs and standard output; -q leaves the failures only.
    r = run(dir, {"decode", "--dry-run", "game"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("game/ui/f1.elg -> game/ui/f1.png\n"), std::string::npos) << r.err;
    // edited/ already holds the PNG files of the base tree, so each of these decodes finds its
    // output there and the hint about --force must follow.
    r = run(dir, {"decode", "-n", "--output-dir", "edited", "game"});
    EXPECT_NE(r.err.find("edited/ui/f1.png: exists, skipped (--force replaces it)\n"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("  (--force replaces them)\n"), std::string::npos) << r.err;
    // With --stdout a dry run must not send the image either; only the decision appears, on
    // standard error.
    r = run(dir, {"decode", "-n", "--stdout", "game/ui/f1.elg"});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(lines_of(r.err).front(), "game/ui/f1.elg -> standard output");
    // The two short options are joined in one argument. Standard error must equal the single
    // failure line, so -q silences the decisions and the summary of the dry run too.
    r = run(dir, with({"encode", "-nq"}, repack));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "edited/ui/new.png: no original ui/new.elg below game (--like-missing=plain encodes "
              "it as it is)\n");
    // One check is enough for all the runs above, as none of them may write anything.
    EXPECT_EQ(tree_of(dir), before);
    fs::remove_all(dir);
}

#ifndef _WIN32
// Over generated trees with symbolic links among the originals, a repack never gives a file the
// pixels of another name: each file is left as it was or holds its own name's edit, each link
// stays the link it was, and the run fails exactly when a link had its own edit to write; a dry
// run first gives the same status and leaves every byte.
TEST(SlipsProperty, NoFileEndsWithAnotherNamesPixels) {
    for (unsigned seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        // The sequence of std::mt19937 is fixed by the standard and pick uses a plain remainder,
        // not a library distribution, so a seed draws the same numbers on every platform. pick(n)
        // gives 0 to n - 1 and needs n above 0.
        std::mt19937 random(seed);
        const auto pick = [&random](unsigned n) { return unsigned(random() % n); };
        const fs::path dir = make_temp_dir();
        struct Original {
            std::string name;  // below game/ and edited/, without the extension
            std::uint32_t w, h;
            Bytes rgba;
        };
        std::vector<Original> files;
        const unsigned count = 3 + pick(5);
        for (unsigned i = 0; i < count; ++i) {
            const std::string folder = pick(2) != 0 ? "a/" : "b/c/";
            const std::uint32_t w = 2 + pick(6), h = 2 + pick(6);
            // Names are numbered through both folders, so they are unique, and the image seed
            // changes with the number. Originals use the seeds 1 to 18.
            files.push_back({folder + "f" + std::to_string(i), w, h, image(w, h, int(i + seed))});
            fs::create_directories(dir / "game" / folder);
            fs::create_directories(dir / "edited" / folder);
            // Depth 32 keeps the alpha, so a rewritten file can be compared with its edit byte for
            // byte; any of the three header forms may occur.
            write_file(dir / "game" / (files.back().name + ".elg"),
                       elg_of(w, h, files.back().rgba, 32, pick(3), 0, 0));
        }
        // Links to the originals, each with a PNG of its name too, as decode makes them.
        std::vector<std::pair<std::string, std::size_t>> links;
        const unsigned link_count = pick(3);
        for (unsigned i = 0; i < link_count; ++i) {
            const std::size_t to = pick(count);
            // The link is put in its target's folder: a link to b/c/f2 becomes b/c/l0. That is why
            // the bare file name f2.elg is enough as the link's text.
            const std::string name =
                files[to].name.substr(0, files[to].name.rfind('/') + 1) + "l" + std::to_string(i);
            fs::create_symlink(files[to].name.substr(files[to].name.rfind('/') + 1) + ".elg",
                               dir / "game" / (name + ".elg"));
            links.push_back({name, to});
        }
        // Half the names edited, at their target's size.
        std::map<std::string, Bytes> edits;
        bool link_edited = false;
        const auto write_png = [&](const std::string& name, const Original& of, bool edited) {
            // Edits take the seeds 100 to 199. The first red byte is seed * 7 modulo 256, which
            // differs for any two seeds less than 256 apart, so an edit can't equal its original
            // by chance.
            Bytes rgba = edited ? image(of.w, of.h, int(100 + pick(100))) : of.rgba;
            write_file(dir / "edited" / (name + ".png"), png_of(of.w, of.h, rgba));
            // Recorded for names that weren't edited as well, so the lookup at the end finds an
            // entry for every original.
            edits[name] = rgba;
            return edited && rgba != of.rgba;
        };
        for (const Original& f : files)
            write_png(f.name, f, pick(2) != 0);
        // The call stands to the left of the ||, so it runs for each link; with the operands
        // swapped, a true value would skip writing the PNG files that remain.
        for (const auto& [name, to] : links)
            link_edited = write_png(name, files[to], pick(2) != 0) || link_edited;

        const Tree before = tree_of(dir);
        const RunResult d = run(dir, with({"encode", "-n"}, repack));
        EXPECT_EQ(tree_of(dir), before);
        const RunResult r = run(dir, with({"encode"}, repack));
        EXPECT_EQ(d.status, r.status) << d.err << r.err;
        // Every link collides with its target's own job; the run fails when there is one.
        EXPECT_EQ(r.status, links.empty() ? 0 : 1) << r.err;
        (void)link_edited;
        // The entry of a link holds its target's name, not the target's bytes, so the first loop
        // shows that each link is still a link to the same place even when the file behind it was
        // rewritten.
        const Tree after = tree_of(dir);
        for (const auto& [name, to] : links)
            EXPECT_EQ(after.at("game/" + name + ".elg"), before.at("game/" + name + ".elg"));
        for (const Original& f : files) {
            const std::string path = "game/" + f.name + ".elg";
            if (after.at(path) == before.at(path)) continue;
            EXPECT_EQ(decode(after.at(path)).rgba, edits.at(f.name)) << path << "\n" << r.err;
        }
        fs::remove_all(dir);
    }
}
#endif

#ifndef _WIN32
// A tree large enough that its files are looked up on several threads: a collision between the
// first job and the last is found at every -j, in the same words.
TEST(SlipsProperty, ACollisionIsFoundWhateverTheThreads) {
    const fs::path dir = make_temp_dir();
    // The names f0 and f699 below are the first and the last of this count, so they have to change
    // together with it.
    constexpr unsigned count = 700;
    fs::create_directories(dir / "in");
    for (unsigned i = 0; i < count; ++i)
        write_file(dir / "in" / ("f" + std::to_string(i) + ".elg"),
                   elg_of(1, 1, image(1, 1, 3), 32));
    std::string said;
    for (const char* threads : {"1", "3", "8"}) {
        SCOPED_TRACE(std::string("-j ") + threads);
        // Starts every round from the same state: outputs left by the round before would otherwise
        // already exist and be skipped.
        fs::remove_all(dir / "out");
        // The helper creates out/ again. f0.png doesn't exist yet, so the link points at nothing
        // when the run starts, and the collision has to be found without a target to look at.
        link(dir, "out/f699.png", "f0.png");
        const RunResult r = run(dir, {"decode", "-q", "-j", threads, "--output-dir", "out", "in"});
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find("in/f699.elg: its output out/f699.png is out/f0.png, the output of "
                             "in/f0.elg"),
                  std::string::npos)
            << r.err;
        // The first round's text becomes the model for the later ones, so the wording and order
        // must not depend on the number of threads.
        if (said.empty()) said = r.err;
        EXPECT_EQ(r.err, said);
        EXPECT_TRUE(fs::is_symlink(dir / "out/f699.png"));
        EXPECT_TRUE(fs::exists(dir / "out/f1.png"));
    }
    fs::remove_all(dir);
}
#endif

// Over generated lists of names, some holding a NUL byte after the name of a file that exists,
// decode -f opens and writes nothing for those lines: each fails alone with its line number,
// every other listed file is converted, and no file but their outputs changes.
TEST(SlipsProperty, ListedNamesAreWholeOrRefused) {
    for (unsigned seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        const auto pick = [&random](unsigned n) { return unsigned(random() % n); };
        const fs::path dir = make_temp_dir();
        fs::create_directories(dir / "in");
        const unsigned count = 2 + pick(6);
        std::vector<std::string> names;
        for (unsigned i = 0; i < count; ++i) {
            // About one name in four has no extension, which exercises the other rule for naming
            // an output further down.
            names.push_back("in/p" + std::to_string(i) + (pick(4) != 0 ? ".elg" : ""));
            const std::uint32_t w = 1 + pick(5), h = 1 + pick(5);
            write_file(dir / names.back(), elg_of(w, h, image(w, h, int(i)), 32));
        }
        std::string list;
        std::vector<unsigned> refused;
        std::vector<std::string> listed;
        const unsigned lines = 1 + pick(8);
        std::vector<bool> taken(count, false);
        for (unsigned line = 1; line <= lines; ++line) {
            const unsigned which = pick(count);
            std::string name = names[which];
            // A NUL byte after a name that exists, or within one; each name listed whole once.
            if (taken[which] || pick(3) == 0) {
                // The NUL goes to the end of the name or to a place from 1 to its length less one,
                // never to the front, so at least one character stands before it.
                name.insert(pick(2) != 0 ? name.size() : 1 + pick(unsigned(name.size() - 1)), 1,
                            '\0');
                // Without this tail the line may end in the NUL byte itself, which has to be
                // refused as well.
                name += pick(2) != 0 ? "x.elg" : "";
                refused.push_back(line);
            } else {
                listed.push_back(name);
                taken[which] = true;
            }
            // Some lines end in a carriage return and a newline. The listed names must still be
            // found, so the return can't be taken as part of the name, and the line numbers must
            // not shift.
            list += name + (pick(4) == 0 ? "\r\n" : "\n");
        }
        write_file(dir / "list", Bytes(list.begin(), list.end()));
        // Taken after the list is written, so the list itself belongs to the files that must not
        // change.
        const Tree before = tree_of(dir);
        const RunResult r = run(dir, {"decode", "-f", "--files-from", "list"});
        EXPECT_EQ(r.status, refused.empty() ? 0 : 1) << r.err;
        for (const unsigned line : refused) {
            EXPECT_NE(r.err.find("--files-from list, line " + std::to_string(line) +
                                 ": contains a NUL byte (names from find -print0 need -0)\n"),
                      std::string::npos)
                << r.err;
        }
        // One line for each refused name and one for the summary, so a second message about the
        // same line, or a message about a good name, would fail the test.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), std::ptrdiff_t(refused.size() + 1))
            << r.err;
        Tree after = tree_of(dir);
        for (const std::string& name : listed) {
            // An .elg ending is replaced and any other name is extended: in/p3.elg and in/p3 both
            // give in/p3.png. The length test keeps the unsigned subtraction from wrapping.
            const std::string output =
                name.size() > 4 && name.compare(name.size() - 4, 4, ".elg") == 0
                    ? name.substr(0, name.size() - 4) + ".png"
                    : name + ".png";
            EXPECT_EQ(after.count(output), 1u) << output;
            after.erase(output);
        }
        // With the expected outputs removed, a file written for a refused line would remain here
        // as an extra entry, unless the same name was also listed whole.
        EXPECT_EQ(after, before);
        fs::remove_all(dir);
    }
}

}  // namespace
