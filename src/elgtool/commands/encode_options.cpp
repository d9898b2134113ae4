/*
 * Builds encode's option rows and the lists made from them. encode_rows binds each row's handler
 * by reference to one EncodeRequest, so running a handler is what fills the request; the handler
 * gives "" when it took the value, else the error text. encode_table joins these rows to the
 * shared ones for parsing, and encode_option_rows lists that same table for shell completion.
 * encode_help arranges the rows in an order of its own. The `_given` flags record that an option
 * was present even when its value equals the default.
 */
#include "elgtool/commands/encode_options.hpp"

#include <cstdint>

#include "elgtool/command_line/option_values.hpp"
#include "elgtool/command_line/parse_number.hpp"
#include "elgtool/command_line/usage.hpp"

namespace {

constexpr std::uint64_t largest_aux = 0xFFFF;  // the long headers keep 16 bits of each
// Level 9 gives the smallest output, so this is the top of the range, not its bottom. The check in
// the handler, the help text and the completion choices all take it from here.
constexpr std::uint64_t smallest_level = 9;

}  // namespace

// Handlers that take a value check it before they write, so a refused value leaves the request as
// it was. A handler run twice overwrites what the first run stored.
EncodeRows encode_rows(EncodeRequest& r) {
    // Makes the handler shared by --aux1 and --aux2, which runs long after this call has returned.
    // Capturing `to` by reference binds it to the settings field itself, so that stays valid;
    // `name` is kept as a bare pointer and has to be a literal.
    const auto aux = [&r](const char* name, std::uint32_t& to) {
        return [&r, &to, name](const std::string& value) {
            std::uint64_t number = 0;
            std::string error =
                number_value(std::string("--") + name, value, 0, largest_aux, number);
            if (!error.empty()) return error;
            // Nothing is lost in the cast: the accepted range ends at 65535.
            to = static_cast<std::uint32_t>(number);
            // One flag serves both fields, so it tells that an aux value was given but not which
            // one.
            r.aux_given = true;
            return error;
        };
    };
    // Designated initializers have to follow the member order of EncodeRows, so a new row goes at
    // the same place in both. The defaults shown for the aux rows are read from a fresh
    // EncodeSettings, which keeps the help in step with the struct.
    return {
        .depth = {"depth", 0, "24|32",
                  "24: colour only (alpha dropped); default: the original's\n"
                  "(--like, or the ELG file that -f or --changed replaces),\n"
                  "else 24 when every pixel is opaque, else 32",
                  "",
                  [&r](const std::string& value) {
                      std::size_t choice = 0;
                      std::string error = choice_value("--depth", value, {"24", "32"}, choice);
                      if (!error.empty()) return error;
                      // `choice` is the position in the list above: "24" gives 0 and "32" gives 1.
                      r.settings.depth = choice == 0 ? 24 : 32;
                      r.depth_given = true;
                      return error;
                  }},
        .level = {"level", 0, "N",
                  "1 fastest to " + std::to_string(smallest_level) +
                      " smallest (default: the library's)",
                  "",
                  [&r](const std::string& value) {
                      std::uint64_t level = 0;
                      std::string error = number_value("--level", value, 1, smallest_level, level);
                      // The range starts at 1, so a stored 0 can only mean that no level was asked
                      // for, and no separate flag is needed.
                      if (error.empty()) r.settings.level = static_cast<int>(level);
                      return error;
                  }},
        .form = {"form", 0, "short|1|2", "header: the short form (default) or a long form", "",
                 [&r](const std::string& value) {
                     std::size_t form = 0;  // the short header, form 1, form 2
                     std::string error = choice_value("--form", value, {"short", "1", "2"}, form);
                     if (!error.empty()) return error;
                     // The position in the list doubles as the form number ("short" is 0, "2" is
                     // 2), so the order of the choices must not change.
                     r.settings.form = static_cast<std::uint32_t>(form);
                     // --form short stores 0, which is also the default; only this flag tells an
                     // explicit request for the short header from none.
                     r.form_given = true;
                     return error;
                 }},
        .aux1 = {"aux1", 0, "N",
                 "a long form's aux fields, 0 to " + std::to_string(largest_aux) +
                     " (default {default})",
                 std::to_string(EncodeSettings{}.aux1), aux("aux1", r.settings.aux1)},
        .aux2 = {"aux2", 0, "N", "", std::to_string(EncodeSettings{}.aux2),
                 aux("aux2", r.settings.aux2)},
        .like = {"like", 0, "ELG|DIR",
                 "keep the header form, bytes 0-2, aux fields, chunks and\n"
                 "depth of that file, or of each input's original: the ELG\n"
                 "file at its path below DIR (same stem, .elg in any case)",
                 "",
                 [&r](const std::string& value) {
                     // The request has no flag for --like, so an empty path would look the same as
                     // the option not being given.
                     if (value.empty())
                         return std::string("--like needs an ELG file or a folder of them");
                     r.like_path = value;
                     return std::string();
                 }},
        .like_missing = {"like-missing", 0, "plain|fail",
                         "an input with no original below DIR: plain encodes it\n"
                         "with the defaults, fail (the default) fails it",
                         "",
                         [&r](const std::string& value) {
                             std::size_t choice = 0;
                             std::string error =
                                 choice_value("--like-missing", value, {"plain", "fail"}, choice);
                             if (!error.empty()) return error;
                             // Tells an explicit "fail" from the default, since both leave
                             // like_missing_plain false.
                             r.like_missing_given = true;
                             r.like_missing_plain = choice == 0;
                             return error;
                         }},
        .changed = {"changed", 0, nullptr,
                    "leave an output untouched when it already has the input's\n"
                    "pixels (counted as unchanged), else replace it keeping\n"
                    "its header and depth; never through a symbolic link",
                    "",
                    [&r](const std::string&) {
                        // Kept with the shared batch options, not in EncodeSettings, as is
                        // --input-root below.
                        r.batch.changed = true;
                        return std::string();
                    }},
        .new_size = {"new-size", 0, nullptr,
                     "accept an input whose width or height differs from its\n"
                     "original's (default: it fails)",
                     "",
                     [&r](const std::string&) {
                         r.new_size = true;
                         return std::string();
                     }},
        .input_root = {"input-root", 0, "DIR",
                       "the inputs' tree starts at DIR: a file (or folder) given\n"
                       "below it keeps its path below DIR for --like DIR and\n"
                       "--output-dir (default: a file its name alone)",
                       "",
                       [&r](const std::string& value) {
                           if (value.empty()) return std::string("--input-root needs a folder");
                           r.batch.input_root = value;
                           return std::string();
                       }},
    };
}

