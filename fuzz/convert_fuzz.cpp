// The whole conversion of one file: any input ends in good order, and leaves either no output
// or a BMP of the full size.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "cli/rastify_main.hpp"
#include "elg/elg_header.hpp"

namespace {

std::string folder() {
    static const std::string dir = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp ? tmp : "/tmp") + "/rastify-fuzz-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        return pattern;
    }();
    return dir;
}

// Images larger than this are passed over: their buffers would only measure the allocator.
constexpr std::uint64_t largest_pixels = std::uint64_t{1} << 18;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input = folder() + "/in.elg";
    const std::string output = folder() + "/out.bmp";
    unlink(output.c_str());
    const int fd = open(input.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || write(fd, data, size) != ssize_t(size)) std::abort();
    close(fd);

    const int check = open(input.c_str(), O_RDONLY);
    const HeaderResult header = read_elg_header(check);
    close(check);
    const std::uint64_t pixels = std::uint64_t{header.header.width} * header.header.height;
    if (header.outcome == HeaderOutcome::read && pixels > largest_pixels) return 0;

    char name[] = "rastify";
    std::string in_arg = input, out_arg = output;
    char* argv[] = {name, in_arg.data(), out_arg.data(), nullptr};
    const int status = rastify_main(3, argv);

    struct stat st {};
    const bool written = stat(output.c_str(), &st) == 0;
    const bool converts = header.outcome == HeaderOutcome::read &&
                          (header.header.depth == 24 || header.header.depth == 32);
    if (written != converts || (converts && status != 0)) std::abort();
    if (written && std::uint64_t(st.st_size) != pixels * 4 + 54) std::abort();
    return 0;
}
