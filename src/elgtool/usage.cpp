/*
 * Holds the command-line help as text, and prints help, the version and usage errors. The texts
 * for the top level, info and compare are plain literals; those for decode and encode are joined
 * at their first call from their own options and two shared blocks, so an edit to a shared block
 * shows in both. Callers get pointers that stay valid until the program exits and must not be
 * freed. The printing functions return an exit status for the caller to pass on: 0 after help or
 * the version on standard output, 2 after an error on standard error.
 */
#include "elgtool/usage.hpp"

#include <cstdio>
#include <string>
#include <string_view>

#include "elg/elg.h"

// The compiler joins the adjacent literals into one string, so each line carries its own "\n";
// without it, two lines of help would run together.
const char* main_usage() {
    return "usage: elgtool info [options] INPUT...     headers, and how each stream ends\n"
           "       elgtool decode [options] INPUT...   ELG to PNG, BMP or PAM\n"
           "       elgtool encode [options] INPUT...   PNG or BMP to ELG\n"
           "       elgtool compare [options] A B       whether two images (or trees) match\n"
           "       elgtool -h | -V\n"
           "An INPUT is a file, a folder (searched below for the files the command reads)\n"
           "or - (standard input). 'elgtool COMMAND --help' lists the options of COMMAND.\n";
}

// The default pixel limit, 268435456 (2^28, such as 16384 x 16384), is spelled out here, in
// batch_options and in compare_usage. It is only text, so a new default has to be edited in all
// three places.
const char* info_usage() {
    return "usage: elgtool info [options] INPUT...\n"
           "Prints one line per ELG file (folders: *.elg, any case): header form (short, 1\n"
           "or 2), size, depth, aux1, aux2, chunks, payload bytes, how each stream ends.\n"
           "  --json              one JSON object per input, failures included\n"
           "  --max-pixels N      refuse larger images (default 268435456; 0: no limit)\n"
           "  --files-from FILE   read INPUTs from FILE, one a line (-: standard input)\n"
           "  -0, --null          the names of --files-from end with NUL (find -print0)\n"
           "  -h, --help          this text\n"
           "  -V, --version       the version\n"
           "Exit status: 0 every file read, 1 some file could not be, 2 usage error.\n";
}

namespace {

// The options that decode and encode share, in the order both list them: where the outputs go,
// then how the batch runs.
constexpr std::string_view output_options =
    "  -o, --output FILE   the output file of the one INPUT\n"
    "  --output-dir DIR    the outputs below DIR, each folder INPUT's tree mirrored\n"
    "                      (-o DIR/, with its separator, says the same)\n"
    "  --stdout            write the one INPUT's output to standard output\n"
    "  -f, --force         replace existing outputs, through symbolic links too\n"
    "                      (default: a folder's are skipped and counted, a named one\n"
    "                      is refused)\n"
    "  -n, --dry-run       list every decision, file by file, and write nothing; the\n"
    "                      exit status is the one the run would give\n";

// This block ends with the exit statuses, so it has to be the last piece of any text that uses it.
constexpr std::string_view batch_options =
    "  --preserve-time     give each output the modification time of its input\n"
    "  -j, --jobs N        threads (default 0: every core), within half the memory\n"
    "  --max-pixels N      refuse larger images (default 268435456; 0: no limit)\n"
    "  --files-from FILE   read INPUTs from FILE, one a line (-: standard input)\n"
    "  -0, --null          the names of --files-from end with NUL (find -print0)\n"
    "  --progress          show the progress line (default: when stderr is a tty)\n"
    "  --no-progress       never show it\n"
    "  -v, --verbose       a line for every file, skipped ones included, and for\n"
    "                      stale temporary files removed\n"
    "  -q, --quiet         say failures only\n"
    "  -h, --help          this text\n"
    "  -V, --version       the version\n"
    "Exit status: 0 nothing failed, 1 some file failed or none was found, 2 usage\n"
    "error.\n";

}  // namespace

