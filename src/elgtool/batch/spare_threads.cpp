#include "elgtool/batch/spare_threads.hpp"

#include <algorithm>
#include <atomic>

namespace {
std::atomic<unsigned> spare{0};
}  // namespace

void set_spare_threads(unsigned count) {
    spare = count;
}

void add_spare_thread() {
    ++spare;
}

unsigned take_spare_threads(unsigned most) {
    unsigned now = spare.load();
    unsigned taken = 0;
    do {
        taken = std::min(now, most);
    } while (taken != 0 && !spare.compare_exchange_weak(now, now - taken));
    return taken;
}

void give_back_threads(unsigned count) {
    spare += count;
}
