#pragma once

// SIGINT and SIGTERM only raise a flag: the workers look at it between files and before each
// rename, remove their temporary file and stop, and the run then ends by the same signal.
void catch_interrupts();
bool interrupted();
// Ends the process by the signal that interrupted it, with its default action.
[[noreturn]] void end_by_interrupt();
