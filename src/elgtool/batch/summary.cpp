/*
 * Builds the closing count of a run: converted, skipped and failed are told even at zero,
 * unchanged and warned only when there are some.
 */
#include "elgtool/batch/summary.hpp"

#include <cstdio>

std::string summary_line(const BatchCounts& c, double seconds) {
    std::string text = "elgtool: " + std::to_string(c.converted) + " converted";
    if (c.unchanged != 0) text += ", " + std::to_string(c.unchanged) + " unchanged";
    text += ", " + std::to_string(c.skipped) + " skipped";
    if (c.skipped != 0) text += " (outputs exist)";
    text += ", " + std::to_string(c.failed) + " failed";
    if (c.warned != 0) text += ", " + std::to_string(c.warned) + " with warnings";
    char time[40];
    // snprintf cuts what would not fit, so the buffer is not overrun.
    std::snprintf(time, sizeof time, " in %.2f s", seconds);
    return text + time;
}
