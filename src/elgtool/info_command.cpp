/*
 * Reports on ELG images, one text line or JSON object for each input. The arguments are parsed
 * first, so a usage error ends the run before an input is touched; walk_inputs then expands
 * folders, and each file goes through read_failure, inspect and one of the two line builders. A
 * non-empty `failure` in FileInfo means that there is no report to print, and the loop tests it
 * after each step. One bad input does not stop the rest: it only turns the exit status to 1.
 */
#include "elgtool/info_command.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "elg/elg.h"
#include "elgtool/batch_options.hpp"
#include "elgtool/input_walk.hpp"
#include "elgtool/json_text.hpp"
#include "elgtool/pixel_limit.hpp"
#include "elgtool/plane_end_text.hpp"
#include "elgtool/usage.hpp"
#include "imageio/io.hpp"

namespace {

// `report` has a meaning only while `failure` is empty; `info` is used on a failure too, since
// inspect words its refusals from it.
struct FileInfo {
    elg_info info;
    elg_report report;
    std::string failure;
};

// The header and, by decoding the whole image, how each plane's stream ends.
// An image above `max_pixels` is refused before anything is allocated for it.
FileInfo inspect(const std::vector<std::uint8_t>& bytes, std::uint64_t max_pixels) {
    FileInfo f{};
    const elg_status status = elg_read_info(bytes.data(), bytes.size(), &f.info);
    if (status != ELG_OK) {
        f.failure = header_refusal(status, f.info);
        return f;
    }
    if (over_pixel_limit(f.info, max_pixels)) {
        f.failure = pixel_limit_refusal(f.info, max_pixels);
        return f;
    }
    // The size comes from the file, so even an image within the limit may not fit in memory; that
    // becomes this file's failure and the run goes on.
    try {
        // Four bytes a pixel: a 3 x 2 image has a stride of 12 and takes 24 bytes.
        const std::size_t stride = std::size_t{f.info.width} * 4;
        std::vector<std::uint8_t> pixels(stride * f.info.height);
        std::vector<std::uint8_t> work(elg_work_size(&f.info, nullptr, stride));
        // The returned status is not kept: a stream that ends early leaves `failure` empty and
        // shows in the report, so the file is still listed and the exit status stays as it was.
        elg_decode(bytes.data(), bytes.size(), nullptr, pixels.data(), pixels.size(), stride,
                   work.data(), work.size(), &f.report);
    } catch (const std::bad_alloc&) {
        f.failure = "not enough memory";
    }
    return f;
}

// Gives the reason why `path` could not be read, or an empty string once `bytes` holds its
// content. Descriptor 0 was not opened here, so it is left open on each way out.
std::string read_failure(const std::string& path, std::vector<std::uint8_t>& bytes) {
    const int fd = path == "-" ? 0 : open(path.c_str(), O_RDONLY | binary_mode);
    if (fd < 0) return std::string("could not open (") + std::strerror(errno) + ")";
    if (is_device(fd)) {
        if (fd != 0) close(fd);
        return "is a device; elgtool reads files, pipes and terminals";
    }
    bytes.clear();
    const int error = read_all(fd, bytes);
    if (fd != 0) close(fd);
    if (error != 0) return std::string("could not read (") + std::strerror(error) + ")";
    return "";
}

std::string text_line(const std::string& path, const FileInfo& f) {
    const elg_info& i = f.info;
    // Multiplied in 64 bits: 100000 x 50000 is 5,000,000,000 pixels, more than 32 bits hold.
    const std::uint64_t total = std::uint64_t{i.width} * i.height;
    std::string line = path + ": form " + std::to_string(i.form) + ", " + std::to_string(i.width) +
                       " x " + std::to_string(i.height) + ", " + std::to_string(i.depth) +
                       "-bit, aux1 " + std::to_string(i.aux1) + ", aux2 " + std::to_string(i.aux2) +
                       ", " + std::to_string(i.chunk_count) + " chunks, payload " +
                       std::to_string(i.payload_size) + " bytes, colour " +
                       plane_end_text(f.report.color, total);
    if (i.depth == 32) line += ", alpha " + plane_end_text(f.report.alpha, total);
    return line;
}

// The end's name goes in without json_string, so it must need no escaping.
std::string json_plane(const elg_plane_report& p, std::uint64_t total) {
    return std::string("{\"end\":\"") + plane_end_name(p.stop) +
           "\",\"offset\":" + std::to_string(p.stop_offset) +
           ",\"decoded\":" + std::to_string(p.decoded) + ",\"total\":" + std::to_string(total) +
           "}";
}

std::string json_line(const std::string& path, const FileInfo& f) {
    const std::string name = "{\"path\":" + json_string(path);
    // A failed file has only "path" and "error", so a reader tells the two shapes apart by the
    // presence of "error".
    if (!f.failure.empty()) return name + ",\"error\":" + json_string(f.failure) + "}";
    const elg_info& i = f.info;
    const std::uint64_t total = std::uint64_t{i.width} * i.height;
    return name + ",\"form\":" + std::to_string(i.form) + ",\"width\":" + std::to_string(i.width) +
           ",\"height\":" + std::to_string(i.height) + ",\"depth\":" + std::to_string(i.depth) +
           ",\"aux1\":" + std::to_string(i.aux1) + ",\"aux2\":" + std::to_string(i.aux2) +
           ",\"chunks\":" + std::to_string(i.chunk_count) +
           ",\"payload_bytes\":" + std::to_string(i.payload_size) +
           ",\"colour\":" + json_plane(f.report.color, total) +
           ",\"alpha\":" + (i.depth == 32 ? json_plane(f.report.alpha, total) : "null") + "}";
}

}  // namespace

