#pragma once

#include <cstddef>
#include <string>

// A line of the console that fits `columns` (79, so that no terminal of 80 wraps it): as it is
// when it does, else broken at spaces after a ',' or ';' or before a '(' into lines whose tails
// begin with two spaces, each fitting as well where it can (a part longer than a whole line
// stays whole). The lines are joined by "\n", without one at the end.
std::string wrap_line(const std::string& line, std::size_t columns = 79);
