#pragma once

// What a viewer does with a decoded ELG image, each rule in one small function over the
// library.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "elg/elg.h"

// Where the payload of `file` starts once its header has been read whole, chunk list included;
// 0 when the header or its chunk list does not end inside the file.
std::uint64_t header_size(std::span<const std::uint8_t> file);

// Whether `file` holds its whole header, chunk list included, or can never be read as one: no
// more bytes would change what the header says.
bool header_complete(std::span<const std::uint8_t> file);

// The most payload bytes that the codes of an image of this header's size can reach.
std::uint64_t payload_bound(const elg_info& info);

// One line for each plane of `report` whose stream ran out or met a damaged code.
std::vector<std::string> fault_lines(const elg_info& info, const elg_report& report);
