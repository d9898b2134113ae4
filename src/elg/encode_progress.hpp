#pragma once

#include <cstddef>
#include <cstdint>

#include "elg/elg.h"

// The caller's progress callback as the encoder's loops see it. A loop asks at the top of each
// step whether to stop; only every `progress_interval` units is the callback called, so that
// the check costs one comparison in between.
struct EncodeProgress {
    elg_progress_function function;
    void* user;
    std::uint64_t base;   // units done before the plane being encoded
    std::uint64_t total;  // units of the whole call
    std::uint64_t next;   // the position in this plane at which to call next
    bool stopped;
};

constexpr std::uint64_t progress_interval = 16384;

// Calls the callback with `done` units; gives whether it asked to stop.
inline bool report_progress(EncodeProgress& p, std::uint64_t done) {
    if (p.function != nullptr && !p.stopped && p.function(p.user, done, p.total) != 0)
        p.stopped = true;
    return p.stopped;
}

// Whether the plane's encoding, at `position`, is to stop. A null record never stops.
inline bool encode_stopped(EncodeProgress* p, std::size_t position) {
    if (p == nullptr || position < p->next) return p != nullptr && p->stopped;
    p->next = position + progress_interval;
    return report_progress(*p, p->base + position);
}
