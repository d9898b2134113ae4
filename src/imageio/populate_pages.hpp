#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Makes `buffer` able to hold `size` bytes without moving; where it must grow, its contents are
// dropped and the new pages are made present in one call a megabyte (Linux's
// MADV_POPULATE_WRITE) rather than by a page fault every 4 KiB on first use: a tenth of a large
// image's decode. (Populating on several threads at once was slower: the kernel's page lists
// are shared.)
void reserve_populated(std::vector<std::uint8_t>& buffer, std::size_t size);
