/*
 * Compares the pixels of two images, or of the images that two folders have at the same paths, and
 * turns the outcome into an exit status. compare_command parses the options into one Settings,
 * looks at what the two operands are and hands over to compare_files or compare_folders. For
 * folders, both trees are walked and paired first; then several threads run compare_pair, which
 * returns its text and prints nothing. The texts are printed in the order of the pairs, whichever
 * thread ends first. The threads share one Trees, and a mutex guards the results, the counts and
 * the output.
 */
#include "elgtool/commands/compare_command.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>

#include "elgtool/batch/memory_budget.hpp"
#include "elgtool/command_line/batch_options.hpp"
#include "elgtool/command_line/completion.hpp"
#include "elgtool/command_line/input_walk.hpp"
#include "elgtool/command_line/path_separator.hpp"
#include "elgtool/command_line/usage.hpp"
#include "elgtool/commands/compare_images.hpp"
#include "elgtool/commands/compare_trees.hpp"
#include "elgtool/commands/input_kind.hpp"
#include "elgtool/commands/json_text.hpp"
#include "elgtool/commands/read_elg_file.hpp"
#include "imageio/io.hpp"

namespace {

int usage(const std::string& what) {
    return usage_error(what, "compare");
}

// Standard output, flushed; false (said on standard error) when it cannot be written.
bool flush_output() {
    // printf may only fill a buffer, so a full disk or a closed pipe can show first at the flush.
    // Callers turn false into status 2, in place of the status that the comparison gave.
    if (std::fflush(stdout) == 0) return true;
    std::fprintf(stderr, "elgtool: could not write standard output (%s)\n", std::strerror(errno));
    return false;
}

// Filled by the handlers of compare_rows and only read after that, so the worker threads share it
// without a lock.
struct Settings {
    bool json = false;
    BatchOptions options;
};

// Reads A, then B, and stops at the first that fails, so B is not opened when A cannot be read.
// The status is 0 for the same pixels, 1 for different pixels or sizes, and 2 for a failed read or
// a failed write of the result.
int compare_files(const std::string& a_path, const std::string& b_path, const Settings& s) {
    ReadResult images[2];
    const std::string* paths[2] = {&a_path, &b_path};
    for (int i = 0; i < 2; ++i) {
        images[i] = read_any_image(*paths[i], s.options.max_pixels);
        if (!images[i].error.empty()) {
            // With --json a failure also gives one object on standard output, so that the pair has
            // its line either way; --quiet drops that object but not the message on standard
            // error.
            const std::string failure = *paths[i] + ": " + images[i].error;
            if (s.json && !s.options.quiet) {
                std::printf("{\"a\":%s,\"b\":%s,\"error\":%s}\n", json_string(a_path).c_str(),
                            json_string(b_path).c_str(), json_string(failure).c_str());
            }
            // Flushed before the message so that the two streams keep their order where both go to
            // one place. The result is ignored, as the status is 2 already.
            std::fflush(stdout);
            std::fprintf(stderr, "%s\n", failure.c_str());
            return 2;
        }
        // A warning leaves the image usable: the pixels that were read are compared, and the
        // status comes from them alone.
        if (!images[i].warning.empty() && !s.options.quiet)
            std::fprintf(stderr, "%s: warning: %s\n", paths[i]->c_str(), images[i].warning.c_str());
    }
    const Image& a = images[0].image;
    const Image& b = images[1].image;
    const Difference d = compare_images(a, b);
    if (!s.options.quiet) {
        const std::string result = s.json ? difference_json(a_path, b_path, a, b, d)
                                          : difference_text(a_path, b_path, a, b, d);
        std::printf("%s\n", result.c_str());
    }
    if (!flush_output()) return 2;
    return same_pixels(d) ? 0 : 1;
}

// The values index counts[4] in compare_folders, so a new one needs a larger array there.
enum class Verdict { same, differ, missing, unreadable };

// What comparing one pair of two trees gives: its verdict and what to say of it.
struct PairResult {
    Verdict verdict = Verdict::same;
    std::string out;  // lines for standard output
    std::string err;  // lines for standard error
};

// What all the threads share. The roots and settings are references to compare_folders' arguments
// and must outlive the threads; not_files is filled before the first thread starts and only
// searched afterwards, so it needs no lock.
struct Trees {
    const std::string& a_root;
    const std::string& b_root;
    const Settings& settings;
    MemoryBudget budget{};
    // The names that the walks found but could not take as files (a link to nothing, a FIFO),
    // by their paths, with why: each is unreadable, never missing.
    std::map<std::string, std::string> not_files{};
};

// The path of a file below `root`, as the walk gave it.
std::string join_below(const std::string& root, const std::string& path) {
    // "game" and "units/a.elg" give "game/units/a.elg". The result has to match the walk's own
    // path exactly, because compare_pair looks it up in not_files.
    return join_path(root, path);
}

// The path of a pair's image in one tree: null when the tree has none, and a list of every one
// when it has several of one name (units/a.bmp and units/a.elg), so that JSON says which.
std::string json_path(const std::vector<std::string>& paths, const std::string& root) {
    if (paths.empty()) return "null";
    if (paths.size() == 1) return json_string(join_below(root, paths[0]));
    std::string list = "[";
    // The list is longer than its opening bracket once a path is in it, which is when a comma is
    // due.
    for (const std::string& path : paths)
        list += (list.size() > 1 ? "," : "") + json_string(join_below(root, path));
    return list + "]";
}

// "game/units/a.bmp and game/units/a.png", for a name with several images in one tree.
std::string several(const std::vector<std::string>& paths, const std::string& root) {
    std::string text;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        // Three paths read "x, y and z": nothing before the first, a comma before those in the
        // middle, "and" before the last.
        text += i == 0 ? "" : i + 1 < paths.size() ? ", " : " and ";
        text += join_below(root, paths[i]);
    }
    return text;
}

