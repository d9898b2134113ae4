#pragma once

#include <fcntl.h>
#include <unistd.h>
#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX  // std::min and std::max, not the macros
#endif
#include <windows.h>
#else
#include <sys/wait.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "imageio/io.hpp"
#include "support/bytes.hpp"

namespace fs = std::filesystem;

// A new empty folder under the system's temporary folder.
inline fs::path make_temp_dir() {
#ifdef _WIN32
    // No mkdtemp: a name made of the process id and a count, taken only when it is new.
    static unsigned count = 0;
    for (;;) {
        const fs::path dir =
            fs::temp_directory_path() / ("rastify-test-" + std::to_string(GetCurrentProcessId()) +
                                         "-" + std::to_string(count++));
        if (fs::create_directory(dir)) return dir;
    }
#else
    std::string pattern = (fs::temp_directory_path() / "rastify-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    return pattern;
#endif
}

// open(2) of `path`, in binary mode where the platform has a text mode; a new file is the
// owner's only.
inline int open_path(const fs::path& path, int flags) {
    return open(path.string().c_str(), flags | binary_mode, 0600);
}

// Whether the file is readable and writable by its owner only, as the files rastify makes.
// Windows keeps who may open a file in the folder's access list, not in a mode: there a file
// can only be read-only or not, and this asks that it is not.
inline bool owners_only(const fs::path& path) {
    const fs::perms made = fs::status(path).permissions() & fs::perms::all;
#ifdef _WIN32
    return (made & fs::perms::owner_write) != fs::perms::none;
#else
    return made == (fs::perms::owner_read | fs::perms::owner_write);
#endif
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

#ifdef _WIN32
// `text` (UTF-8) as Windows' wide characters.
inline std::wstring wide(const std::string& text) {
    std::wstring out(text.size(), L'\0');
    out.resize(std::size_t(MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()),
                                               out.data(), int(out.size()))));
    return out;
}

// One argument of a command line as the C runtime splits it again: quoted when it is empty or
// holds blanks or quotes, with the backslashes before a quote doubled.
inline std::string quote_argument(const std::string& arg) {
    if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) return arg;
    std::string quoted = "\"";
    std::size_t backslashes = 0;
    for (const char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        quoted.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(2 * backslashes, '\\');
    return quoted + '"';
}

// A file that the child inherits as its standard output or error, gone once both have closed it.
inline HANDLE capture_file(const fs::path& path) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    return CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit,
                       CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE,
                       nullptr);
}

// What the child wrote, with the line ends of the C runtime's text mode ("\r\n") read as "\n".
inline std::string read_capture(HANDLE file) {
    std::string text;
    SetFilePointer(file, 0, nullptr, FILE_BEGIN);
    char block[4096];
    for (DWORD got = 0; ReadFile(file, block, sizeof block, &got, nullptr) && got > 0;)
        text.append(block, got);
    CloseHandle(file);
    std::string lines;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) lines += text[i];
    }
    return lines;
}

// Whether these tests run under Wine, whose drive Z: is the Linux file system.
inline bool under_wine() {
    return GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr;
}

// Windows starts a program from one command line, with no fork to run code in between:
// `in_child` must be empty there. The status is the low byte of the exit code, as a POSIX
// shell on Windows shows it; a crash (an NTSTATUS error code) counts as killed.
inline RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                             const fs::path& cwd, const std::function<void()>& in_child = {}) {
    if (in_child) std::abort();
    std::string line;
    for (const std::string& a : args)
        line += (line.empty() ? "" : " ") + quote_argument(a);
    std::wstring command = wide(line);
    const fs::path captures = make_temp_dir();
    const HANDLE out = capture_file(captures / "out");
    const HANDLE err = capture_file(captures / "err");
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION child{};
    // A path from the root without a drive ("/work/...", under Wine) is made whole here, since
    // the child starts in another folder, possibly on another drive.
    const std::wstring exe = fs::absolute(program).wstring();
    if (!CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                        cwd.c_str(), &startup, &child)) {
        std::abort();
    }
    WaitForSingleObject(child.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(child.hProcess, &code);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    const bool crashed = (code & 0xF0000000) == 0xC0000000;
    RunResult result{crashed ? -1 : int(code & 0xFF), read_capture(out), read_capture(err)};
    fs::remove_all(captures);
    return result;
}
#else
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
#endif

// `program` run as run_program runs it, with the file `input` as its standard input.
inline RunResult run_program_with_input(const std::string& program,
                                        const std::vector<std::string>& args, const fs::path& cwd,
                                        const fs::path& input) {
#ifdef _WIN32
    // No fork: the child inherits the parent's standard input, this one for the time of the run.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    const HANDLE file = CreateFileW(input.c_str(), GENERIC_READ, FILE_SHARE_READ, &inherit,
                                    OPEN_EXISTING, 0, nullptr);
    const HANDLE saved = GetStdHandle(STD_INPUT_HANDLE);
    SetStdHandle(STD_INPUT_HANDLE, file);
    RunResult r = run_program(program, args, cwd);
    SetStdHandle(STD_INPUT_HANDLE, saved);
    CloseHandle(file);
    return r;
#else
    return run_program(program, args, cwd, [&] { dup2(open(input.c_str(), O_RDONLY), 0); });
#endif
}
