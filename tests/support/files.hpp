#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "support/bytes.hpp"

namespace fs = std::filesystem;

// A new empty folder under the system's temporary folder.
inline fs::path make_temp_dir() {
    std::string pattern = (fs::temp_directory_path() / "rastify-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    return pattern;
}

inline void write_file(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline Bytes read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

inline std::string read_text(std::FILE* f) {
    std::string text;
    std::rewind(f);
    for (int c; (c = std::fgetc(f)) != EOF;)
        text += char(c);
    std::fclose(f);
    return text;
}

struct RunResult {
    int status;  // the exit status as a shell sees it (0 to 255), or -1 if killed by a signal
    std::string out;
    std::string err;
};

// Runs `program` with `args` (args[0] is what it sees as its own name) in the folder `cwd`;
// `in_child` runs in the new process just before the program starts.
inline RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                             const fs::path& cwd, const std::function<void()>& in_child = {}) {
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(cwd.c_str()) != 0) _exit(126);
        dup2(fileno(out), 1);
        dup2(fileno(err), 2);
        umask(022);
        if (in_child) in_child();
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_text(out), read_text(err)};
}