// The bytes that comparing the image at `path` holds: its file and its pixels, from its header.
std::uint64_t image_bytes(const std::string& path) {
    // An estimate made ahead of the real read, so nothing here is reported: a file that cannot be
    // opened counts 0, and read_any_image says why when it tries the same path.
    const int fd = open(path.c_str(), O_RDONLY | binary_mode);
    if (fd < 0) return 0;
    std::uint8_t head[input_head_bytes];
    struct stat status {};
    const std::uint64_t size = fstat(fd, &status) == 0 ? std::uint64_t(status.st_size) : 0;
    const IoResult got = read_full(fd, head);
    close(fd);
    const std::span<const std::uint8_t> first(head, got.size);
    // Of an ELG file, only what its image can need is read.
    const ReadBound bound = elg_read_bound(first);
    // An ELG file of 10,000,000 bytes whose header bounds the read at 200,000 counts 200,000;
    // other kinds, and headers that give no bound, count the whole file.
    const bool bounded = input_kind(first) == InputKind::elg && bound.known && bound.bytes < size;
    // Four bytes of RGBA for each pixel: a file of 15,054 bytes with 100 x 50 pixels counts 15,054
    // + 20,000 = 35,054.
    return (bounded ? bound.bytes : size) + 4 * input_pixels(first);
}

