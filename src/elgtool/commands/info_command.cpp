#include "elgtool/commands/info_command.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "elg/elg.h"
#include "elgtool/command_line/batch_options.hpp"
#include "elgtool/command_line/completion.hpp"
#include "elgtool/command_line/input_walk.hpp"
#include "elgtool/command_line/pixel_limit.hpp"
#include "elgtool/command_line/usage.hpp"
#include "elgtool/commands/input_kind.hpp"
#include "elgtool/commands/json_text.hpp"
#include "elgtool/commands/plane_end_text.hpp"
#include "elgtool/commands/read_elg_file.hpp"
#include "imageio/io.hpp"

namespace {

struct FileInfo {
    elg_info info;
    elg_report report;
    std::vector<elg_chunk> chunks;  // of a form 2 file, as far as the file holds them
    std::string failure;
};

// Every chunk of the list, a step at a time.
std::vector<elg_chunk> list_chunks(const std::vector<std::uint8_t>& bytes) {
    std::vector<elg_chunk> chunks;
    std::uint64_t at = 0;
    elg_chunk chunk{};
    while (elg_read_chunk(bytes.data(), bytes.size(), at, &chunk) == ELG_OK &&
           chunk.kind == ELG_CHUNK) {
        chunks.push_back(chunk);
        at = chunk.next;
    }
    return chunks;
}

// The header and, by decoding the whole image, how each plane's stream ends.
// An image above `max_pixels` is refused before anything is allocated for it.
FileInfo inspect(const std::vector<std::uint8_t>& bytes, std::uint64_t max_pixels) {
    FileInfo f{};
    const elg_status status = elg_read_info(bytes.data(), bytes.size(), &f.info);
    if (status != ELG_OK) {
        f.failure = refusal_text(bytes);
        return f;
    }
    if (over_pixel_limit(f.info, max_pixels)) {
        f.failure = pixel_limit_refusal(f.info, max_pixels);
        return f;
    }
    try {
        f.chunks = list_chunks(bytes);
        const std::size_t stride = std::size_t{f.info.width} * 4;
        std::vector<std::uint8_t> pixels(stride * f.info.height);
        std::vector<std::uint8_t> work(elg_work_size(&f.info, nullptr, stride));
        elg_decode(bytes.data(), bytes.size(), nullptr, pixels.data(), pixels.size(), stride,
                   work.data(), work.size(), &f.report);
    } catch (const std::bad_alloc&) {
        f.failure = "not enough memory";
    }
    return f;
}

// The bytes left on `fd` after those read, counted without keeping them: the size of a pipe's
// input, which the header's payload size is told from.
std::uint64_t bytes_left(int fd) {
    std::uint64_t count = 0;
    std::uint8_t block[std::size_t{64} << 10];
    for (IoResult got{}; (got = read_full(fd, block)).size > 0 && got.error == 0;)
        count += got.size;
    return count;
}

// Reads as much of the file at `path` as its image can need into `bytes`, and its size into
// `file_size`; gives why it cannot, or "".
std::string read_failure(const std::string& path, std::vector<std::uint8_t>& bytes,
                         std::uint64_t& file_size) {
    const int fd = path == "-" ? 0 : open(path.c_str(), O_RDONLY | binary_mode);
    if (fd < 0) return std::string("could not open (") + std::strerror(errno) + ")";
    if (is_device(fd)) {
        if (fd != 0) close(fd);
        return "is a device; elgtool reads files, pipes and terminals";
    }
    bytes.clear();
    int error = read_elg_file(fd, bytes);
    file_size = bytes.size();
    elg_info info{};
    if (error == 0 && elg_read_info(bytes.data(), bytes.size(), &info) == ELG_OK &&
        bytes.size() >= elg_read_bound(bytes).bytes) {
        // Stopped before the end: the rest is only counted.
        struct stat status {};
        if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode))
            file_size = std::max<std::uint64_t>(file_size, std::uint64_t(status.st_size));
        else
            file_size += bytes_left(fd);
    }
    if (fd != 0) close(fd);
    if (error != 0) return std::string("could not read (") + std::strerror(error) + ")";
    return "";
}

// The header form as encode's --form names it.
const char* form_name(std::uint32_t form) {
    return form == 0 ? "short" : form == 1 ? "1" : "2";
}

