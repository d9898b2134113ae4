/*
 * Builds a batch's closing report in two formatted pieces, with the clause on warnings between
 * them only when some were counted.
 */
#include "elgtool/summary.hpp"

#include <cstdio>

std::string summary_line(const BatchCounts& c, double seconds) {
    char line[200];
    std::snprintf(line, sizeof line, "elgtool: %llu converted, %llu skipped, %llu failed",
                  static_cast<unsigned long long>(c.converted),
                  static_cast<unsigned long long>(c.skipped),
                  static_cast<unsigned long long>(c.failed));
    std::string text = line;
    if (c.warned != 0) text += ", " + std::to_string(c.warned) + " with warnings";
    // `line` can be overwritten here because `text` already holds a copy of the counts.
    std::snprintf(line, sizeof line, " in %.2f s", seconds);
    return text + line;
}
