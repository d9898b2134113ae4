#include "elgtool/closing_lines.hpp"

std::vector<std::string> closing_lines(const BatchCounts& c, double seconds,
                                       const BatchOptions& options) {
    std::string summary = summary_line(c, seconds);
    constexpr std::size_t prefix = sizeof "elgtool: " - 1;
    if (options.dry_run) summary = "elgtool: dry run; " + summary.substr(prefix);
    std::vector<std::string> lines = {summary};
    // A run that found every output there and did nothing else was most likely meant to replace
    // them: the edits would otherwise go unapplied without a word. The hint is the summary's
    // second line, indented as the tail of a summary too long for one line.
    if (c.skipped != 0 && c.converted == 0 && c.unchanged == 0 && c.failed == 0 &&
        !options.all_exist_hint.empty()) {
        lines.push_back("  " + options.all_exist_hint);
    }
    return lines;
}
