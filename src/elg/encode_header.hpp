#pragma once

#include <cstddef>
#include <cstdint>

#include "elg/elg.h"
#include "elg/encode_output.hpp"

// The header a new file gets: its form, bytes 0-2, aux fields and the chunk list of form 2,
// from the options or from the `like` file.
struct HeaderPlan {
    elg_status status;  // ELG_OK, or why the options or the like file cannot give a header
    int form;
    std::uint8_t magic[3];
    std::uint32_t aux1, aux2;
    const std::uint8_t* chunks;  // form 2: the like file's chunk list with its end byte, or null
    std::size_t chunks_size;
};

HeaderPlan plan_header(const elg_encode_options& options);

void write_header(const HeaderPlan& plan, std::uint32_t depth, std::uint32_t width,
                  std::uint32_t height, EncodeOutput& out);
