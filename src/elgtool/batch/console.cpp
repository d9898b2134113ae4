#include "elgtool/batch/console.hpp"

#include <cstdio>
#include <mutex>

namespace {

std::mutex lock;
bool progress_enabled = false;
std::string shown;  // the progress line on screen, empty when none

void erase_progress() {
    if (shown.empty()) return;
    std::fprintf(stderr, "\r%*s\r", static_cast<int>(shown.size()), "");
}

}  // namespace

void console_enable_progress(bool enabled) {
    const std::lock_guard guard(lock);
    progress_enabled = enabled;
}

void console_line(const std::string& line) {
    const std::lock_guard guard(lock);
    erase_progress();
    std::fprintf(stderr, "%s\n", line.c_str());
    if (!shown.empty()) std::fprintf(stderr, "%s", shown.c_str());
    std::fflush(stderr);
}

void console_progress(const std::string& line) {
    const std::lock_guard guard(lock);
    if (!progress_enabled) return;
    // Padding over the old line's tail instead of an escape code keeps it plain text.
    const int pad = shown.size() > line.size() ? static_cast<int>(shown.size() - line.size()) : 0;
    std::fprintf(stderr, "\r%s%*s", line.c_str(), pad, "");
    if (pad > 0) std::fprintf(stderr, "\r%s", line.c_str());
    shown = line;
    std::fflush(stderr);
}

void console_end_progress() {
    const std::lock_guard guard(lock);
    erase_progress();
    shown.clear();
    std::fflush(stderr);
}
