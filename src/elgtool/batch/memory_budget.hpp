#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

// The bytes that the jobs in flight may hold together, so that memory stays bounded whatever -j
// is. A job takes its estimate before it allocates and gives it back when done; a job larger
// than the whole budget runs alone.
struct MemoryBudget {
    std::uint64_t total = 0;
    std::uint64_t in_use = 0;
    unsigned holders = 0;
    std::uint64_t next_ticket = 0;  // jobs take the budget in the order they ask for it, so that
    std::uint64_t serving = 0;      // a large one is not passed over for ever by small ones
    bool closed = false;            // an interrupt: no one waits any longer
    std::mutex lock{};
    std::condition_variable changed{};
};

// Half of the physical memory, or 4 GiB when the system does not say. The environment variable
// ELGTOOL_MEMORY_BUDGET (bytes) replaces it: it is there for the tests, which need a small
// budget to make jobs wait and to run a job larger than the whole budget.
std::uint64_t default_memory_budget();

// Waits until `bytes` fit beside what the other jobs hold (or nothing else is held), then takes
// them. Gives false, taking nothing, once the budget is closed.
bool take_memory(MemoryBudget& budget, std::uint64_t bytes);

// Wakes every job waiting in take_memory, for good.
void close_memory_budget(MemoryBudget& budget);

// Gives back what take_memory took.
void give_back_memory(MemoryBudget& budget, std::uint64_t bytes);
