#include "work_ahead.hpp"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <new>

struct AheadPool {
    AheadCalls calls{};
    std::size_t held_limit = 0;
    unsigned max_threads = 1;
    pid_t pid = 0;  // of the process that opened it
    std::mutex mutex;
    std::condition_variable work_added, job_done;
    // Under the mutex: the jobs added and not yet taken, oldest first, and how many of them
    // (from the front) are out of the queue's hands (claimed, running, done or abandoned).
    std::deque<AheadJob*> queue;
    std::size_t claimed = 0;
    unsigned idle = 0;  // workers waiting for a job: an added job wakes one only then
    // The bytes of the results done and not yet taken: workers start no further job while they
    // pass `held_limit`, so that a slow taker of large images holds a bounded memory.
    std::atomic<std::size_t> held{0};
    std::atomic<bool> waiting{false};  // someone waits for a job's end
    std::atomic<bool> closing{false};
    // Under the mutex: the workers serving this pool, and the holders of the pool (the caller
    // and each worker); the last to let go deletes it, so that no worker is waited for.
    unsigned workers = 0;
    unsigned holders = 1;
    WorkerMemory own;  // the caller's thread's, for the jobs it does itself
};

namespace {

// The most jobs a worker takes at once: taking them one by one, fifteen workers on sprites of a
// few microseconds each spent their time waiting for the mutex.
constexpr std::size_t most_taken_at_once = 16;
// Idle workers are woken when this many jobs for each wait (or the caller waits).
constexpr std::size_t wake_at = most_taken_at_once / 2;

void let_go(AheadPool* pool, std::unique_lock<std::mutex>& lock) {
    const bool last = --pool->holders == 0;
    lock.unlock();
    if (last) {
        release(pool->own.file);
        release(pool->own.work);
        delete pool;
    }
}

// Runs a job taken from the queue, unless closing abandoned it meanwhile.
void run_claimed(AheadPool& pool, AheadJob* job, WorkerMemory& memory) {
    int expected = job_queued;
    if (!job->phase.compare_exchange_strong(expected, job_running)) {
        // Abandoned: the closing thread gave back what it borrows, under the lock; taking the
        // lock once makes sure it has finished.
        { std::lock_guard<std::mutex> lock(pool.mutex); }
        pool.calls.discard(job);
        return;
    }
    const std::size_t held = pool.calls.run(pool, *job, memory, true);
    job->held = held;
    pool.held += held;
    expected = job_running;
    if (!job->phase.compare_exchange_strong(expected, job_done)) {
        pool.held -= held;  // abandoned while it ran: no one takes it
        pool.calls.discard(job);
        return;
    }
    // Seen by a waiting thread either as done before it sleeps, or by this wake-up (both flags
    // are sequentially consistent, and the wake-up is sent under the mutex).
    if (pool.waiting) {
        std::lock_guard<std::mutex> lock(pool.mutex);
        pool.job_done.notify_all();
    }
}

// Works on the pool's jobs until it closes, then leaves it (its last touch of `pool`).
void serve(AheadPool* pool, WorkerMemory& memory) {
    std::vector<AheadJob*> taken;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(pool->mutex);
            // The oldest job is always started (what is held is then nothing), so that the
            // caller, which takes results oldest first, never waits for a job that waits for it.
            const auto ready = [pool] {
                return pool->closing || (pool->claimed < pool->queue.size() &&
                                         (pool->held < pool->held_limit || pool->claimed == 0));
            };
            if (!ready()) {
                ++pool->idle;
                pool->work_added.wait(lock, ready);
                --pool->idle;
            }
            if (pool->closing) {
                --pool->workers;
                let_go(pool, lock);
                return;
            }
            // A share of what waits, so that every worker gets some; one at a time near the
            // memory bound.
            const std::size_t waiting_jobs = pool->queue.size() - pool->claimed;
            std::size_t count = waiting_jobs / (2 * std::size_t{pool->max_threads});
            if (count < 1 || pool->held >= pool->held_limit / 2) count = 1;
            if (count > most_taken_at_once) count = most_taken_at_once;
            for (std::size_t i = 0; i < count; ++i) {
                // Left queued: being among the first `claimed` says it is taken, and the lock
                // is held no longer than it takes to list them.
                taken.push_back(pool->queue[pool->claimed++]);
            }
        }
        for (AheadJob* job : taken)
            run_claimed(*pool, job, memory);
        taken.clear();
    }
}