// "7: 5 bytes", or "7: 2 of 5 bytes" for a body that the file ends inside.
std::string chunk_text(const elg_chunk& c) {
    const std::uint64_t whole = std::uint64_t{c.length} - 4;
    std::string text = std::to_string(c.id) + ": " + std::to_string(c.body_size);
    if (c.cut) text += " of " + std::to_string(whole);
    return text + " bytes";
}

// " (7: 5 bytes, 9: 0 bytes)" after the count, nothing for an empty list.
std::string chunk_list_text(const std::vector<elg_chunk>& chunks) {
    std::string text;
    for (const elg_chunk& c : chunks)
        text += (text.empty() ? " (" : ", ") + chunk_text(c);
    return text.empty() ? text : text + ")";
}

std::string text_line(const std::string& path, const FileInfo& f) {
    const elg_info& i = f.info;
    const std::uint64_t total = std::uint64_t{i.width} * i.height;
    std::string line = path + ": form " + form_name(i.form) + ", " + std::to_string(i.width) +
                       " x " + std::to_string(i.height) + ", " + std::to_string(i.depth) +
                       "-bit, aux1 " + std::to_string(i.aux1) + ", aux2 " + std::to_string(i.aux2) +
                       ", " + std::to_string(i.chunk_count) + " chunks" +
                       chunk_list_text(f.chunks) + ", payload " + std::to_string(i.payload_size) +
                       " bytes, colour " + plane_end_text(f.report.color, total);
    if (i.depth == 32) line += ", alpha " + plane_end_text(f.report.alpha, total);
    return line;
}

std::string json_plane(const elg_plane_report& p, std::uint64_t total) {
    return std::string("{\"end\":\"") + plane_end_name(p.stop) +
           "\",\"offset\":" + std::to_string(p.stop_offset) +
           ",\"decoded\":" + std::to_string(p.decoded) + ",\"total\":" + std::to_string(total) +
           "}";
}

// [{"id":7,"offset":18,"bytes":5,"cut":false}, ...]: offset and bytes of each body in the file.
std::string json_chunk_list(const std::vector<elg_chunk>& chunks) {
    std::string text = "[";
    for (const elg_chunk& c : chunks) {
        if (text.size() > 1) text += ",";
        text += "{\"id\":" + std::to_string(c.id) + ",\"offset\":" + std::to_string(c.body_offset) +
                ",\"bytes\":" + std::to_string(c.body_size) +
                ",\"cut\":" + (c.cut ? "true" : "false") + "}";
    }
    return text + "]";
}

std::string json_error(const std::string& path, const std::string& error) {
    return "{\"path\":" + json_string(path) + ",\"error\":" + json_string(error) + "}";
}

std::string json_line(const std::string& path, const FileInfo& f) {
    if (!f.failure.empty()) return json_error(path, f.failure);
    const elg_info& i = f.info;
    const std::uint64_t total = std::uint64_t{i.width} * i.height;
    return "{\"path\":" + json_string(path) + ",\"form\":\"" + form_name(i.form) +
           "\",\"width\":" + std::to_string(i.width) + ",\"height\":" + std::to_string(i.height) +
           ",\"depth\":" + std::to_string(i.depth) + ",\"aux1\":" + std::to_string(i.aux1) +
           ",\"aux2\":" + std::to_string(i.aux2) + ",\"chunks\":" + std::to_string(i.chunk_count) +
           ",\"chunk_list\":" + json_chunk_list(f.chunks) +
           ",\"payload_bytes\":" + std::to_string(i.payload_size) +
           ",\"color\":" + json_plane(f.report.color, total) +
           ",\"alpha\":" + (i.depth == 32 ? json_plane(f.report.alpha, total) : "null") + "}";
}

int usage(const std::string& what) {
    return usage_error(what, "info");
}

// Says a failure: a JSON object on standard output with --json, else a line on standard error,
// "PATH: reason", or the reason alone when it names the path itself ("no ELG files below DIR").
void say_failure(bool json, const std::string& path, const std::string& reason,
                 bool names_path = false) {
    if (json) {
        std::printf("%s\n", json_error(path, reason).c_str());
        return;
    }
    std::fflush(stdout);
    if (names_path) {
        std::fprintf(stderr, "%s\n", reason.c_str());
    } else {
        std::fprintf(stderr, "%s: %s\n", path.c_str(), reason.c_str());
    }
}