int info_command(const std::vector<std::string>& args) {
    bool json = false;
    std::uint64_t max_pixels = default_max_pixels;
    std::vector<std::string> paths;
    bool options_done = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        std::string value, error;
        // "-" is standard input, not an option, and after "--" even "-x.elg" is a path. An empty
        // argument is kept as well, for walk_inputs to look up.
        if (options_done || arg == "-" || arg.empty() || arg[0] != '-') {
            paths.push_back(arg);
        } else if (arg == "--") {
            options_done = true;
        } else if (arg == "--json") {
            json = true;
        } else if (arg == "--max-pixels" || arg.rfind("--max-pixels=", 0) == 0) {
            // Both "--max-pixels 500" and "--max-pixels=500" are taken; rfind from position 0
            // matches only at the start of the argument.
            if (!option_value(args, i, "--max-pixels", value, error) ||
                !parse_max_pixels(value, max_pixels, error)) {
                return usage_error(error, info_usage());
            }
        } else if (arg == "-h" || arg == "--help") {
            std::fputs(info_usage(), stdout);
            return 0;
        } else {
            return usage_error("unknown option " + arg, info_usage());
        }
    }
    if (paths.empty()) return usage_error("no input given", info_usage());

    const WalkResult walk = walk_inputs(paths, {".elg"});
    int status = 0;
    for (const std::string& line : walk.failures) {
        std::fprintf(stderr, "%s\n", line.c_str());
        status = 1;
    }
    std::vector<std::uint8_t> bytes;
    for (const Input& in : walk.inputs) {
        FileInfo f{};
        f.failure = read_failure(in.path, bytes);
        if (f.failure.empty()) f = inspect(bytes, max_pixels);
        if (!f.failure.empty()) status = 1;
        // With --json a failure is an object on standard output like any other result; in text it
        // goes to standard error.
        if (json) {
            std::printf("%s\n", json_line(in.path, f).c_str());
        } else if (!f.failure.empty()) {
            // Standard output may be buffered: flushed first, the lines of earlier files come
            // before this message when both streams share a terminal.
            std::fflush(stdout);
            std::fprintf(stderr, "%s: %s\n", in.path.c_str(), f.failure.c_str());
        } else {
            std::printf("%s\n", text_line(in.path, f).c_str());
        }
    }
    // A full disk or closed pipe may show only when the buffer is written out, so success is not
    // reported before this.
    if (std::fflush(stdout) != 0) {
        std::fprintf(stderr, "elgtool: could not write standard output (%s)\n",
                     std::strerror(errno));
        return 1;
    }
    return status;
}
