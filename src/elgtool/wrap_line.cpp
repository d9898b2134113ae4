#include "elgtool/wrap_line.hpp"

namespace {

constexpr std::size_t indent = 2;

// Whether the line may break at the space at `at`.
bool breaks_at(const std::string& line, std::size_t at) {
    if (line[at] != ' ' || at == 0 || at + 1 >= line.size()) return false;
    return line[at - 1] == ',' || line[at - 1] == ';' || line[at + 1] == '(';
}

}  // namespace

std::string wrap_line(const std::string& line, std::size_t columns) {
    std::string text;
    std::size_t start = 0;  // where the part still to place begins
    for (;;) {
        const std::size_t room = start == 0 ? columns : columns - indent;
        if (line.size() - start <= room) break;
        // The last break that leaves this line within `room`.
        std::size_t cut = 0;
        for (std::size_t at = start + 1; at <= start + room && at < line.size(); ++at)
            if (breaks_at(line, at)) cut = at;
        // A part wider than a line: whole, up to the first break after it.
        for (std::size_t at = start + room + 1; cut == 0 && at < line.size(); ++at)
            if (breaks_at(line, at)) cut = at;
        if (cut == 0) break;
        text += std::string(start == 0 ? 0 : indent, ' ') + line.substr(start, cut - start) + "\n";
        start = cut + 1;
    }
    return text + std::string(start == 0 ? 0 : indent, ' ') + line.substr(start);
}