// Workers outlive their pool: one whose pool has closed waits here for the next pool that
// wants a worker, so that a batch of a few sprites does not pay for starting and ending fifteen
// threads (about 2 ms, a hundred times their decoding).
struct Spares {
    std::mutex mutex;
    std::condition_variable offered;
    std::vector<AheadPool*> offers;  // pools that want a worker, each taken by one waiting worker
    unsigned waiting = 0;            // workers waiting for an offer
};

// Never destroyed: workers may still wait on it while the process ends.
Spares* spares = new Spares;

// The most workers kept waiting; more end with their pool.
constexpr unsigned most_spares = 64;

void* worker(void* argument) {
    AheadPool* pool = static_cast<AheadPool*>(argument);
    WorkerMemory memory;
    for (;;) {
        serve(pool, memory);
        // What a large image needed is not kept while waiting.
        release(memory.file);
        release(memory.work);
        std::unique_lock<std::mutex> lock(spares->mutex);
        if (spares->waiting >= most_spares) break;
        ++spares->waiting;
        spares->offered.wait(lock, [] { return !spares->offers.empty(); });
        --spares->waiting;
        pool = spares->offers.back();
        spares->offers.pop_back();
    }
    return nullptr;
}

// One more worker for `pool` (its mutex held): a waiting one, or a new thread, which takes no
// signals (they are the caller's: Ctrl-C is seen where it waits). False when none can start.
bool add_worker(AheadPool& pool) {
    {
        std::lock_guard<std::mutex> lock(spares->mutex);
        if (spares->waiting > spares->offers.size()) {
            spares->offers.push_back(&pool);
            spares->offered.notify_one();
            ++pool.workers;
            ++pool.holders;
            return true;
        }
    }
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) return false;
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    pthread_t thread{};
    const bool started = pthread_create(&thread, &attributes, worker, &pool) == 0;
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    pthread_attr_destroy(&attributes);
    if (started) {
        ++pool.workers;
        ++pool.holders;
    }
    return started;
}

// After fork() the child has none of the parent's waiting workers, and the spares' lock may
// have been held by one of them.
void forget_spares() {
    spares = new Spares;
}

// The oldest job, done, out of the queue; the pool's lock held.
AheadJob* take_oldest(AheadPool& pool) {
    AheadJob* job = pool.queue.front();
    pool.queue.pop_front();
    --pool.claimed;
    // Taking a large result may let waiting workers go on.
    const bool was_full = pool.held >= pool.held_limit;
    pool.held -= job->held;
    if (was_full && pool.held < pool.held_limit && pool.idle != 0) pool.work_added.notify_all();
    return job;
}

}  // namespace

AheadPool* ahead_open(const AheadCalls& calls, unsigned threads, std::size_t held_limit) {
    static const int registered = pthread_atfork(nullptr, nullptr, forget_spares);
    (void)registered;
    AheadPool* pool = new (std::nothrow) AheadPool;
    if (pool == nullptr) return nullptr;
    pool->calls = calls;
    pool->max_threads = threads ? threads : 1;
    pool->held_limit = held_limit;
    pool->pid = ::getpid();
    return pool;
}

void ahead_add(AheadPool& pool, AheadJob* job) {
    std::lock_guard<std::mutex> lock(pool.mutex);
    pool.queue.push_back(job);
    // Idle workers are woken once a few jobs wait, not for each (the wake-ups would cost the
    // caller more than sprites take to decode); ahead_next wakes them for the oldest job if it
    // must wait for it.
    if (pool.workers < pool.max_threads) {
        // No more threads: those that run do the work (none: the caller's thread).
        if (!add_worker(pool)) pool.max_threads = pool.workers;
    } else if (pool.idle != 0 && pool.queue.size() - pool.claimed >= wake_at * pool.max_threads) {
        pool.work_added.notify_all();
    }
}