// The text is a function-local static: it is joined once, at the first call, and C++ makes that
// initialisation safe when threads call at the same time. The options of decode alone stand
// between the two shared blocks. --level is among them because its range here is 1 to 12, while
// encode takes 1 to 9.
const char* decode_usage() {
    static const std::string text =
        std::string(
            "usage: elgtool decode [options] INPUT...\n"
            "Converts ELG images (folders: *.elg, any case); each output goes beside its\n"
            "input, its extension replaced, unless -o or --output-dir says otherwise.\n"
            "  --to FORMAT         png (default), bmp (as rastify writes), bmp5 (BMP with\n"
            "                      alpha) or pam; without it, the extension of -o FILE\n") +
        std::string(output_options) +
        "  --level N           PNG compression, 1 fastest (default) to 12 smallest; a\n"
        "                      build on zlib (as for Windows) takes 10 to 12 as 9\n"
        "  --strict            a stream that runs out or is damaged fails its file\n"
        "                      (default: warns); a terminator is a proper ending\n" +
        std::string(batch_options);
    // The pointer outlives the call only because `text` is static and const; with an ordinary
    // local string it would dangle on return.
    return text.c_str();
}

// Built once like decode_usage, but here the command's own options all come first and the two
// shared blocks follow back to back.
const char* encode_usage() {
    static const std::string text =
        std::string(
            "usage: elgtool encode [options] INPUT...\n"
            "Converts PNG and BMP images (folders: *.png and *.bmp, any case) to ELG; each\n"
            "output goes beside its input unless -o or --output-dir says otherwise.\n"
            "  --depth 24|32       24: colour only (alpha dropped); default: 24 when every\n"
            "                      pixel is opaque, else 32\n"
            "  --level N           1 fastest to 9 smallest (default: the library's)\n"
            "  --form short|1|2    header: the short form (default) or a long form\n"
            "  --aux1 N, --aux2 N  a long form's aux fields, 0 to 65535 (default 0)\n"
            "  --like ELG|DIR      keep the header form, bytes 0-2, aux fields, chunks and\n"
            "                      depth of that file, or of each input's original: the ELG\n"
            "                      file at its path below DIR (same stem, .elg in any case)\n"
            "  --like-missing plain|fail\n"
            "                      an input with no original below DIR: plain encodes it\n"
            "                      with the defaults, fail (the default) fails it\n"
            "  --changed           leave an output untouched when it already has the input's\n"
            "                      pixels (counted as unchanged), else replace it keeping\n"
            "                      its header and depth; never through a symbolic link\n"
            "  --new-size          accept an input whose width or height differs from its\n"
            "                      original's (default: it fails)\n") +
        std::string(output_options) + std::string(batch_options);
    return text.c_str();
}

// Shares nothing with batch_options, because the statuses mean something else: a file that cannot
// be read gives 2 here, whereas in a batch a failed file gives 1, and here 1 says that the pixels
// differ or an image is missing.
const char* compare_usage() {
    return "usage: elgtool compare [options] A B\n"
           "Compares the pixels of two images, each an ELG, PNG or BMP file (told apart by\n"
           "their first bytes), as decode and encode read them: red, green, blue and alpha\n"
           "(255 for an image without alpha). Says how many pixels differ, and the first.\n"
           "A and B may be two folders: the images at one path below each are compared,\n"
           "the extension aside (units/a.elg with units/a.png), with a line for each pair\n"
           "that differs, each image the other tree lacks and each that cannot be read,\n"
           "then a summary.\n"
           "  --json              one JSON object per pair (folders: no summary)\n"
           "  --max-pixels N      refuse larger images (default 268435456; 0: no limit)\n"
           "  -j, --jobs N        threads for folders (default 0: every core)\n"
           "  -q, --quiet         say nothing but failures: the status tells\n"
           "  -h, --help          this text\n"
           "  -V, --version       the version\n"
           "Exit status: 0 the same pixels, 1 they differ (or an image is missing), 2 usage\n"
           "error or a file that cannot be read.\n";
}

// Points the user to the help instead of printing it whole. With `what` "unknown option --x" and
// `command` "decode", it prints "elgtool: unknown option --x" and then "Try 'elgtool decode
// --help'."; an empty `command`, for an error before any command is known, leads to "elgtool
// --help".
int usage_error(const std::string& what, const std::string& command) {
    const std::string help = command.empty() ? "elgtool --help" : "elgtool " + command + " --help";
    // `what` goes in as an argument and not as the format, so a '%' in text the user typed is
    // printed as it stands.
    std::fprintf(stderr, "elgtool: %s\nTry '%s'.\n", what.c_str(), help.c_str());
    return 2;
}

// The number comes from the ELG library's elg_version(), so no separate version of the tool is
// kept here.
int print_version() {
    std::printf("elgtool %s\n", elg_version());
    return 0;
}

// `usage` is one of the texts above. fputs adds no newline of its own, unlike puts, so each text
// has to end with one.
int print_help(const char* usage) {
    std::fputs(usage, stdout);
    return 0;
}
