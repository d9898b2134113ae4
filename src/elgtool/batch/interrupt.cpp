#include "elgtool/batch/interrupt.hpp"

#include <signal.h>
#ifndef _WIN32
#include <pthread.h>
#endif

#include <atomic>
#include <cstdlib>

namespace {

// Lock-free, so that the handler may store to it and every thread may read it.
std::atomic<int> caught{0};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void on_signal(int signal) {
    caught.store(signal);
}

}  // namespace

#ifdef _WIN32
// The C runtime's signals: Ctrl+C in a console is SIGINT there, Ctrl+Break SIGBREAK.
void catch_interrupts() {
    signal(SIGINT, on_signal);
    signal(SIGBREAK, on_signal);
    signal(SIGTERM, on_signal);
}

void wake_thread(std::thread&) {}
#else
void catch_interrupts() {
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a waiting open or read comes back with EINTR
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

void wake_thread(std::thread& thread) {
    if (const int signal = caught.load(); signal != 0 && thread.joinable())
        pthread_kill(thread.native_handle(), signal);
}

#endif

bool interrupted() {
    return caught.load() != 0;
}

void end_by_interrupt() {
    const int signal = caught.load();
#ifdef _WIN32
    ::signal(signal, SIG_DFL);
#else
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
#endif
    raise(signal);
    std::_Exit(128 + signal);
}
