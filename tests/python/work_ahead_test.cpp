// The Python batches' work-ahead pool (python/src/work_ahead.cpp), without Python: results in
// the order added, a closing that never waits for a job blocked in a read, and what each side
// frees.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <iterator>
#include <mutex>
#include <thread>
#include <vector>

#include "work_ahead.hpp"

namespace {

// A job of the tests: computes `value` squared, or first waits for a byte on `block` (a pipe's
// reading end), or runs until the pool closes.
struct TestJob : AheadJob {
    int value = 0;
    int block = -1;
    bool until_closing = false;
    long result = 0;
    bool saw_closing = false;
};

// What the calls saw, for the tests to wait on.
struct Seen {
    std::mutex mutex;
    std::condition_variable changed;
    int started = 0, discarded = 0, given_back = 0;
};

// One for each test, kept to the end: workers left behind may still note on theirs.
Seen every_seen[16];
Seen* seen = nullptr;
std::size_t tests_run = 0;

void note(int Seen::*count) {
    std::lock_guard<std::mutex> lock(seen->mutex);
    ++(seen->*count);
    seen->changed.notify_all();
}

void wait_for(int Seen::*count, int at_least) {
    std::unique_lock<std::mutex> lock(seen->mutex);
    seen->changed.wait(lock, [&] { return seen->*count >= at_least; });
}

std::size_t run(AheadPool& pool, AheadJob& ahead, WorkerMemory&, bool) {
    auto& job = static_cast<TestJob&>(ahead);
    note(&Seen::started);
    if (job.block >= 0) {
        char byte = 0;
        while (read(job.block, &byte, 1) < 0) {
        }
    }
    while (job.until_closing && !ahead_closing(pool))
        std::this_thread::yield();
    job.saw_closing = ahead_closing(pool);
    job.result = long{job.value} * job.value;
    return 10;
}

bool anywhere(const AheadJob& job) {
    return static_cast<const TestJob&>(job).block == -1;
}

void discard(AheadJob* job) {
    delete static_cast<TestJob*>(job);
    note(&Seen::discarded);
}

void give_back(AheadJob&) {
    ++seen->given_back;  // under the pool's lock, as the Python type releases buffers
}

const AheadCalls calls{run, anywhere, discard, give_back};

class WorkAhead : public ::testing::Test {
protected:
    void SetUp() override { seen = &every_seen[tests_run++ % std::size(every_seen)]; }
};

TestJob* job_of(int value, bool borrows = false) {
    auto* job = new TestJob;
    job->value = value;
    job->borrows = borrows;
    return job;
}

// Takes the oldest result, waiting as long as it takes.
TestJob* take(AheadPool& pool) {
    for (;;) {
        bool none_queued = false;
        if (AheadJob* job = ahead_next(pool, std::chrono::milliseconds(20), none_queued)) {
            return static_cast<TestJob*>(job);
        }
    }
}

void close(AheadPool* pool, std::vector<AheadJob*>& freed) {
    ahead_abandon(*pool, freed);
    ahead_finish(pool, freed);
}

}  // namespace

TEST_F(WorkAhead, ResultsComeInTheOrderAddedWhateverTheThreadsAndTheMemoryBound) {
    for (const unsigned threads : {1u, 3u, 8u}) {
        for (const std::size_t held_limit : {std::size_t{1}, std::size_t{1} << 20}) {
            AheadPool* pool = ahead_open(calls, threads, held_limit);
            ASSERT_NE(pool, nullptr);
            int next_value = 0;
            for (int taken = 0; taken < 2000; ++taken) {
                while (next_value < 2000 && next_value < taken + 64)
                    ahead_add(*pool, job_of(next_value++));
                TestJob* job = take(*pool);
                ASSERT_EQ(job->value, taken);
                ASSERT_EQ(job->result, long{taken} * taken);
                delete job;
            }
            bool none_queued = false;
            EXPECT_EQ(ahead_next(*pool, std::chrono::milliseconds(0), none_queued), nullptr);
            EXPECT_TRUE(none_queued);
            std::vector<AheadJob*> freed;
            close(pool, freed);
            EXPECT_TRUE(freed.empty());
        }
    }
}

TEST_F(WorkAhead, ClosingLeavesAJobBlockedInAReadToItsWorker) {
    int pipe_ends[2];
    ASSERT_EQ(pipe(pipe_ends), 0);
    // One worker: it takes the blocked job and the ones queued behind it, which borrow.
    AheadPool* pool = ahead_open(calls, 1, std::size_t{1} << 20);
    ahead_add(*pool, job_of(1));
    TestJob* first = take(*pool);  // done on this thread or the worker's
    EXPECT_EQ(first->value, 1);
    delete first;
    auto* blocked = job_of(2);
    blocked->block = pipe_ends[0];
    ahead_add(*pool, blocked);
    for (int i = 0; i < 40; ++i)
        ahead_add(*pool, job_of(3 + i, true));
    wait_for(&Seen::started, 2);  // the worker is in the blocked job's read
    std::vector<AheadJob*> freed;
    close(pool, freed);  // returns: nothing waits for the read
    // Every job that borrows was given back (those claimed by the blocked worker) or is the
    // caller's to free (those still queued); none is both, none is lost.
    const int claimed = seen->given_back;
    EXPECT_EQ(claimed + int(freed.size()), 40);
    for (AheadJob* job : freed)
        delete static_cast<TestJob*>(job);
    EXPECT_EQ(seen->discarded, 0);
    // Once the read ends, the worker frees the blocked job and skips the claimed ones.
    ASSERT_EQ(write(pipe_ends[1], "x", 1), 1);
    wait_for(&Seen::discarded, 1 + claimed);
    EXPECT_EQ(seen->started, 2);
    ::close(pipe_ends[0]);
    ::close(pipe_ends[1]);
}

TEST_F(WorkAhead, ClosingWaitsForARunningJobThatBorrowsAndStopsIt) {
    AheadPool* pool = ahead_open(calls, 2, std::size_t{1} << 20);
    auto* running = job_of(5, true);
    running->until_closing = true;  // as an encoding stops once the pool closes
    running->block = -2;            // never done on the caller's thread
    ahead_add(*pool, running);
    wait_for(&Seen::started, 1);
    std::vector<AheadJob*> freed;
    close(pool, freed);
    ASSERT_EQ(freed.size(), 1u);
    EXPECT_EQ(freed[0], running);
    EXPECT_TRUE(running->saw_closing);
    EXPECT_EQ(running->result, 25);
    delete running;
}

TEST_F(WorkAhead, APoolKnowsItIsInAForkedChild) {
    AheadPool* pool = ahead_open(calls, 2, std::size_t{1} << 20);
    EXPECT_FALSE(ahead_forked(*pool));
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(ahead_forked(*pool) ? 0 : 1);  // and never touches its lock
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::vector<AheadJob*> freed;
    close(pool, freed);
}