AheadJob* ahead_next(AheadPool& pool, std::chrono::milliseconds wait, bool& none_queued) {
    std::unique_lock<std::mutex> lock(pool.mutex);
    none_queued = pool.queue.empty();
    if (none_queued) return nullptr;
    AheadJob* job = pool.queue.front();
    if (pool.claimed == 0 && !job->runs_here_known) {
        // Asked outside the lock (it may look at the file system); the job is the oldest still.
        lock.unlock();
        job->runs_here = pool.calls.runs_anywhere(*job);
        job->runs_here_known = true;
        lock.lock();
    }
    if (pool.claimed == 0 && (job->runs_here || pool.workers == 0)) {
        // No worker has the oldest job (they sleep, or have not started): rather than wait for
        // one to wake, which on a busy machine took longer than decoding a sprite, this thread
        // does it itself while the workers wake for the rest.
        const bool may_wait = !job->runs_here;
        pool.claimed = 1;
        job->phase = job_running;
        if (pool.idle != 0 && pool.queue.size() > 1) pool.work_added.notify_all();
        lock.unlock();
        job->held = pool.calls.run(pool, *job, pool.own, may_wait);
        pool.held += job->held;
        job->phase = job_done;
        lock.lock();
    } else if (pool.claimed == 0) {
        pool.work_added.notify_all();
    }
    if (job->phase != job_done) {
        pool.waiting = true;
        pool.job_done.wait_for(lock, wait, [job] { return job->phase == job_done; });
        pool.waiting = false;
        if (job->phase != job_done) return nullptr;
    }
    return take_oldest(pool);
}

AheadJob* ahead_done(AheadPool& pool, bool& none_queued) {
    std::lock_guard<std::mutex> lock(pool.mutex);
    none_queued = pool.queue.empty();
    if (none_queued || pool.queue.front()->phase != job_done) return nullptr;
    return take_oldest(pool);
}

bool ahead_closing(const AheadPool& pool) {
    return pool.closing.load(std::memory_order_relaxed);
}

void ahead_abandon(AheadPool& pool, std::vector<AheadJob*>& freed) {
    std::lock_guard<std::mutex> lock(pool.mutex);
    pool.closing = true;
    pool.work_added.notify_all();
    std::deque<AheadJob*> kept;  // the running jobs that borrow, waited for by ahead_finish
    for (std::size_t i = 0; i < pool.queue.size(); ++i) {
        AheadJob* job = pool.queue[i];
        int phase = job->phase;
        if (phase == job_queued && i >= pool.claimed) {
            freed.push_back(job);  // in no one's hands, and no worker takes it now
            continue;
        }
        if (phase == job_queued && job->phase.compare_exchange_strong(phase, job_abandoned)) {
            pool.calls.give_back(*job);  // its worker discards it, once this lock is let go
            continue;
        }
        if (phase == job_running && !job->borrows &&
            job->phase.compare_exchange_strong(phase, job_abandoned)) {
            continue;  // its worker discards it once it ends
        }
        if (phase == job_running) {
            kept.push_back(job);  // borrows, or has just ended
        } else {
            freed.push_back(job);  // done
        }
    }
    pool.queue = std::move(kept);
    pool.claimed = pool.queue.size();
}

void ahead_finish(AheadPool* pool, std::vector<AheadJob*>& freed) {
    std::unique_lock<std::mutex> lock(pool->mutex);
    pool->waiting = true;
    for (AheadJob* job : pool->queue) {
        pool->job_done.wait(lock, [job] { return job->phase == job_done; });
        pool->held -= job->held;
        freed.push_back(job);
    }
    pool->waiting = false;
    pool->queue.clear();
    pool->claimed = 0;
    let_go(pool, lock);
}

bool ahead_forked(const AheadPool& pool) {
    return pool.pid != ::getpid();
}
