#pragma once

#include <cstdint>

#include "elg/header_rules.hpp"

enum class HeaderOutcome {
    read,              // `header` is filled and the file is positioned at its payload
    unsupported_type,  // byte 3 selects no header form; `type_depth` holds it
    truncated,         // the file ends inside the header
    read_failed,       // a read or seek failed; `error` holds errno
};

struct HeaderResult {
    HeaderOutcome outcome;
    ElgHeader header;
    std::uint32_t type_depth;  // byte 3 of the file, once it has been read
    int error;
};

// Reads the header of the ELG file open on `fd` (positioned at its start) and, for a form 2
// header, passes over the chunk list that follows it, leaving `fd` at the payload. Chunk bodies
// are passed over with seeks, never read.
HeaderResult read_elg_header(int fd);
