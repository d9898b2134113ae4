#pragma once

#include <cstddef>

// The first bytes of an input that the batch reads before anything else is decided of it, and
// that a command's check of its kind and its estimate of the memory look at: more than any
// header needs.
constexpr std::size_t input_head_bytes = 64;
