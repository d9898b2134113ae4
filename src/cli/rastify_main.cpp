#include "cli/rastify_main.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <string>

#include "bmp/save_bitmap.hpp"
#include "cli/buffers.hpp"
#include "cli/file_utils.hpp"
#include "cli/path_stem.hpp"
#include "cli/read_payload.hpp"
#include "elg/decode_image.hpp"
#include "elg/elg_header.hpp"

namespace {

constexpr int failure = -1;
constexpr int success = 0;  // the unsupported outcomes end the run in good order too
constexpr std::uint64_t pixel_bytes = 4;
constexpr std::uint64_t largest_bitmap_file = 0xFFFFFFFF;  // its size field has 32 bits

// Every buffer of the run, in the order they are allocated. The colour plane is decoded
// straight into the image; the work buffer holds the alpha plane of a 32-bit image.
struct RunBuffers {
    Buffer payload;
    Buffer work;
    Buffer image;
};

void free_buffers(RunBuffers& b) {
    free_buffer(b.image);
    free_buffer(b.work);
    free_buffer(b.payload);
}

// Allocates every buffer before anything is decoded, so that running out of memory leaves no
// output behind. Gives false, with nothing held, when one cannot be had.
bool allocate_buffers(RunBuffers& b, std::uint64_t payload_size, const ElgHeader& header) {
    const std::uint64_t pixels = std::uint64_t{header.width} * header.height;
    const std::uint64_t work_size = decode_work_size(header, header.width * pixel_bytes);
    const std::uint64_t image_size = pixels * pixel_bytes;
    // Where size_t has 32 bits, a size beyond it is memory that cannot be had.
    const std::uint64_t most = std::numeric_limits<std::size_t>::max();
    if (payload_size > most || work_size > most || image_size > most) return false;
    b.payload = allocate_buffer(static_cast<std::size_t>(payload_size));
    b.work = allocate_buffer(static_cast<std::size_t>(work_size));
    b.image = allocate_buffer(static_cast<std::size_t>(image_size));
    if (b.payload.data && b.work.data && b.image.data) return true;
    free_buffers(b);
    return false;
}

// Prints why the file cannot be converted and gives the exit status; gives nothing when it can.
std::optional<int> refusal(const std::string& input, const HeaderResult& result) {
    const char* path = input.c_str();
    const ElgHeader& header = result.header;
    switch (result.outcome) {
        case HeaderOutcome::read: break;
        case HeaderOutcome::unsupported_type:
            std::fprintf(stderr, "%s: unsupported type/depth %d\n", path,
                         static_cast<int>(result.type_depth));
            return success;
        case HeaderOutcome::truncated:
            std::fprintf(stderr, "%s: truncated header\n", path);
            return failure;
        case HeaderOutcome::read_failed:
            std::fprintf(stderr, "Could not read %s (%s)\n", path, std::strerror(result.error));
            return failure;
    }
    if (header.depth != 24 && header.depth != 32) {
        std::fprintf(stderr, "%s: unsupported depth %d (lazy)\n", path,
                     static_cast<int>(header.depth));
        return success;
    }
    const std::uint64_t image_bytes = std::uint64_t{header.width} * header.height * pixel_bytes;
    if (image_bytes + bitmap_header_size > largest_bitmap_file) {
        std::fprintf(stderr, "%s: image too large for BMP (%ux%u)\n", path, header.width,
                     header.height);
        return failure;
    }
    return std::nullopt;
}

}  // namespace

int rastify_main(int argc, char* argv[]) {
    if (argc < 2) {
        std::fprintf(stderr, "rastify v1.1 by kestrune\n\n");
        std::fprintf(stderr, "usage: %s <input.elg> [output.bmp]\n",
                     argc > 0 ? argv[0] : "rastify");
        return failure;
    }
    const std::string input = argv[1];
    const std::string output = argc > 2 ? std::string(argv[2]) : path_stem(input) + ".bmp";

    const int fd = open_checked(input, O_RDONLY | binary_mode, 0);
    const HeaderResult result = read_elg_header(fd);
    if (const std::optional<int> status = refusal(input, result)) {
        close(fd);
        return *status;
    }
    const ElgHeader& header = result.header;

    const FileLength length_query = file_length(fd);
    if (length_query.error != 0) {
        close(fd);
        std::fprintf(stderr, "Could not read %s (%s)\n", input.c_str(),
                     std::strerror(length_query.error));
        return failure;
    }
    const std::uint64_t length = length_query.size;
    const std::uint64_t payload_size =
        header.payload_offset < length ? length - header.payload_offset : 0;
    RunBuffers b{};
    if (!allocate_buffers(b, payload_size, header)) {
        close(fd);
        std::fprintf(stderr, "%s: not enough memory\n", input.c_str());
        return failure;
    }
    if (!read_payload(fd, input, b.payload)) {
        free_buffers(b);
        return failure;
    }

    // The pixel array of a BMP file: blue first, the bottom row first, rows unpadded.
    const PixelTarget bitmap{false, true, bytes_of(b.image),
                             static_cast<std::size_t>(header.width * pixel_bytes),
                             bytes_of(b.work)};
    decode_image(bytes_of(b.payload), header, bitmap);
    save_bitmap(output, bytes_of(b.image), header.width, header.height, pixel_bytes);
    free_buffers(b);
    return success;
}
