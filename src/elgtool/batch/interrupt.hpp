#pragma once

#include <thread>

// SIGINT and SIGTERM raise a flag. The calls they come in through are not restarted: an open or
// read that waits on a FIFO, a pipe or a terminal comes back with EINTR, and the workers give up
// on seeing the flag; the run then ends by the same signal.
void catch_interrupts();
bool interrupted();
// Passes the caught signal on to `thread`, whose waiting call then comes back (a signal reaches
// one thread of the process only). Does nothing on Windows, where no call waits for ever.
void wake_thread(std::thread& thread);
// Ends the process by the signal that interrupted it, with its default action.
[[noreturn]] void end_by_interrupt();
