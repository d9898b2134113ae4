#pragma once

// Threads for the pieces of one large file. A command that splits a file's work into pieces
// offers them with share_work; they are taken by the threads of the run's allowance (-j N, or
// one a core) that no worker of the batch uses, and by any worker that comes between two jobs
// or has found no job left. Which thread takes which piece is left to timing: the pieces are
// cut the same way whatever their number, so the output never depends on it.

// By run_batch, before its workers start: starts the threads of the allowance beyond its
// workers (`spare`), which wait for pieces, and counts the workers.
void set_spare_threads(unsigned spare, unsigned workers);

// A worker's hook between jobs: takes the pieces of any file in flight until none is left.
void help_with_pieces();

// A worker that has found no job left: helps with the pieces of the files still converting
// until no worker converts any more (or the run is interrupted); the last one joins the spare
// threads.
void lend_thread_until_done();

// Runs work(context) on this thread and, meanwhile, on up to `most_helpers` other threads:
// spare ones and workers that come to help. Returns once every call of it has
// returned. `work` takes the pieces one at a time (an atomic counter) until none is left, so
// a call that comes late returns at once; it must not throw.
void share_work(void (*work)(void*), void* context, unsigned most_helpers);
