#pragma once

#include <string>

#include "cli/buffers.hpp"

// Reads the payload into `payload` and closes the input, so that the output may replace the
// input file. Gives false after printing "Could not read <input> (<reason>)" when the read
// fails; a file that ends early gives what it has, and `payload.size` says how much.
bool read_payload(int fd, const std::string& input, Buffer& payload);
