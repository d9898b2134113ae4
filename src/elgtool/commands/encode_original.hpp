#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "elg/elg.h"

// The ELG file whose header an output keeps (--like FILE, the input's own below --like DIR, or
// the output being replaced), read once: every question about it is answered from this record.
struct Original {
    std::string path;  // "" when there is none
    std::vector<std::uint8_t> bytes;
    elg_info info{};          // its header, when `problem` is empty
    std::string problem;      // why it cannot serve, after its path; "" when it can
    bool holds_size = false;  // an input of another size fails (--new-size accepts it)
};

// Reads the ELG file at `path` into `original`, its header and chunk list checked; gives
// `original.problem`: "" or what is wrong, after the path ("x.elg: unsupported type/depth
// 71", in decode's words; "x.elg: could not open (...)").
const std::string& read_original(const std::string& path, Original& original);

// What is wrong with ELG bytes whose header an output would keep: decode's refusal of its
// header, or its chunk list cut or bad; "" when it can serve. `info` is then its header.
std::string original_problem(std::span<const std::uint8_t> bytes, elg_info& info);

// Reads a whole file; gives "" or what is wrong, after its path.
std::string read_whole(const std::string& path, std::vector<std::uint8_t>& bytes);
