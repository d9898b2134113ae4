#pragma once

#include <cstdint>
#include <span>

#include "elg/elg.h"
#include "elg/header_rules.hpp"

// The header of a file in memory, as elg_read_info reads it, with the form and the chunk list's
// extent that a writer of a file like it needs.
struct MemoryHeader {
    elg_status status;
    elg_info info;
    ElgHeader header;
    std::uint64_t chunks_end;  // form 2: where the chunk list (its end byte included) ends
};

MemoryHeader read_header(std::span<const std::uint8_t> data);
