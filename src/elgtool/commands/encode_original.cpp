#include "elgtool/commands/encode_original.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "imageio/io.hpp"

namespace {

// A text of the library's, as snprintf writes it.
template <typename Text>
std::string library_text(std::span<const std::uint8_t> bytes, Text text_of) {
    std::string text(text_of(bytes.data(), bytes.size(), nullptr, 0), '\0');
    if (!text.empty()) text_of(bytes.data(), bytes.size(), text.data(), text.size() + 1);
    return text;
}

}  // namespace

std::string original_problem(std::span<const std::uint8_t> bytes, elg_info& info) {
    info = {};
    // The refusal of a header is decode's, word for word.
    const std::string refused = library_text(bytes, elg_refusal_text);
    if (!refused.empty()) return refused;
    if (elg_read_info(bytes.data(), bytes.size(), &info) != ELG_OK) return "truncated header";
    // The encoder keeps a form 2 file's chunk list whole, and cannot keep one that does not end
    // inside the file.
    if (info.form != 2) return "";
    const std::string list = library_text(bytes, elg_chunk_list_text);
    return list.empty() ? "" : "its " + list;
}

std::string read_whole(const std::string& path, std::vector<std::uint8_t>& bytes) {
    bytes.clear();
    const int fd = open(path.c_str(), O_RDONLY | binary_mode);
    if (fd < 0) return path + ": could not open (" + std::strerror(errno) + ")";
    const int error = read_all(fd, bytes);
    close(fd);
    if (error != 0) return path + ": could not read (" + std::strerror(error) + ")";
    return "";
}

const std::string& read_original(const std::string& path, Original& original) {
    original.path = path;
    original.info = {};
    original.holds_size = false;
    original.problem = read_whole(path, original.bytes);
    if (original.problem.empty()) {
        const std::string problem = original_problem(original.bytes, original.info);
        if (!problem.empty()) original.problem = path + ": " + problem;
    }
    return original.problem;
}
