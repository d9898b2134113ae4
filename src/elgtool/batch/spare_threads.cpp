#include "elgtool/batch/spare_threads.hpp"

#include <algorithm>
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
std::atomic<unsigned> spare{0};
unsigned converting = 0;  // workers that have not yet found their last job done

// A lender checks for an interrupt this often while it waits.
constexpr auto poll_interval = std::chrono::milliseconds(20);

// Takes up to `most` spare threads, gives how many.
unsigned take_spare(unsigned most) {
    unsigned now = spare.load();
    unsigned taken = 0;
    do {
        taken = std::min(now, most);
    } while (taken != 0 && !spare.compare_exchange_weak(now, now - taken));
    return taken;
}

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

}  // namespace

void set_spare_threads(unsigned count, unsigned workers) {
    const std::lock_guard guard(lock);
    spare = count;
    converting = workers;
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

void share_work(void (*work)(void*), void* context, unsigned most_helpers) {
    std::unique_lock guard(lock);
    const auto at = offers.insert(offers.end(), Offer{work, context, 0, most_helpers});
    ++open_offers;
    // Spare threads start at once; workers join as they come free.
    const unsigned taken = take_spare(most_helpers);
    at->room -= taken;
    at->helpers += taken;
    changed.notify_all();
    guard.unlock();
    std::vector<std::thread> started;
    started.reserve(taken);
    for (unsigned t = 0; t < taken; ++t) {
        try {
            started.emplace_back([at] {
                at->work(at->context);
                const std::lock_guard done(lock);
                --at->helpers;
                changed.notify_all();
            });
        } catch (const std::exception&) {
            break;  // the threads that started, and this one, do the rest
        }
    }
    work(context);
    guard.lock();
    at->helpers -= taken - unsigned(started.size());  // those that could not start
    at->room = 0;
    changed.wait(guard, [&] { return at->helpers == 0; });
    offers.erase(at);
    --open_offers;
    guard.unlock();
    for (std::thread& t : started)
        t.join();
    spare += taken;
}
