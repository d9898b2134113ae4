/*
 * Admits jobs to a shared memory allowance in ticket order, under one mutex and condition
 * variable. take_memory sleeps until its ticket is served and its bytes fit; giving back or
 * closing wakes the waiters to test again. Each successful take needs one give-back of the same
 * byte count, or the sums drift.
 */
#include "elgtool/batch/memory_budget.hpp"

#include <charconv>
#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

constexpr std::uint64_t unknown_memory_budget = std::uint64_t{4} << 30;

std::uint64_t physical_memory() {
#ifdef _WIN32
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    return GlobalMemoryStatusEx(&status) ? status.ullTotalPhys : 0;
#else
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long page_size = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || page_size <= 0) return 0;
    return std::uint64_t(pages) * std::uint64_t(page_size);
#endif
}

}  // namespace

std::uint64_t default_memory_budget() {
    if (const char* text = std::getenv("ELGTOOL_MEMORY_BUDGET")) {
        std::uint64_t bytes = 0;
        const char* end = text + std::strlen(text);
        const auto [at, error] = std::from_chars(text, end, bytes);
        // The whole text must be a number that fits: "512M" stops at the M and falls through to
        // the default, as does an overflow.
        if (error == std::errc() && at == end && at != text) return bytes;
    }
    const std::uint64_t memory = physical_memory();
    return memory != 0 ? memory / 2 : unknown_memory_budget;
}

bool take_memory(MemoryBudget& budget, std::uint64_t bytes) {
    std::unique_lock guard(budget.lock);
    const std::uint64_t ticket = budget.next_ticket++;
    // Every holder gives back what it took without waiting for more, so the first in line always
    // gets in once enough is given back, at the latest when nothing is held.
    budget.changed.wait(guard, [&] {
        // With a total of 100, a job of 150 enters when holders is 0; in_use then exceeds total,
        // and testing that first keeps the unsigned subtraction from wrapping.
        return budget.closed || (ticket == budget.serving &&
                                 (budget.holders == 0 || (budget.in_use <= budget.total &&
                                                          bytes <= budget.total - budget.in_use)));
    });
    if (budget.closed) return false;
    budget.in_use += bytes;
    ++budget.holders;
    ++budget.serving;
    // The next ticket may fit as well, and its waiter sleeps until notified.
    budget.changed.notify_all();
    return true;
}

void close_memory_budget(MemoryBudget& budget) {
    const std::lock_guard guard(budget.lock);
    budget.closed = true;
    budget.changed.notify_all();
}

void give_back_memory(MemoryBudget& budget, std::uint64_t bytes) {
    const std::lock_guard guard(budget.lock);
    budget.in_use -= bytes;
    --budget.holders;
    budget.changed.notify_all();
}