// A new option has to be added here to be parsed and in encode_help to be shown: neither list is
// derived from the other.
std::vector<OptionRow> encode_table(const SharedRows& shared, const EncodeRows& own) {
    std::vector<OptionRow> table = converting_rows(shared);
    table.insert(table.end(), {own.depth, own.level, own.form, own.aux1, own.aux2, own.like,
                               own.like_missing, own.changed, own.new_size, own.input_root});
    return table;
}

// Uses the parser's own table, so completion offers the same options that parsing knows. The rows
// need a request and an ending to bind to, even though nothing is written there.
std::vector<ListedOption> encode_option_rows() {
    // For listing only: the handlers are never run.
    static EncodeRequest request;
    static Ending ending = Ending::go_on;
    // The level row's "N" names no values, so its choices, 1 to 9, are supplied separately.
    return listed_options(encode_table(shared_rows(request.batch, ending), encode_rows(request)),
                          {{"level", number_choices(1, smallest_level)}});
}

std::string encode_help(const SharedRows& shared, const EncodeRows& own) {
    // Holds pointers into `own` and `shared`, not copies, and is used only while both are alive.
    // --input-root stands beside the --like options here, though it comes last in the table.
    std::vector<const OptionRow*> rows = {
        &own.depth, &own.level,        &own.form,       &own.aux1,    &own.aux2,
        &own.like,  &own.like_missing, &own.input_root, &own.changed, &own.new_size};
    for (const OptionRow* row : output_help_rows(shared))
        rows.push_back(row);
    for (const OptionRow* row : batch_help_rows(shared))
        rows.push_back(row);
    return "usage: elgtool encode [options] INPUT...\n"
           "Converts PNG and BMP images (folders: *.png and *.bmp, any case) to ELG; each\n"
           "output goes beside its input unless -o or --output-dir says otherwise. An ELG\n"
           "file that an output replaces (-f, --changed) is its original: its header and\n"
           "depth are kept unless --like, --form, --aux1, --aux2 or --depth say otherwise.\n" +
           option_help(rows) + batch_exit_status;
}