// Several threads run this at once, so it leaves printing to its caller and changes nothing shared
// but the budget. First each tree's side is checked for several images of one name and for a name
// that is no file, then for a missing counterpart; only after that are pixels read.
PairResult compare_pair(Trees& t, const TreePair& pair) {
    const Settings& s = t.settings;
    PairResult r;
    // Puts the failure on standard error in either mode, and with --json also an object on
    // standard output, where the pair's result would have been.
    const auto say_error = [&](const std::string& failure) {
        r.verdict = Verdict::unreadable;
        r.err += failure + "\n";
        if (s.json) {
            r.out += "{\"a\":" + json_path(pair.a, t.a_root) +
                     ",\"b\":" + json_path(pair.b, t.b_root) +
                     ",\"error\":" + json_string(failure) + "}\n";
        }
    };
    for (const auto& [paths, root] : {std::pair{&pair.a, &t.a_root}, {&pair.b, &t.b_root}}) {
        if (paths->size() > 1) {
            say_error(several(*paths, *root) + ": images of one name; compare them one by one");
            return r;
        }
        // The lack is judged after the loop, so that a lone name that is no file makes the pair
        // unreadable and not missing.
        if (paths->empty()) continue;
        const std::string path = join_below(*root, paths->front());
        if (const auto found = t.not_files.find(path); found != t.not_files.end()) {
            say_error(path + ": " + found->second);
            return r;
        }
    }
    if (pair.a.empty() || pair.b.empty()) {
        // At most one side may be empty: when A's is, the first path of B is taken without a
        // check.
        const bool in_a = !pair.a.empty();
        const std::string& path = in_a ? pair.a[0] : pair.b[0];
        const std::string& other = in_a ? t.b_root : t.a_root;
        r.verdict = Verdict::missing;
        if (s.json) {
            r.out += "{\"a\":" + json_path(pair.a, t.a_root) +
                     ",\"b\":" + json_path(pair.b, t.b_root) + ",\"same\":false}\n";
        } else {
            // With the roots game and mod: "game/units/a.elg: mod has no units/a.elg, .png or
            // .bmp".
            r.out += join_below(in_a ? t.a_root : t.b_root, path) + ": " + other + " has no " +
                     pair.name + ".elg, .png or .bmp\n";
        }
        return r;
    }
    const std::string a_path = join_below(t.a_root, pair.a[0]);
    const std::string b_path = join_below(t.b_root, pair.b[0]);
    const std::uint64_t bytes = image_bytes(a_path) + image_bytes(b_path);
    // Taken for both images together before either is read. The same `bytes` goes back at the end,
    // also after a failed read, or the budget would shrink from pair to pair.
    take_memory(t.budget, bytes);
    ReadResult a = read_any_image(a_path, s.options.max_pixels);
    // B stays unread once A has failed; its empty result carries no error, so the message is A's.
    ReadResult b = a.error.empty() ? read_any_image(b_path, s.options.max_pixels) : ReadResult{};
    if (!a.error.empty() || !b.error.empty()) {
        say_error(!a.error.empty() ? a_path + ": " + a.error : b_path + ": " + b.error);
    } else {
        for (const auto& [read, path] : {std::pair{&a, &a_path}, {&b, &b_path}})
            if (!read->warning.empty()) r.err += *path + ": warning: " + read->warning + "\n";
        const Difference d = compare_images(a.image, b.image);
        r.verdict = same_pixels(d) ? Verdict::same : Verdict::differ;
        // With --json each compared pair gets an object; in text a pair with the same pixels adds
        // no line and shows only in the summary.
        if (s.json) {
            r.out += difference_json(a_path, b_path, a.image, b.image, d) + "\n";
        } else if (r.verdict == Verdict::differ) {
            r.out += difference_text(a_path, b_path, a.image, b.image, d) + "\n";
        }
    }
    // The pixels are freed before their share is given back, so that the budget does not offer
    // memory that is still held.
    a = {};
    b = {};
    give_back_memory(t.budget, bytes);
    return r;
}

