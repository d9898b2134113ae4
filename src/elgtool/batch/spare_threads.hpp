#pragma once

// The threads of a run's allowance (-j N, or one a core) that no worker of the batch uses: from
// the start where there are fewer files than threads, and each time a worker finds no file left.
// A command may borrow them to convert one large file on several threads.
void set_spare_threads(unsigned count);  // by run_batch, before its workers start
void add_spare_thread();                 // a worker that has ended

// Takes up to `most` spare threads, gives how many; they go back with give_back_threads.
unsigned take_spare_threads(unsigned most);
void give_back_threads(unsigned count);
