// elgtool's command line as plain functions: the parser over option rows, the shared rows'
// handlers, the help made from the rows, and where each input's output goes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "elgtool/command_line/batch_options.hpp"
#include "elgtool/command_line/option_parser.hpp"
#include "elgtool/command_line/option_values.hpp"
#include "elgtool/command_line/output_paths.hpp"
#include "elgtool/command_line/pixel_limit.hpp"
#include "elgtool/command_line/usage.hpp"
#include "elgtool/commands/input_kind.hpp"
#include "support/bytes.hpp"

namespace {

// Rows whose handlers record what they were given, "name=value" or "name".
std::vector<OptionRow> recording_rows(std::vector<std::string>& applied) {
    // Returns a handler that holds a reference to the caller's vector, so that vector must outlive
    // the rows. The local factory itself may go away on return, because the inner lambda refers to
    // the vector directly and keeps only a pointer to a string literal for the name.
    const auto rec = [&applied](const char* name) {
        return [&applied, name](const std::string& value) {
            // An empty value is recorded as the bare name, so "--output=" and an option without a
            // value look alike here: the first leaves "output", while "--jobs=2" leaves "jobs=2".
            applied.push_back(std::string(name) + (value.empty() ? "" : "=" + value));
            return std::string();
        };
    };
    // A row without a short letter has 0 there, and one that takes no value has nullptr as its
    // value's name. The order matters: the ambiguity messages expect progress before
    // preserve-time, and output before output-dir. Those pairs also share the prefixes the cases
    // abbreviate.
    return {{"force", 'f', nullptr, "f", "", rec("force")},
            {"jobs", 'j', "N", "j", "", rec("jobs")},
            {"output", 'o', "FILE", "o", "", rec("output")},
            {"output-dir", 0, "DIR", "d", "", rec("output-dir")},
            {"quiet", 'q', nullptr, "q", "", rec("quiet")},
            {"progress", 0, nullptr, "p", "", rec("progress")},
            {"preserve-time", 0, nullptr, "t", "", rec("preserve-time")}};
}

// Parts are separated by one space, with none at the ends, and an empty list gives "". The tests
// compare these strings, so the order of the parts counts.
std::string joined(const std::vector<std::string>& parts) {
    std::string text;
    for (const std::string& part : parts)
        text += (text.empty() ? "" : " ") + part;
    return text;
}

// The parser splits as getopt_long does, and each option's row is the one that runs.
TEST(OptionParser, SplitsAsGetoptLongAndDispatchesByRow) {
    // In "-fj 8", f takes no value, so j is read from the same cluster; nothing follows j there,
    // so the next argument, 8, is its value. In "-j4" the rest of the cluster is the value
    // instead, and in "-qj" there is neither, which is the error.
    const struct {
        std::vector<std::string> args;
        std::string applied;   // the handlers run, in order
        std::string operands;  // what is left
        // Empty when the line parses, otherwise the whole message. The recording handlers refuse
        // nothing, so any error here comes from the parser.
        std::string error;
    } cases[] = {
        {{"-fq", "a"}, "force quiet", "a", ""},
        {{"-j4", "-fj", "8", "a"}, "jobs=4 force jobs=8", "a", ""},
        {{"--jobs=2", "--jobs", "3"}, "jobs=2 jobs=3", "", ""},
        // A prefix of one option only names it; an exact name wins over longer ones.
        {{"--fo", "--qu", "--output", "x", "--output-d=y"},
         "force quiet output=x output-dir=y",
         "",
         ""},
        {{"--output="}, "output", "", ""},  // an empty value is the handler's to refuse
        {{"-", "a", "--", "-f", "--jobs"}, "", "- a -f --jobs", ""},
        {{"a", "-f", "b"}, "force", "a b", ""},
        // Candidates are named in the rows' order, not the alphabet's.
        {{"--pr"}, "", "", "option --pr is ambiguous: it could be --progress or --preserve-time"},
        {{"--o", "x"}, "", "", "option --o is ambiguous: it could be --output or --output-dir"},
        {{"--p"}, "", "", "option --p is ambiguous: it could be --progress or --preserve-time"},
        {{"--x"}, "", "", "unknown option --x"},
        {{"-fx"}, "", "", "unknown option -x"},
        {{"--force=1"}, "", "", "option --force takes no value"},
        {{"--jobs"}, "", "", "option --jobs needs a value"},
        {{"-qj"}, "", "", "option -j needs a value"},
        // A usage error anywhere stops the line before any handler runs.
        {{"-f", "--x"}, "", "", "unknown option --x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(joined(c.args));
        std::vector<std::string> applied;
        // The rows' handlers write into the vector declared just before, which therefore starts
        // empty for each case and is destroyed after the rows.
        const std::vector<OptionRow> rows = recording_rows(applied);
        const CommandLine line = parse_command_line(c.args, rows);
        // A constant go_on is enough here: no recording handler ends the line, so every parsed
        // option runs.
        EXPECT_EQ(apply_options(line, Ending::go_on), c.error);
        // For the error cases this expects nothing, which proves that even valid options before
        // the mistake, such as -f in "-f --x", did not run.
        EXPECT_EQ(joined(applied), c.applied);
        EXPECT_EQ(joined(line.operands), c.error.empty() ? c.operands : "");
    }
}

// The shared rows' handlers: what each value sets, what each refuses, and -h and -V ending the
// line where they stand.
TEST(SharedRows, EachRowSetsItsOptionOrSaysWhatIsWrong) {
    const struct {
        std::vector<std::string> args;
        std::string error;
        // Stays go_on when a handler refuses a value: in "-j x -h" the refusal comes first, so -h
        // is never reached.
        Ending ending;
        std::string set;  // the fields that differ from their defaults, as set_fields says them
    } cases[] = {
        {{}, "", Ending::go_on, ""},
        {{"-o", "x.png"}, "", Ending::go_on, "output=x.png"},
        {{"-o", "out/"}, "", Ending::go_on, "dir=out/"},  // -o DIR/ says a folder
        {{"--output-dir", "out"}, "", Ending::go_on, "dir=out"},
        {{"-j", "4096", "--max-pixels=0"}, "", Ending::go_on, "jobs=4096 max=0"},
        {{"-fqvn0", "--stdout", "--preserve-time"},
         "",
         Ending::go_on,
         "force quiet verbose dry null stdout time"},
        {{"--progress", "--no-progress"}, "", Ending::go_on, "progress=0"},
        {{"--no-progress", "--progress"}, "", Ending::go_on, "progress=1"},
        {{"--files-from", "-"}, "", Ending::go_on, "list=-"},
        {{"-j", "4097"},
         "-j wants a number of threads from 0 (every core) to 4096, not '4097'",
         Ending::go_on,
         ""},
        {{"-j", "-1"},
         "-j wants a number of threads from 0 (every core) to 4096, not '-1'",
         Ending::go_on,
         ""},
        {{"--max-pixels", "1e6"},
         "--max-pixels wants a number of pixels (0: no limit), not '1e6'",
         Ending::go_on,
         ""},
        {{"--max-pixels", "18446744073709551616"},
         "--max-pixels wants a number of pixels (0: no limit), not '18446744073709551616'",
         Ending::go_on,
         ""},
        {{"-o", ""}, "-o needs a path", Ending::go_on, ""},
        {{"--output-dir="}, "--output-dir needs a path", Ending::go_on, ""},
        {{"--files-from="}, "--files-from needs a file (-: standard input)", Ending::go_on, ""},
        // -h and -V end the line where they stand: what follows is never looked at.
        {{"-f", "-h", "-j", "x"}, "", Ending::help, "force"},
        {{"-V", "-h"}, "", Ending::version, ""},
        {{"-j", "x", "-h"},
         "-j wants a number of threads from 0 (every core) to 4096, not 'x'",
         Ending::go_on,
         ""},
    };
    // Lists fields in this function's fixed order, not the command line's, so expected strings
    // must follow the order below: output, dir, jobs, max, the flags, progress, list.
    const auto set_fields = [](const BatchOptions& o) {
        const BatchOptions fresh;
        std::vector<std::string> set;
        if (o.output != fresh.output) set.push_back("output=" + o.output);
        if (o.output_dir != fresh.output_dir) set.push_back("dir=" + o.output_dir);
        if (o.jobs != fresh.jobs) set.push_back("jobs=" + std::to_string(o.jobs));
        if (o.max_pixels != fresh.max_pixels) set.push_back("max=" + std::to_string(o.max_pixels));
        // Flags are listed when true rather than compared with a fresh object. This relies on
        // their all being false by default, which the case with no arguments checks by expecting
        // an empty string.
        const std::pair<bool, const char*> flags[] = {
            {o.force, "force"},       {o.quiet, "quiet"},         {o.verbose, "verbose"},
            {o.dry_run, "dry"},       {o.null_separated, "null"}, {o.to_stdout, "stdout"},
            {o.preserve_time, "time"}};
        for (const auto& [on, name] : flags)
            if (on) set.push_back(name);
        // One case expects progress=0 and another progress=1, so the default must be a third
        // value; were it either of these, that case would list nothing.
        if (o.progress != fresh.progress) set.push_back("progress=" + std::to_string(o.progress));
        if (o.files_from != fresh.files_from) set.push_back("list=" + o.files_from);
        return set;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(joined(c.args));
        BatchOptions options;
        // One variable serves both sides: the handlers of -h and -V change it through the rows,
        // and apply_options is given it to know when to stop. In "-f -h -j x" force is set, -h
        // ends the line, and the bad value x is never refused.
        Ending ending = Ending::go_on;
        // The rows are tied to these options and this ending, so both are made first and anew for
        // each case; nothing set by one case reaches the next.
        const SharedRows shared = shared_rows(options, ending);
        const std::vector<OptionRow> rows = converting_rows(shared);
        const std::string error = apply_options(parse_command_line(c.args, rows), ending);
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(ending, c.ending);
        // After an error the fields are not compared, since options standing before the refused
        // one may already have been applied.
        if (c.error.empty()) {
            EXPECT_EQ(joined(set_fields(options)), c.set);
        }
    }
}

// Every converting command's table holds each shared row once, and its help lists each once.
TEST(SharedRows, TheTableAndTheHelpHoldEveryRowOnce) {
    BatchOptions options;
    Ending ending = Ending::go_on;
    const SharedRows shared = shared_rows(options, ending);
    std::vector<std::string> in_table, in_help;
    for (const OptionRow& row : converting_rows(shared))
        in_table.push_back(row.name);
    // The help lists hold pointers to rows rather than rows, so shared has to stay alive while
    // they are walked. The two parts together must cover the whole table.
    for (const auto& part : {output_help_rows(shared), batch_help_rows(shared)})
        for (const OptionRow* row : part)
            in_help.push_back(row->name);
    // The help may group rows in another order than the table, so both are sorted before
    // comparing. Sorting also puts equal names side by side, which adjacent_find needs to see a
    // duplicate.
    std::sort(in_table.begin(), in_table.end());
    std::sort(in_help.begin(), in_help.end());
    EXPECT_EQ(in_table, in_help);
    EXPECT_EQ(std::adjacent_find(in_table.begin(), in_table.end()), in_table.end());
    // Counts the members of SharedRows, which works only while it holds nothing but OptionRow
    // members. It catches a row added to the struct but left out of both the table and the help,
    // which the two checks above would let pass.
    EXPECT_EQ(in_table.size(), sizeof(SharedRows) / sizeof(OptionRow));
}

// The help's lines from rows: names in a column of 20, the help from column 22, further lines
// below it, a name too long for its column with its help below, a row beside the one before,
// and a default printed from the row.
TEST(OptionValues, NumbersAndChoicesAreReadOrWordedAlike) {
    // Starts at a value other than the one parsed, so the check for 9 shows that it was really
    // written. 9 is also the upper bound, which is thus included.
    std::uint64_t number = 7;
    EXPECT_EQ(number_value("--level", "9", 1, 9, number), "");
    EXPECT_EQ(number, 9u);
    // The values just outside both bounds, no digits at all, a trailing letter, a sign and a
    // leading space: the whole text must be digits, and each refusal quotes it unchanged.
    for (const char* bad : {"0", "10", "", "3x", "-1", " 3"}) {
        EXPECT_EQ(number_value("--level", bad, 1, 9, number),
                  std::string("--level wants a number from 1 to 9, not '") + bad + "'");
    }
    // Starts out of the list's range, so 2 can only come from the call. The result is a position,
    // not the number typed: "2" is the third choice, hence index 2.
    std::size_t index = 9;
    EXPECT_EQ(choice_value("--form", "2", {"short", "1", "2"}, index), "");
    EXPECT_EQ(index, 2u);
    // Two choices are joined by "or" alone; with more, commas separate all but the last pair.
    const struct {
        std::initializer_list<std::string_view> choices;
        const char* words;
    } cases[] = {
        {{"24", "32"}, "--x wants 24 or 32, not 'q'"},
        {{"short", "1", "2"}, "--x wants short, 1 or 2, not 'q'"},
        {{"png", "bmp", "bmp5", "pam"}, "--x wants png, bmp, bmp5 or pam, not 'q'"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(choice_value("--x", "q", c.choices, index), c.words);
}

TEST(InputSize, EachKindsHeaderGivesTheSizeItsReaderReads) {
    // Ends right after the height, the last bytes needed for the size: 01 2C is 300 and C8 is 200,
    // high byte first. The cut case drops just one byte, and the size is then unknown.
    const Bytes png =
        hex("89 50 4E 47 0D 0A 1A 0A 00 00 00 0D 49 48 44 52 00 00 01 2C 00 00 00 C8");
    // Stops where the width begins, so each case appends its own width and height as 32-bit
    // values, low byte first. FE FF FF FF is -2, a top-down height reported as 2, while a width of
    // -3 makes the size unknown.
    const Bytes bmp_info = hex("42 4D 00 00 00 00 00 00 00 00 36 00 00 00 28 00 00 00");
    const struct {
        const char* what;
        Bytes head;
        InputKind kind;
        // False when the header is cut or its size is refused; the kind may still be recognised,
        // but width and height are then 0.
        bool known;
        // The core header's 40 9C is 40000 only when read as unsigned; as a signed 16-bit number
        // it would be negative.
        std::uint64_t width, height;
    } cases[] = {
        {"ELG", hex("45 4C 47 20 05 00 07 00"), InputKind::elg, true, 5, 7},
        {"PNG", png, InputKind::png, true, 300, 200},
        {"PNG cut in its size", Bytes(png.begin(), png.end() - 1), InputKind::png, false, 0, 0},
        {"PNG whose first chunk is not IHDR",
         concat({Bytes(png.begin(), png.begin() + 12), hex("49 44 41 54 00 00 00 01 00 00 00 01")}),
         InputKind::png, false, 0, 0},
        {"BMP core header: 16-bit sizes",
         hex("42 4D 00 00 00 00 00 00 00 00 1A 00 00 00 0C 00 00 00 40 9C 02 00"), InputKind::bmp,
         true, 40000, 2},
        {"BMP top-down", concat({bmp_info, hex("03 00 00 00 FE FF FF FF")}), InputKind::bmp, true,
         3, 2},
        {"BMP of a negative width", concat({bmp_info, hex("FD FF FF FF 02 00 00 00")}),
         InputKind::bmp, false, 0, 0},
        {"BMP cut in its size", concat({bmp_info, hex("03 00 00 00 02 00")}), InputKind::bmp, false,
         0, 0},
        {"neither", hex("00 01 02 03 04 05"), InputKind::unknown, false, 0, 0},
    };
    for (const auto& c : cases) {
        const Bytes exact(c.head.begin(), c.head.end());
        const InputSize size = input_size(exact);
        EXPECT_EQ(size.kind, c.kind) << c.what;
        EXPECT_EQ(size.known, c.known) << c.what;
        EXPECT_EQ(size.width, c.width) << c.what;
        EXPECT_EQ(size.height, c.height) << c.what;
        // The product of the two sizes, such as 300 * 200 = 60000 for the PNG, and 0 when the size
        // is unknown.
        EXPECT_EQ(input_pixels(exact), c.width * c.height) << c.what;
    }
}

TEST(OptionHelp, RowsMakeTheirLines) {
    // Making help never needs a handler to do anything, so every row shares this one, which
    // accepts any value.
    const auto none = [](const std::string&) { return std::string(); };
    const OptionRow rows[] = {
        {"quiet", 'q', nullptr, "say failures only", "", none},
        {"max-pixels", 0, "N", "refuse larger (default {default}; 0: none)", "268435456", none},
        {"force", 'f', nullptr, "replace outputs\n(default: skip them)", "", none},
        {"like-missing", 0, "plain|fail", "plain encodes it\nfail fails it", "", none},
        {"aux1", 0, "N", "aux fields (default {default})", "0", none},
        {"aux2", 0, "N", "", "0", none},
        {"to", 0, "FORMAT", "png or bmp", "", none},
    };
    // The order of these pointers decides the output, not just its look: aux2 has no help text of
    // its own and joins the line of the row before it, so it must directly follow aux1.
    const OptionRow* all[] = {&rows[0], &rows[1], &rows[2], &rows[3], &rows[4], &rows[5], &rows[6]};
    // "--aux1 N, --aux2 N" with its indent takes exactly 20 characters and still fits beside its
    // help. "--like-missing plain|fail" takes 27, so its help starts on the next line. {default}
    // is replaced by the row's own default text.
    EXPECT_EQ(option_help(all),
              "  -q, --quiet         say failures only\n"
              "  --max-pixels N      refuse larger (default 268435456; 0: none)\n"
              "  -f, --force         replace outputs\n"
              "                      (default: skip them)\n"
              "  --like-missing plain|fail\n"
              "                      plain encodes it\n"
              "                      fail fails it\n"
              "  --aux1 N, --aux2 N  aux fields (default 0)\n"
              "  --to FORMAT         png or bmp\n");
    const OptionRow* none_listed[] = {&rows[5]};  // a row beside nothing says nothing
    EXPECT_EQ(option_help(none_listed), "");
}

Input input(const std::string& path, InputOrigin origin = InputOrigin::argument,
            const std::string& root = "") {
    // Filled by position: the root comes second here but last in the helper's parameters, so that
    // most cases can leave it out. The third field is 0 in every case.
    return {path, root, 0, origin};
}

// Where each input's output goes, and the inputs given none.
TEST(PlanJobs, EachInputsOutputIsWhereTheOptionsSay) {
    const struct {
        const char* what;
        // The NUL case gives its length, 7, explicitly; built from the literal alone, the string
        // would end at the NUL and be just "a".
        Input in;
        std::string output, output_dir;
        bool to_stdout;
        std::string planned;  // the output, "(stdout)", or the failure
        // True for the inputs given as arguments, "-" among them, and false for found and listed
        // ones. It is not compared for a failure.
        bool named;
        // Keeps the input's own extension and is set even when the output goes beside the input. A
        // found file is taken relative to its root, with or without a trailing slash, an argument
        // by file name alone, and a listed name whole, without "." parts or a leading slash.
        std::string mirrored;
    } cases[] = {
        {"beside its input", input("art/a.elg"), "", "", false, "art/a.png", true, "a.elg"},
        {"the last extension only", input("a.b.elg"), "", "", false, "a.b.png", true, "a.b.elg"},
        {"a folder's, beside", input("art/units/a.elg", InputOrigin::found, "art"), "", "", false,
         "art/units/a.png", false, "units/a.elg"},
        {"a folder's, mirrored", input("art/units/a.elg", InputOrigin::found, "art/"), "", "out",
         false, "out/units/a.png", false, "units/a.elg"},
        {"a file argument, by name", input("x/y/a.elg"), "", "out/", false, "out/a.png", true,
         "a.elg"},
        {"a listed name, whole", input("./art/./b.elg", InputOrigin::listed), "", "out", false,
         "out/art/b.png", false, "art/b.elg"},
        {"a listed name from the root", input("/srv/b.elg", InputOrigin::listed), "", "out", false,
         "out/srv/b.png", false, "srv/b.elg"},
        {"a listed name that leaves", input("art/../b.elg", InputOrigin::listed), "", "out", false,
         "art/../b.elg: a '..' in its path would put its output outside out", false, ""},
        {"named", input("a.elg"), "x.png", "", false, "x.png", true, "a.elg"},
        {"--stdout", input("a.elg"), "", "out", true, "(stdout)", true, "a.elg"},
        {"standard input", input("-"), "", "", false, "(stdout)", true, "-"},
        {"a name with a NUL", input(std::string("a\0b.elg", 7)), "", "", false,
         "a\\0b.elg: contains a NUL byte", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        BatchOptions options;
        options.output = c.output;
        options.output_dir = c.output_dir;
        options.to_stdout = c.to_stdout;
        // Each input is planned alone, so these cases say nothing about inputs that compete for
        // one output. The extension includes its dot and replaces only the last one: a.b.elg gives
        // a.b.png.
        const JobPlan plan = plan_jobs({c.in}, options, ".png");
        // An ASSERT, not an EXPECT, because the code below indexes the first failure or the first
        // job; with neither present that would read an empty vector.
        ASSERT_EQ(plan.jobs.size() + plan.failures.size(), 1u);
        if (!plan.failures.empty()) {
            EXPECT_EQ(plan.failures[0], c.planned);
            continue;
        }
        const Job& job = plan.jobs[0];
        // The input path stays as it was given, so "./art/./b.elg" keeps its "." parts here
        // although its output and mirrored path lose them.
        EXPECT_EQ(job.input, c.in.path);
        // A job with an empty output writes to standard output. The --stdout case also sets an
        // output folder, which shows that --stdout wins over it.
        EXPECT_EQ(job.output.empty() ? "(stdout)" : job.output, c.planned);
        EXPECT_EQ(job.named, c.named);
        EXPECT_EQ(job.mirrored, c.mirrored);
    }
}

}  // namespace