std::string info_help(const SharedRows& shared, const OptionRow& json) {
    const OptionRow* rows[] = {&json,        &shared.max_pixels, &shared.files_from,
                               &shared.null, &shared.help,       &shared.version};
    return "usage: elgtool info [options] INPUT...\n"
           "Prints one line per ELG file (folders: *.elg, any case): header form (short, 1\n"
           "or 2), size, depth, aux1, aux2, chunks, payload bytes, how each stream ends.\n" +
           option_help(rows) +
           "Exit status: 0 every file read, 1 some file could not be (or a folder or list\n"
           "held none), 2 usage error.\n";
}

OptionRow info_json_row(bool& json) {
    return {"json",
            0,
            nullptr,
            "one JSON object per input, failures included",
            "",
            [&json](const std::string&) {
                json = true;
                return std::string();
            }};
}

std::vector<OptionRow> info_table(const SharedRows& shared, const OptionRow& json) {
    return {shared.help, shared.version, shared.files_from, shared.null, json, shared.max_pixels};
}

}  // namespace

std::vector<ListedOption> info_option_rows() {
    // For listing only: the handlers are never run.
    static BatchOptions options;
    static Ending ending = Ending::go_on;
    static bool json = false;
    return listed_options(info_table(shared_rows(options, ending), info_json_row(json)), {});
}

int info_command(const std::vector<std::string>& args) {
    bool json = false;
    BatchOptions options;
    Ending ending = Ending::go_on;
    const SharedRows shared = shared_rows(options, ending);
    const OptionRow json_row = info_json_row(json);
    const std::vector<OptionRow> table = info_table(shared, json_row);
    const CommandLine line = parse_command_line(args, table);
    const int ended =
        apply_command_line(line, ending, "info", [&] { return info_help(shared, json_row); });
    if (ended >= 0) return ended;
    std::vector<std::string> paths = line.operands;
    std::vector<WalkFailure> refused;  // lines of the list that name no file whole
    if (!options.files_from.empty()) {
        std::size_t stdin_uses = options.files_from == "-";
        for (const std::string& path : paths)
            stdin_uses += path == "-";
        if (stdin_uses > 1) return usage("standard input (-) can be read once only");
        const std::string error =
            read_file_list(options.files_from, options.null_separated, paths, &refused);
        if (!error.empty()) return usage(error);
    } else if (paths.empty()) {
        return usage("no input given");
    }

    int status = refused.empty() ? 0 : 1;
    for (const WalkFailure& failure : refused)
        say_failure(json, failure.path, failure.reason);
    // A list that names nothing is a slip, as for decode.
    if (!options.files_from.empty() && paths.size() == line.operands.size() && refused.empty()) {
        say_failure(json, options.files_from, "no ELG files in --files-from " + options.files_from,
                    true);
        status = 1;
    }
    std::vector<std::uint8_t> bytes;
    // One argument at a time, so that its lines and failures come in the order given.
    for (const std::string& path : paths) {
        const WalkResult walk = walk_inputs({path}, {".elg"});
        for (const WalkFailure& failure : walk.failures) {
            say_failure(json, failure.path, failure.reason);
            status = 1;
        }
        // A link to nothing or a FIFO named .elg cannot be read: it is no file passed over.
        for (const WalkFailure& failure : walk.not_files) {
            say_failure(json, failure.path, failure.reason);
            status = 1;
        }
        // A folder that holds no ELG file is a slip (the wrong folder), as for decode.
        for (const std::string& folder : walk.empty_folders) {
            say_failure(json, folder, "no ELG files below " + folder, true);
            status = 1;
        }
        for (const Input& in : walk.inputs) {
            FileInfo f{};
            std::uint64_t file_size = 0;
            f.failure = read_failure(in.path, bytes, file_size);
            if (f.failure.empty())
                f.failure = wrong_kind_reason(bytes, InputKind::elg, "an ELG file");
            if (f.failure.empty()) f = inspect(bytes, options.max_pixels);
            // The payload runs to the end of the file, past what was read of it; a cut or bad
            // chunk list leaves none.
            if (f.failure.empty() && file_size > f.info.payload_offset &&
                elg_chunk_list_text(bytes.data(), bytes.size(), nullptr, 0) == 0)
                f.info.payload_size = file_size - f.info.payload_offset;
            if (!f.failure.empty()) {
                say_failure(json, in.path, f.failure);
                status = 1;
            } else {
                std::printf("%s\n", (json ? json_line(in.path, f) : text_line(in.path, f)).c_str());
            }
        }
    }
    if (std::fflush(stdout) != 0) {
        std::fprintf(stderr, "elgtool: could not write standard output (%s)\n",
                     std::strerror(errno));
        return 1;
    }
    return status;
}
