// elgtool's reading of a --files-from list, on buffers of their exact length, each read with
// and without -0: every name it gives is whole (no NUL byte, no line end) and not empty, and
// every line is a name, an empty line or a line refused for its NUL byte, in order.
#include <cstdlib>
#include <string>
#include <vector>

#include "elgtool/batch_options.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::uint8_t> bytes(data, data + size);
    for (const bool null_separated : {false, true}) {
        std::vector<std::string> names;
        std::vector<WalkFailure> refused;
        parse_file_list(bytes, "list", null_separated, names, refused);
        const char end = null_separated ? '\0' : '\n';
        // The lines as the list holds them, and what each must have given.
        std::vector<std::string> lines(1);
        for (const std::uint8_t byte : bytes) {
            if (char(byte) == end) {
                lines.emplace_back();
            } else {
                lines.back() += char(byte);
            }
        }
        std::size_t name = 0, failure = 0;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            std::string line = lines[i];
            if (!null_separated && !line.empty() && line.back() == '\r') line.pop_back();
            if (line.find('\0') != std::string::npos) {
                if (failure >= refused.size() ||
                    refused[failure].path != "--files-from list, line " + std::to_string(i + 1)) {
                    std::abort();
                }
                ++failure;
            } else if (!line.empty()) {
                if (name >= names.size() || names[name] != line) std::abort();
                ++name;
            }
        }
        if (name != names.size() || failure != refused.size()) std::abort();
        if (null_separated && !refused.empty()) std::abort();
        for (const std::string& n : names)
            if (n.empty() || n.find('\0') != std::string::npos || n.find(end) != std::string::npos)
                std::abort();
    }
    return 0;
}
