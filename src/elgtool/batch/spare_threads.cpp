#include "elgtool/batch/spare_threads.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

#include "elgtool/batch/interrupt.hpp"

namespace {

// One file's offer of pieces, open while its owner works on them.
struct Offer {
    void (*work)(void*);
    void* context;
    unsigned helpers;  // calls of it running on other threads
    unsigned room;     // how many more may join
};

std::mutex lock;
std::condition_variable changed;  // an offer opened, a helper returned, a worker found no job
std::list<Offer> offers;
std::atomic<unsigned> open_offers{0};
unsigned converting = 0;           // workers that have not yet found their last job done
std::vector<std::thread> lenders;  // the spare threads, waiting for offers

// A lender checks for an interrupt this often while it waits.
constexpr auto poll_interval = std::chrono::milliseconds(20);

// The first open offer with room, joined (under the lock); null where there is none.
Offer* join_offer() {
    for (Offer& o : offers) {
        if (o.room == 0) continue;
        --o.room;
        ++o.helpers;
        return &o;
    }
    return nullptr;
}

void run_joined(std::unique_lock<std::mutex>& guard, Offer& o) {
    guard.unlock();
    o.work(o.context);
    guard.lock();
    --o.helpers;
    changed.notify_all();
}

// Takes the pieces of every offer until no worker converts any more.
void lend(std::unique_lock<std::mutex>& guard) {
    while (!interrupted()) {
        if (Offer* o = join_offer()) {
            run_joined(guard, *o);
            continue;
        }
        // An offer is open only while its owner converts.
        if (converting == 0) return;
        changed.wait_for(guard, poll_interval);
    }
}

}  // namespace

void set_spare_threads(unsigned count, unsigned workers) {
    const std::lock_guard guard(lock);
    converting = workers;
    // Started now, while the first files are read and decoded, so that none waits for them.
    for (unsigned t = 0; t < count; ++t) {
        try {
            lenders.emplace_back([] {
                std::unique_lock mine(lock);
                lend(mine);
            });
        } catch (const std::exception&) {
            break;  // fewer helpers
        }
    }
}

void help_with_pieces() {
    if (open_offers.load(std::memory_order_relaxed) == 0) return;
    std::unique_lock guard(lock);
    while (Offer* o = join_offer())
        run_joined(guard, *o);
}

void lend_thread_until_done() {
    std::unique_lock guard(lock);
    if (converting != 0) --converting;
    changed.notify_all();
    lend(guard);
    // The last worker to come waits for the spare threads, which then return.
    if (converting != 0 || lenders.empty()) return;
    std::vector<std::thread> ending = std::move(lenders);
    lenders.clear();
    guard.unlock();
    for (std::thread& t : ending)
        t.join();
}

void share_work(void (*work)(void*), void* context, unsigned most_helpers) {
    std::unique_lock guard(lock);
    const auto at = offers.insert(offers.end(), Offer{work, context, 0, most_helpers});
    ++open_offers;
    changed.notify_all();
    guard.unlock();
    work(context);
    guard.lock();
    at->room = 0;
    changed.wait(guard, [&] { return at->helpers == 0; });
    offers.erase(at);
    --open_offers;
}