bool is_folder(const std::string& path) {
    struct stat status {};
    // "-" means standard input even where a folder has that name. stat follows links, so a link to
    // a folder counts as one, and a path that is not there gives false.
    return path != "-" && stat(stat_name(path).c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// Finds all the pairs before comparing any, since a missing image is known only when both walks
// are done; then the threads draw pairs from one counter.
int compare_folders(const std::string& a_root, const std::string& b_root, const Settings& s) {
    // hardware_concurrency gives 0 when it cannot tell, hence the floor of one thread.
    const unsigned threads =
        s.options.jobs != 0 ? s.options.jobs : std::max(1u, std::thread::hardware_concurrency());
    const std::vector<std::string_view> extensions = {".elg", ".png", ".bmp"};
    std::vector<std::string> below[2];
    std::map<std::string, std::string> not_files;
    std::uint64_t unreadable = 0;
    const std::string* roots[2] = {&a_root, &b_root};
    for (int i = 0; i < 2; ++i) {
        const WalkResult walk = walk_inputs({*roots[i]}, extensions, threads);
        // What a walk failed on belongs to no pair, so it is said and counted here, even with
        // --quiet, and joins the pairs' own count at the end.
        for (const std::string& line : failure_lines(walk.failures)) {
            std::fprintf(stderr, "%s\n", line.c_str());
            ++unreadable;
        }
        // Kept relative to its own root, so that game/units/a.elg and mod/units/a.png can meet as
        // units/a.
        for (const Input& in : walk.inputs)
            below[i].push_back(path_below(*roots[i], in.path));
        for (const WalkFailure& f : walk.not_files) {
            // Paired like a file, so that it is reported in its place among the pairs; the map
            // entry, under the full path, keeps compare_pair from opening it.
            below[i].push_back(path_below(*roots[i], f.path));
            not_files[f.path] = f.reason;
        }
    }
    const std::vector<TreePair> pairs = pair_trees(below[0], below[1]);

    Trees t{a_root, b_root, s};
    t.not_files = std::move(not_files);
    t.budget.total = default_memory_budget();
    std::vector<PairResult> results(pairs.size());
    std::vector<bool> done(pairs.size(), false);
    std::size_t said = 0;  // the results before this one are said, in the order of the pairs
    std::uint64_t counts[4] = {};
    std::mutex lock;
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        // Each index goes to one thread. `next` runs past the end, once for each thread that finds
        // nothing left, which the test allows for.
        for (std::size_t i = next++; i < pairs.size(); i = next++) {
            PairResult r = compare_pair(t, pairs[i]);
            const std::lock_guard guard(lock);
            results[i] = std::move(r);
            done[i] = true;
            // Says the finished results from `said` on and stops at the first gap. If pair 1 ends
            // before pair 0, nothing is said yet; when pair 0 ends, its thread says both and
            // `said` becomes 2.
            for (; said < pairs.size() && done[said]; ++said) {
                PairResult& ready = results[said];
                ++counts[int(ready.verdict)];
                if (!s.options.quiet) {
                    std::fputs(ready.out.c_str(), stdout);
                    std::fflush(stdout);
                }
                // With --quiet only failures get through; the warnings of pairs that were compared
                // are dropped.
                if (!s.options.quiet || ready.verdict == Verdict::unreadable)
                    std::fputs(ready.err.c_str(), stderr);
                // Frees the text once it is said, so that only results waiting for an earlier pair
                // hold any.
                ready = {};
            }
        }
    };
    std::vector<std::thread> pool;
    try {
        // Starts at 1 because this thread works too: 8 threads and 3 pairs start 2 more, and a
        // single pair or none starts no others.
        for (unsigned i = 1; i < std::min<std::size_t>(threads, pairs.size()); ++i)
            pool.emplace_back(work);
    } catch (const std::system_error&) {
        // Fewer threads: those started and this one compare them all.
    }
    work();
    // The counts are read below without the lock, so every thread has to end first.
    for (std::thread& thread : pool)
        thread.join();

    const std::uint64_t same = counts[int(Verdict::same)], differ = counts[int(Verdict::differ)];
    const std::uint64_t missing = counts[int(Verdict::missing)];
    unreadable += counts[int(Verdict::unreadable)];
    if (!s.options.quiet && !s.json) {
        // uint64_t is unsigned long on some platforms, so the casts make the arguments fit %llu.
        std::printf("elgtool: %llu the same, %llu differ, %llu missing, %llu unreadable\n",
                    static_cast<unsigned long long>(same), static_cast<unsigned long long>(differ),
                    static_cast<unsigned long long>(missing),
                    static_cast<unsigned long long>(unreadable));
    }
    if (!flush_output()) return 2;
    // An unreadable image outweighs the rest: 3 pairs that differ and 1 unreadable give 2, not 1.
    return unreadable != 0 ? 2 : differ + missing != 0 ? 1 : 0;
}

// compare's options, in the order the parser searches them; the help lists them in another.
struct CompareRows {
    OptionRow help, version, json, max_pixels, quiet, jobs;
};

// The handlers keep references to `s` and `ending`, so both must outlive the rows. A handler
// returns its error text, which is empty when the option is accepted.
CompareRows compare_rows(Settings& s, Ending& ending) {
    const SharedRows shared = shared_rows(s.options, ending);
    return {
        .help = shared.help,
        .version = shared.version,
        .json = {"json", 0, nullptr, "one JSON object per pair (folders: no summary)", "",
                 [&s](const std::string&) {
                     s.json = true;
                     return std::string();
                 }},
        .max_pixels = shared.max_pixels,
        .quiet = with_help(shared.quiet, "say nothing but failures: the status tells"),
        .jobs = with_help(shared.jobs, "threads for folders (default {default}: every core)"),
    };
}

std::vector<OptionRow> compare_table(const CompareRows& r) {
    return {r.help, r.version, r.json, r.max_pixels, r.quiet, r.jobs};
}

std::string compare_help(const CompareRows& r) {
    const OptionRow* rows[] = {&r.json, &r.max_pixels, &r.jobs, &r.quiet, &r.help, &r.version};
    return "usage: elgtool compare [options] A B\n"
           "Compares the pixels of two images, each an ELG, PNG or BMP file (told apart by\n"
           "their first bytes), as decode and encode read them: red, green, blue and alpha\n"
           "(255 for an image without alpha). Says how many pixels differ, and the first.\n"
           "A and B may be two folders: the images at one path below each are compared,\n"
           "the extension aside (units/a.elg with units/a.png), with a line for each pair\n"
           "that differs, each image the other tree lacks and each that cannot be read,\n"
           "then a summary.\n" +
           option_help(rows) +
           "Exit status: 0 the same pixels, 1 they differ (or an image is missing), 2 usage\n"
           "error or a file that cannot be read.\n";
}

}  // namespace

