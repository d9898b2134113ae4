// A work-ahead pool: jobs added in turn run on worker threads, a bounded memory ahead of the
// caller, who takes them back done in the order they were added. Plain C++ over POSIX threads,
// nothing of Python's: batch.cpp puts the Python type over it.
//
// Closing never waits for a job that may wait without end (a read of a FIFO that never gets a
// writer): such a job is left to its worker, which frees it once it ends. Only a job that
// borrows its adder's memory is waited for, and such a job runs in bounded time.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <vector>

#include "elg_file_read.hpp"

// What a worker keeps from one job to the next.
struct WorkerMemory {
    Scratch file, work;
};

// Where a job stands; the pool's and the workers' hands on it follow from it.
enum JobPhase : int {
    job_queued,     // not started: taken by a worker when among the pool's first `claimed`
    job_running,    // running on a worker or the caller's thread
    job_done,       // its result is there
    job_abandoned,  // closed while claimed or running: its worker frees it
};

// The pool's part of a job: the caller's job record derives from it.
struct AheadJob {
    bool borrows = false;  // holds its adder's memory: closing waits while it runs
    std::atomic<int> phase{job_queued};
    std::size_t held = 0;  // the bytes its result holds, from `run`
    bool runs_here_known = false, runs_here = false;
};

struct AheadPool;

struct AheadCalls {
    // Does the job, on a worker or on the caller's thread; gives the bytes its result holds.
    // `may_wait` is false on the caller's thread (unless no worker could start): it must not
    // wait without end.
    std::size_t (*run)(AheadPool& pool, AheadJob& job, WorkerMemory& memory, bool may_wait);
    // Whether the caller's thread may do the job itself: it cannot wait without end.
    bool (*runs_anywhere)(const AheadJob& job);
    // Frees a job that closing left to its worker, on that worker: the job no longer holds
    // anything of its adder's.
    void (*discard)(AheadJob* job);
    // Frees what a job borrows from its adder, on the closing thread, under the pool's lock:
    // for a job claimed by a worker that will now never run it.
    void (*give_back)(AheadJob& job);
};

// A pool of at most `threads` workers (started as jobs come), whose results done and not taken
// may hold `held_limit` bytes before the workers wait (the oldest job always starts).
AheadPool* ahead_open(const AheadCalls& calls, unsigned threads, std::size_t held_limit);

// Queues `job` (the pool holds it until it is taken or the pool closes).
void ahead_add(AheadPool& pool, AheadJob* job);

// The oldest job once it is done, out of the queue (the caller's to free), or null when `wait`
// passed first or (`none_queued` set) none is queued. A job that no worker has started yet is
// done on the calling thread, when runs_anywhere allows, rather than waiting for a worker to
// wake.
AheadJob* ahead_next(AheadPool& pool, std::chrono::milliseconds wait, bool& none_queued);

// The oldest job if it is done already, out of the queue; else null (`none_queued` set when
// none is). Never waits, never runs a job: for a caller that would rather not let go of a lock
// of its own (Python's) when the result is there.
AheadJob* ahead_done(AheadPool& pool, bool& none_queued);
bool ahead_closing(const AheadPool& pool);

// Closing, in two steps. ahead_abandon (quick, never waits): no job starts any more; a claimed
// job is given back (give_back) and left to its worker; a running job that borrows nothing is
// left to its worker; the jobs in no one's hands go to `freed`. ahead_finish (waits for the
// running jobs that borrow, which end soon) adds them to `freed` and lets go of the pool, which
// its last worker frees.
void ahead_abandon(AheadPool& pool, std::vector<AheadJob*>& freed);
void ahead_finish(AheadPool* pool, std::vector<AheadJob*>& freed);

// True in a process forked from the one that opened the pool: its workers are not there, and
// its lock may be held for ever; such a pool must never be used or closed, only forgotten.
bool ahead_forked(const AheadPool& pool);