std::vector<ListedOption> compare_option_rows() {
    // For listing only: the handlers are never run.
    static Settings settings;
    static Ending ending = Ending::go_on;
    return listed_options(compare_table(compare_rows(settings, ending)), {});
}

int compare_command(const std::vector<std::string>& args) {
    Settings s;
    Ending ending = Ending::go_on;
    const CompareRows r = compare_rows(s, ending);
    const std::vector<OptionRow> table = compare_table(r);
    const CommandLine line = parse_command_line(args, table);
    // The help is passed as a function, so its text is built only if it is called for. A negative
    // result means to go on; any other is the status to end with.
    const int ended = apply_command_line(line, ending, "compare", [&] { return compare_help(r); });
    if (ended >= 0) return ended;
    if (line.operands.size() != 2) {
        return usage("compare takes two images or two folders, not " +
                     std::to_string(line.operands.size()));
    }
    const std::string& a = line.operands[0];
    const std::string& b = line.operands[1];
    if (a == "-" && b == "-") return usage("standard input (-) can be read once only");
    const bool a_folder = is_folder(a), b_folder = is_folder(b);
    if (a_folder && b_folder) return compare_folders(a, b, s);
    if (a_folder || b_folder) {
        // A folder beside something that is not there: that is what is wrong.
        const std::string& other = a_folder ? b : a;
        struct stat status {};
        if (other != "-" && stat(stat_name(other).c_str(), &status) != 0) {
            std::fprintf(stderr, "%s: could not open (%s)\n", other.c_str(), std::strerror(errno));
            return 2;
        }
        return usage("compare takes two images or two folders, not a folder and " +
                     std::string(other == "-" ? "standard input" : "an image"));
    }
    // Also reached when neither path exists; read_any_image then says that A could not be opened.
    return compare_files(a, b, s);
}
