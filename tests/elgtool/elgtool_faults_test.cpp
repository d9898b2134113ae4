// elgtool under faults, run as the real executable: inputs that can be read only once (FIFOs)
// or never end (devices), outputs that are not regular files, names at the file system's limit
// and with backslashes, temporary files that a killed run left, the memory budget of encode
// against hostile headers (peak RSS through wait4), and interrupts within a time bound.
// Linux only: FIFOs, device nodes, O_TMPFILE and signals to another process.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "elg/elg.h"
#include "support/elg_files.hpp"
#include "support/files.hpp"
#include "support/make_bmp.hpp"
#include "support/make_png.hpp"

namespace {

using Clock = std::chrono::steady_clock;
const std::string elgtool = ELGTOOL_EXE;

struct Launch {
    std::vector<std::string> env;  // "NAME=value"
    // Sent once, `after` the start and once standard error holds each of `started` (what says
    // the run is under way) as many times as it is listed.
    int signal = 0;
    std::chrono::milliseconds after{0};
    std::vector<std::string> started;
    std::chrono::seconds timeout{60};  // then SIGKILL: a hang fails the test instead of CI
    int stdin_fd = -1;
};

Launch within(int seconds) {
    Launch l;
    l.timeout = std::chrono::seconds(seconds);
    return l;
}

// The progress line that a run given --progress draws once it is under way (its handlers
// installed, its threads started), then redraws each tenth of a second: "0/1 files  0.0 MP/s".
constexpr const char* progress_shown = " files  ";

// A signal sent once the run has shown that it started, whatever the machine's load; after
// `redraws` redraws of its progress line too, so that its threads are well into their work.
Launch signal_once_started(int signal, int stdin_fd = -1, int redraws = 0) {
    Launch l;
    l.signal = signal;
    l.started.assign(std::size_t(1 + redraws), progress_shown);
    l.timeout = std::chrono::seconds(20);
    l.stdin_fd = stdin_fd;
    return l;
}

// Whether the file open as `f` holds each of `texts` yet, as many times as it is listed, read
// without moving its offset.
bool holds(std::FILE* f, const std::vector<std::string>& texts) {
    std::string bytes(64 * 1024, '\0');
    const ssize_t size = pread(fileno(f), bytes.data(), bytes.size(), 0);
    bytes.resize(size > 0 ? std::size_t(size) : 0);
    for (const std::string& text : texts) {
        const auto wanted = std::count(texts.begin(), texts.end(), text);
        std::ptrdiff_t found = 0;
        for (std::size_t at = bytes.find(text); at != std::string::npos && found < wanted;
             at = bytes.find(text, at + 1))
            ++found;
        if (found < wanted) return false;
    }
    return true;
}

Launch with_env(const std::string& variable) {
    Launch l;
    l.env = {variable};
    return l;
}

struct Outcome {
    int status = -1;    // the exit status, or -1 when a signal ended the run
    int by_signal = 0;  // that signal
    bool timed_out = false;
    std::string err;
    double seconds_after_signal = 0;
    long peak_rss_mib = 0;
};

Outcome run_tool(const fs::path& cwd, const std::vector<std::string>& args,
                 const Launch& how = {}) {
    std::FILE* err = std::tmpfile();
    std::vector<std::string> all{"elgtool"};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const Clock::time_point start = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        signal(SIGPIPE, SIG_DFL);
        if (chdir(cwd.c_str()) != 0) _exit(126);
        const int null = open("/dev/null", O_RDWR);
        dup2(how.stdin_fd >= 0 ? how.stdin_fd : null, 0);
        dup2(null, 1);
        dup2(fileno(err), 2);
        for (const std::string& e : how.env)
            putenv(const_cast<char*>(e.c_str()));
        execv(elgtool.c_str(), argv.data());
        _exit(127);
    }
    Outcome o;
    int status = 0;
    rusage usage{};
    bool sent = false;
    Clock::time_point sent_at{};
    for (;;) {
        const pid_t done = wait4(pid, &status, WNOHANG, &usage);
        const Clock::time_point now = Clock::now();
        if (done == pid) {
            if (sent) o.seconds_after_signal = std::chrono::duration<double>(now - sent_at).count();
            break;
        }
        if (how.signal != 0 && !sent && now - start >= how.after &&
            (how.started.empty() || holds(err, how.started))) {
            kill(pid, how.signal);
            sent = true;
            sent_at = now;
        }
        if (now - start >= how.timeout && !o.timed_out) {
            kill(pid, SIGKILL);
            o.timed_out = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    o.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    o.by_signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    o.err = read_text(err);
    o.peak_rss_mib = usage.ru_maxrss / 1024;
    return o;
}

// Every name below `dir`, hidden ones included, in order.
std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// An ELG file of the library's encoder; `noisy` makes the encoder and the PNG deflate work hard.
Bytes elg_file(std::uint32_t w, std::uint32_t h, bool noisy, int level = 1) {
    Bytes pixels(std::size_t(w) * h * 4);
    std::uint32_t state = 7;
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
        state = state * 1103515245u + 12345u;
        const std::uint32_t v = noisy ? state >> 8 : std::uint32_t(i / 4 % w * 3);
        pixels[i] = std::uint8_t(v & 0xF0);
        pixels[i + 1] = std::uint8_t(v >> 8);
        pixels[i + 2] = std::uint8_t(i / 4 / w);
        pixels[i + 3] = std::uint8_t(noisy ? v >> 16 : 255);
    }
    elg_encode_options o{};
    o.level = level;
    std::vector<std::uint8_t> work(elg_encode_work_size(w, h, &o));
    Bytes out(elg_encode_bound(w, h, &o));
    std::size_t size = 0;
    if (elg_encode(pixels.data(), pixels.size(), w, h, w * 4, &o, work.data(), work.size(),
                   out.data(), out.size(), &size) != ELG_OK)
        std::abort();
    out.resize(size);
    return out;
}

Bytes sprite_png(std::uint32_t w, std::uint32_t h) {
    std::vector<std::uint16_t> samples;
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x)
            for (const std::uint32_t v : {x * 7, y * 5, (x ^ y) * 3, std::min(x, y) * 60})
                samples.push_back(std::uint16_t(std::min<std::uint32_t>(v, 255) & 0xFF));
    return make_png({}, w, h, samples);
}

// A 24-bit BMP of noise: large, read without any decompression.
Bytes noisy_bmp(std::uint32_t w, std::uint32_t h) {
    Bytes rgba(std::size_t(w) * h * 4);
    std::uint32_t state = 99;
    for (std::size_t i = 0; i < rgba.size(); ++i) {
        state = state * 1103515245u + 12345u;
        rgba[i] = std::uint8_t((state >> 16) & (i % 4 == 1 ? 0xFF : 0xF8));
    }
    return make_bmp({40, 24}, w, h, rgba);
}

// A valid PNG header claiming `w` x `h` pixels, with one IDAT chunk of a few bytes.
Bytes hostile_png(std::uint32_t w, std::uint32_t h) {
    Bytes png = make_png({}, 1, 1, {1, 2, 3, 4});
    const auto put_be = [&png](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            png[at + std::size_t(i)] = std::uint8_t(v >> (24 - 8 * i));
    };
    put_be(16, w);
    put_be(20, h);
    put_be(29, std::uint32_t(crc32(0, png.data() + 12, 17)));  // the IHDR's type and data
    return png;
}

// Writes `bytes` into the FIFO at `path` in two halves, the second after a pause, once a reader
// has opened it; gives up after a few seconds without one.
std::thread slow_writer(const fs::path& path, const Bytes& bytes) {
    return std::thread([path, bytes] {
        const Clock::time_point give_up = Clock::now() + std::chrono::seconds(20);
        int fd = -1;
        while ((fd = open(path.c_str(), O_WRONLY | O_NONBLOCK)) < 0 && Clock::now() < give_up)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (fd < 0) return;
        fcntl(fd, F_SETFL, 0);
        const std::size_t half = bytes.size() / 2;
        (void)!write(fd, bytes.data(), half);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        (void)!write(fd, bytes.data() + half, bytes.size() - half);
        close(fd);
    });
}

class Faults : public testing::Test {
protected:
    void SetUp() override {
        signal(SIGPIPE, SIG_IGN);  // a writer whose reader went away sees EPIPE
        dir = make_temp_dir();
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

TEST_F(Faults, AFifoInputIsOpenedOnceAndReadWhole) {
    const Bytes elg = elg_file(300, 200, false);
    const Bytes png = sprite_png(64, 48);
    struct Case {
        const char* command;
        const Bytes& bytes;
        const char* output;
    } cases[] = {{"decode", elg, "out.png"}, {"encode", png, "out.elg"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        fs::remove(dir / "in");
        ASSERT_EQ(mkfifo((dir / "in").c_str(), 0600), 0);
        std::thread writer = slow_writer(dir / "in", c.bytes);
        const Outcome r = run_tool(dir, {c.command, "-o", c.output, "in"}, within(20));
        writer.join();
        EXPECT_FALSE(r.timed_out) << "hung on the FIFO";
        EXPECT_EQ(r.status, 0) << r.err;
        ASSERT_TRUE(fs::exists(dir / c.output));
        const Outcome again = run_tool(dir, {"decode", "--stdout", "out.elg"});
        if (std::string(c.command) == "encode") {
            EXPECT_EQ(again.status, 0) << again.err;
        }
    }
    // What the FIFO gave is what the file gives.
    write_file(dir / "in.elg", elg);
    ASSERT_EQ(run_tool(dir, {"decode", "-o", "file.png", "in.elg"}).status, 0);
    EXPECT_EQ(read_file(dir / "file.png"), read_file(dir / "out.png"));
    // Beside a file, on two threads that read the inputs' headers for their order and the time
    // left: only its job opens the FIFO, and reads it whole. Its writer, as `cat x > in` does,
    // writes as soon as a reader opens it, and ends when that reader has gone.
    fs::remove(dir / "in");
    ASSERT_EQ(mkfifo((dir / "in").c_str(), 0600), 0);
    fs::rename(dir / "in.elg", dir / "other.elg");
    std::thread writer([path = dir / "in", &elg] {
        const int fd = open(path.c_str(), O_WRONLY);
        (void)!write(fd, elg.data(), elg.size());
        close(fd);
    });
    const Outcome r = run_tool(
        dir, {"decode", "-j", "2", "--progress", "-o", "both/", "in", "other.elg"}, within(20));
    writer.join();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(dir / "both" / "in.png"), read_file(dir / "out.png"));
}

TEST_F(Faults, AnInputThatNeverComesCanBeInterrupted) {
    ASSERT_EQ(mkfifo((dir / "never.elg").c_str(), 0600), 0);
    for (const int signal : {SIGINT, SIGTERM}) {
        for (const char* command : {"decode", "encode"}) {
            SCOPED_TRACE(std::string(command) + " " + strsignal(signal));
            const Outcome r =
                run_tool(dir, {command, "--progress", "-j", "3", "-o", "out.x", "never.elg"},
                         signal_once_started(signal));
            EXPECT_FALSE(r.timed_out);
            EXPECT_EQ(r.by_signal, signal) << r.err;
            EXPECT_LT(r.seconds_after_signal, 1.5);
            EXPECT_NE(r.err.find("elgtool: interrupted;"), std::string::npos) << r.err;
        }
    }
    // Standard input that is a pipe no one writes to, likewise.
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    const Outcome r = run_tool(dir, {"decode", "--progress", "-o", "x.png", "-"},
                               signal_once_started(SIGINT, pipe_fds[0]));
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    EXPECT_EQ(r.by_signal, SIGINT) << r.err;
    EXPECT_EQ(names_in(dir), std::vector<std::string>{"never.elg"});
}

TEST_F(Faults, ADeviceInputIsRefusedWithAMessage) {
    // A private node of /dev/zero, which a reader would read for ever.
    if (mknod((dir / "zero.elg").c_str(), S_IFCHR | 0600, makedev(1, 5)) != 0)
        GTEST_SKIP() << "mknod needs CAP_MKNOD: " << strerror(errno);
    for (const char* command : {"decode", "encode", "info"}) {
        SCOPED_TRACE(command);
        const bool info = std::string(command) == "info";
        const Outcome r =
            run_tool(dir,
                     info ? std::vector<std::string>{command, "zero.elg"}
                          : std::vector<std::string>{command, "-o", "out.x", "zero.elg"},
                     within(10));
        EXPECT_FALSE(r.timed_out);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find("is a device; elgtool reads files, pipes and terminals"),
                  std::string::npos)
            << r.err;
    }
}

// A name of an image that is no file to read (a link to nothing, a FIFO, which would block its
// reader) is unreadable for compare and info: said, counted, and never opened; in a tree it is
// no missing image.
TEST_F(Faults, NamesThatAreNoFilesAreUnreadableForCompareAndInfo) {
    const Bytes elg = elg_file(4, 3, false);
    fs::create_directories(dir / "a/u");
    fs::create_directories(dir / "b/u");
    write_file(dir / "a/u/same.elg", elg);
    write_file(dir / "b/u/same.elg", elg);
    write_file(dir / "b/u/gone.elg", elg);
    fs::create_symlink("nothing.elg", dir / "a/u/gone.elg");
    ASSERT_EQ(mkfifo((dir / "a/u/pipe.elg").c_str(), 0600), 0);
    const std::string gone = "a/u/gone.elg: could not open (No such file or directory)";
    const std::string pipe = "a/u/pipe.elg: not a regular file: a FIFO";
    const struct {
        std::vector<std::string> args;
        int status;
        std::string out, err;  // `out` is found in standard output
    } cases[] = {
        {{"compare", "a", "b"},
         2,
         "elgtool: 1 the same, 0 differ, 0 missing, 2 unreadable\n",
         gone + "\n" + pipe + "\n"},
        {{"compare", "-j", "4", "a", "b"},
         2,
         "elgtool: 1 the same, 0 differ, 0 missing, 2 unreadable\n",
         gone + "\n" + pipe + "\n"},
        {{"compare", "--json", "a", "b"},
         2,
         "{\"a\":\"a/u/gone.elg\",\"b\":\"b/u/gone.elg\",\"error\":\"" + gone + "\"}\n" +
             "{\"a\":\"a/u/pipe.elg\",\"b\":null,\"error\":\"" + pipe + "\"}\n",
         gone + "\n" + pipe + "\n"},
        {{"info", "a"}, 1, "a/u/same.elg: form short", gone + "\n" + pipe + "\n"},
        {{"info", "--json", "a"},
         1,
         "{\"path\":\"a/u/gone.elg\",\"error\":\"could not open (No such file or directory)\"}\n"
         "{\"path\":\"a/u/pipe.elg\",\"error\":\"not a regular file: a FIFO\"}\n",
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        const RunResult r = run_program(
            elgtool,
            [&] {
                std::vector<std::string> all{"elgtool"};
                all.insert(all.end(), c.args.begin(), c.args.end());
                return all;
            }(),
            dir);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(r.err, c.err);
        EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
    }
}

// A file of a few pixels followed by gigabytes (a sparse file of 4 GiB, or a pipe that never
// ends) is read for its image only: every command reads the header, the longest payload the
// image can need and a little more, and says what the whole file would have said.
TEST_F(Faults, AFileFarLongerThanItsImageIsReadOnlyForItsImage) {
    const Bytes elg = elg_file(16, 12, true);
    write_file(dir / "small.elg", elg);
    write_file(dir / "big.elg", elg);
    constexpr std::uintmax_t four_gib = std::uintmax_t{4} << 30;
    fs::resize_file(dir / "big.elg", four_gib);
    const std::vector<std::string> commands[] = {
        {"info", "big.elg"},
        {"info", "--json", "big.elg"},
        {"decode", "-o", "big.png", "big.elg"},
        {"decode", "-n", "-o", "n.png", "big.elg"},
        {"decode", "--to", "bmp", "-o", "big.bmp", "big.elg"},
        {"compare", "big.elg", "small.elg"},
    };
    for (const std::vector<std::string>& args : commands) {
        SCOPED_TRACE(args[0] + " " + args[1]);
        const Outcome r = run_tool(dir, args, within(60));
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_LT(r.peak_rss_mib, 64) << "the file was read whole";
    }
    ASSERT_EQ(run_tool(dir, {"decode", "-o", "small.png", "small.elg"}).status, 0);
    EXPECT_EQ(read_file(dir / "big.png"), read_file(dir / "small.png"));
    // info says the payload's whole size, which runs to the end of the file.
    const RunResult info = run_program(elgtool, {"elgtool", "info", "--json", "big.elg"}, dir);
    EXPECT_NE(info.out.find("\"payload_bytes\":" + std::to_string(four_gib - 8) + ","),
              std::string::npos)
        << info.out;
    EXPECT_NE(info.out.find("\"color\":{\"end\":\"filled\""), std::string::npos) << info.out;

    // Standard input that gives the file, then zeros for as long as it is read.
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    std::thread writer([&elg, fd = pipe_fds[1]] {
        if (write(fd, elg.data(), elg.size()) != ssize_t(elg.size())) return;
        const std::vector<std::uint8_t> zeros(std::size_t{1} << 16);
        while (write(fd, zeros.data(), zeros.size()) > 0) {
        }
    });
    const Outcome r = run_tool(dir, {"decode", "-o", "piped.png", "-"}, [&] {
        Launch l = within(20);
        l.stdin_fd = pipe_fds[0];
        return l;
    }());
    close(pipe_fds[0]);  // the writer sees EPIPE, if it still writes
    writer.join();
    close(pipe_fds[1]);
    EXPECT_FALSE(r.timed_out) << "read the endless pipe";
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(dir / "piped.png"), read_file(dir / "small.png"));
}

TEST_F(Faults, SpecialOutputsAreRefusedWithoutForceAndWrittenInPlaceWithIt) {
    write_file(dir / "in.elg", elg_file(40, 30, false));
    ASSERT_EQ(run_tool(dir, {"decode", "-o", "expected.png", "in.elg"}).status, 0);
    const Bytes expected = read_file(dir / "expected.png");

    // A FIFO: refused without -f; with it, the bytes go to its reader and it stays a FIFO.
    ASSERT_EQ(mkfifo((dir / "fifo.png").c_str(), 0600), 0);
    Outcome r = run_tool(dir, {"decode", "-o", "fifo.png", "in.elg"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("fifo.png: exists and is not a regular file; --force writes into it"),
              std::string::npos)
        << r.err;
    // Held open for reading and writing, the FIFO takes the output without blocking anyone; the
    // PNG is far smaller than the pipe's buffer.
    const int fifo = open((dir / "fifo.png").c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(fifo, 0);
    r = run_tool(dir, {"decode", "-f", "-o", "fifo.png", "in.elg"});
    Bytes got(expected.size() + 1);
    const ssize_t size = read(fifo, got.data(), got.size());
    got.resize(size > 0 ? std::size_t(size) : 0);
    close(fifo);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(got, expected);
    EXPECT_TRUE(fs::is_fifo(dir / "fifo.png"));

    // A device node of /dev/null's numbers, private to this folder.
    if (mknod((dir / "null.png").c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0) {
        r = run_tool(dir, {"decode", "-o", "null.png", "in.elg"});
        EXPECT_EQ(r.status, 1) << r.err;
        r = run_tool(dir, {"decode", "-f", "-o", "null.png", "in.elg"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(fs::is_character_file(dir / "null.png"));
    }

    // A symbolic link stays a link; the file it points to is replaced, or made when missing.
    write_file(dir / "target.png", Bytes{1, 2, 3});
    fs::create_symlink("target.png", dir / "link.png");
    fs::create_directory(dir / "sub");
    fs::create_symlink("../missing.png", dir / "sub" / "dangling.png");
    for (const char* link : {"link.png", "sub/dangling.png"}) {
        SCOPED_TRACE(link);
        r = run_tool(dir, {"decode", "-f", "-o", link, "in.elg"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(fs::is_symlink(dir / link));
        EXPECT_EQ(read_file(dir / link), expected);
    }
    EXPECT_EQ(read_file(dir / "target.png"), expected);
    EXPECT_EQ(read_file(dir / "missing.png"), expected);
    EXPECT_EQ(names_in(dir),
              (std::vector<std::string>{"expected.png", "fifo.png", "in.elg", "link.png",
                                        "missing.png", "null.png", "sub", "target.png"}));
}

// Every file below `dir`, as paths relative to it, in order.
std::vector<std::string> files_below(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (!e.is_directory()) names.push_back(fs::relative(e.path(), dir).string());
    std::sort(names.begin(), names.end());
    return names;
}

// A tree large enough that several threads share its look-ups finds what one thread finds:
// links to files followed, links to folders not, names that are gone or not files passed over.
TEST_F(Faults, AManyFileTreeIsWalkedAlikeByOneThreadAndBySeveral) {
    const Bytes elg = elg_file(1, 1, false);
    std::vector<std::string> expected;
    for (const char* folder : {"a", "b", "c", "x.elg"}) {
        fs::create_directories(dir / "in" / folder);
        for (int i = 0; i < 400; ++i) {
            const std::string name = std::to_string(i);
            write_file(dir / "in" / folder / (name + ".elg"), elg);
            expected.push_back(std::string(folder) + "/" + name + ".png");
        }
    }
    write_file(dir / "in" / "notes.txt", elg);
    fs::create_symlink("a/7.elg", dir / "in" / "link.elg");
    expected.push_back("link.png");
    fs::create_directory_symlink("a", dir / "in" / "folder-link.elg");
    fs::create_symlink("missing.elg", dir / "in" / "dangling.elg");
    ASSERT_EQ(mkfifo((dir / "in" / "fifo.elg").c_str(), 0600), 0);
    std::sort(expected.begin(), expected.end());
    for (const char* jobs : {"1", "4"}) {
        SCOPED_TRACE(jobs);
        const std::string out = std::string("out") + jobs;
        const Outcome r = run_tool(dir, {"decode", "-j", jobs, "--output-dir", out, "in"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find(std::to_string(expected.size()) + " converted"), std::string::npos)
            << r.err;
        EXPECT_EQ(files_below(dir / out), expected);
    }
}

TEST_F(Faults, NamesUpToTheLongestTheFileSystemTakesAreWritten) {
    const Bytes elg = elg_file(8, 8, false);
    const Bytes png = sprite_png(8, 8);
    for (const std::size_t length : {248, 250, 255}) {
        SCOPED_TRACE(length);
        const std::string stem(length - 4, 'n');
        write_file(dir / (stem + ".elg"), elg);
        Outcome r = run_tool(dir, {"decode", stem + ".elg"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(fs::exists(dir / (stem + ".png")));
        fs::remove(dir / (stem + ".elg"));
        r = run_tool(dir, {"encode", stem + ".png"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(fs::exists(dir / (stem + ".elg")));
        // Replacing writes under another name first: that one fits too.
        r = run_tool(dir, {"encode", "-f", stem + ".png"});
        EXPECT_EQ(r.status, 0) << r.err;
        fs::remove(dir / (stem + ".elg"));
        fs::remove(dir / (stem + ".png"));
    }
    EXPECT_TRUE(names_in(dir).empty());
}

TEST_F(Faults, ABackslashIsPartOfAFileName) {
    write_file(dir / "a\\b.elg", elg_file(8, 8, false));
    fs::create_directory(dir / "in");
    write_file(dir / "in" / "c\\d.elg", elg_file(8, 8, false));
    EXPECT_EQ(run_tool(dir, {"decode", "a\\b.elg"}).status, 0);
    EXPECT_EQ(run_tool(dir, {"decode", "-o", "out/", "in"}).status, 0);
    EXPECT_EQ(run_tool(dir, {"decode", "-o", "x\\y.png", "a\\b.elg"}).status, 0);
    EXPECT_EQ(names_in(dir),
              (std::vector<std::string>{"a\\b.elg", "a\\b.png", "in", "out", "x\\y.png"}));
    EXPECT_EQ(names_in(dir / "out"), std::vector<std::string>{"c\\d.png"});
}

TEST_F(Faults, StaleTemporaryFilesOfEarlierRunsAreRemovedAndSaidWithVerbose) {
    write_file(dir / "in.elg", elg_file(8, 8, false));
    fs::create_directory(dir / "out");
    const auto age = [&](const std::string& name, std::chrono::seconds by) {
        write_file(dir / "out" / name, Bytes(100, 7));
        const auto now = fs::file_time_type::clock::now();
        fs::last_write_time(dir / "out" / name, now + by);
    };
    const std::string gone = ".elgtool-99999999-a1B2c3";  // above any process id
    const std::string gone_too = ".elgtool-99999998-zzzzzz";
    const std::string live = ".elgtool-" + std::to_string(getpid()) + "-a1B2c3";  // still runs
    age(gone, -std::chrono::hours(1));
    age(gone_too, -std::chrono::seconds(5));
    age(live, -std::chrono::hours(1));
    age(".elgtool-99999999-a1B2c3.png", -std::chrono::hours(1));  // not the pattern
    age(".in.png.a1B2c3", -std::chrono::hours(1));                // another program's
    age(".elgtool-99999997-newer1", std::chrono::hours(1));       // not older than the run
    const Outcome r = run_tool(dir, {"decode", "-v", "-o", "out/", "in.elg"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("out/" + gone + ": removed, a temporary file that an earlier run left"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("out/" + gone_too + ": removed"), std::string::npos) << r.err;
    std::vector<std::string> kept{".elgtool-99999997-newer1", ".elgtool-99999999-a1B2c3.png",
                                  ".in.png.a1B2c3", live, "in.png"};
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(names_in(dir / "out"), kept);
    // Without -v the same removal is silent.
    age(gone, -std::chrono::hours(1));
    const Outcome quiet = run_tool(dir, {"decode", "-f", "-o", "out/", "in.elg"});
    EXPECT_EQ(quiet.err.find("removed"), std::string::npos) << quiet.err;
    EXPECT_FALSE(fs::exists(dir / "out" / gone));
}

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define UNDER_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(UNDER_ASAN)
#define UNDER_ASAN 1
#endif

TEST_F(Faults, EncodeHoldsNoMoreThanTheMemoryBudget) {
#ifdef UNDER_ASAN
    GTEST_SKIP() << "AddressSanitizer keeps freed memory in quarantine: RSS says nothing here";
#endif
    // Eight images of 1.2 million pixels, in files of far less than they take encoded: a budget
    // that holds all the files but not two of the jobs lets one job run at a time.
    constexpr int files = 8;
    fs::create_directory(dir / "in");
    const Bytes png = sprite_png(1200, 1000);
    ASSERT_LT(png.size() * files, std::size_t{10} << 20);
    for (int i = 0; i < files; ++i)
        write_file(dir / "in" / ("p" + std::to_string(i) + ".png"), png);
    const Outcome alone = run_tool(dir, {"encode", "-j", "1", "-o", "one/", "in"});
    ASSERT_EQ(alone.status, 0) << alone.err;
    // A budget that holds one job: eight threads then take turns.
    const std::string budget = "ELGTOOL_MEMORY_BUDGET=" + std::to_string(std::uint64_t{10} << 20);
    const Outcome shared = run_tool(
        dir, {"encode", "-j", std::to_string(files), "-o", "all/", "in"}, with_env(budget));
    ASSERT_EQ(shared.status, 0) << shared.err;
    EXPECT_LT(shared.peak_rss_mib, alone.peak_rss_mib * 3 / 2)
        << "one job alone peaks at " << alone.peak_rss_mib << " MiB";
    EXPECT_EQ(names_in(dir / "all"), names_in(dir / "one"));
}

TEST_F(Faults, APngTooShortForTheImageItClaimsIsRefusedBeforeAllocating) {
    // Each claims 4096 x 4096 (64 MiB of RGBA) in under 100 bytes.
    fs::create_directory(dir / "in");
    constexpr int files = 8;
    for (int i = 0; i < files; ++i)
        write_file(dir / "in" / ("h" + std::to_string(i) + ".png"), hostile_png(4096, 4096));
    const Outcome r = run_tool(dir, {"encode", "-j", std::to_string(files), "in"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("h0.png: truncated PNG file ("), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("cannot hold 4096 x 4096 pixels)"), std::string::npos) << r.err;
    EXPECT_LT(r.peak_rss_mib, 48) << r.err;
}

TEST_F(Faults, InterruptsEndAnyRunWithinHalfASecond) {
    // Inputs of seconds of work each on one thread, a level-9 encode and a level-12 PNG
    // deflate, long after the two redraws of the progress line that the signal waits for (a
    // fifth of a second in, the thread inside its long calls): a fast idle machine ends neither
    // before the signal comes.
    write_file(dir / "big.bmp", noisy_bmp(4096, 4096));
    write_file(dir / "big.elg", elg_file(4096, 4096, true));
    const struct {
        std::vector<std::string> args;
    } runs[] = {{{"encode", "--level", "9", "-j", "1", "--progress", "-o", "out/", "big.bmp"}},
                {{"decode", "--level", "12", "-j", "1", "--progress", "-o", "out/", "big.elg"}}};
    for (const auto& run : runs) {
        for (const int signal : {SIGINT, SIGTERM}) {
            SCOPED_TRACE(run.args[0] + " " + strsignal(signal));
            const Outcome r = run_tool(dir, run.args, signal_once_started(signal, -1, 2));
            EXPECT_EQ(r.by_signal, signal) << r.err;
            // Half a second, and room for a loaded machine of two cores.
            EXPECT_LT(r.seconds_after_signal, 1.5);
            EXPECT_NE(r.err.find("elgtool: interrupted;"), std::string::npos) << r.err;
            EXPECT_TRUE(!fs::exists(dir / "out") || names_in(dir / "out").empty());
        }
    }
    // SIGKILL gives no chance to clean up: an unnamed file leaves nothing behind. Where the file
    // system has no unnamed files, a temporary name may stay; the next run removes it.
    const Outcome killed =
        run_tool(dir, {"decode", "--level", "12", "-j", "1", "--progress", "-o", "out/", "big.elg"},
                 signal_once_started(SIGKILL, -1, 2));
    EXPECT_EQ(killed.by_signal, SIGKILL);
    if (!fs::exists(dir / "out")) return;
    for (const std::string& name : names_in(dir / "out")) {
        EXPECT_EQ(name.rfind(".elgtool-", 0), 0u) << name;
        fs::last_write_time(dir / "out" / name,
                            fs::file_time_type::clock::now() - std::chrono::hours(1));
    }
    write_file(dir / "small.elg", elg_file(8, 8, false));
    EXPECT_EQ(run_tool(dir, {"decode", "-o", "out/", "small.elg"}).status, 0);
    EXPECT_EQ(names_in(dir / "out"), std::vector<std::string>{"small.png"});
}

// The lines of a console text, split where a terminal starts a new one.
std::vector<std::string> screen_lines(const std::string& text) {
    std::vector<std::string> lines(1);
    for (const char c : text) {
        if (c == '\n' || c == '\r')
            lines.emplace_back();
        else
            lines.back() += c;
    }
    return lines;
}

// A run whose files are all unchanged still tells its rate and its time left: the pixels it
// compared count. The last input is a FIFO that no one writes (named, as a folder's walk passes
// FIFOs over), so that the run lasts until the line shows the time left, then is interrupted.
TEST_F(Faults, TheProgressLineTellsTheTimeLeftWhenEveryFileIsUnchanged) {
    fs::create_directories(dir / "in");
    for (const char* name : {"a", "b", "c"}) {
        write_file(dir / "in" / (std::string(name) + ".png"), sprite_png(1000, 1000));
        ASSERT_EQ(run_tool(dir, {"encode", "-q", "in/" + std::string(name) + ".png"}).status, 0);
    }
    ASSERT_EQ(mkfifo((dir / "in/z.png").c_str(), 0600), 0);
    Launch how = signal_once_started(SIGINT);
    how.started = {" left"};
    const Outcome r = run_tool(dir,
                               {"encode", "--changed", "--progress", "-j", "1", "in/a.png",
                                "in/b.png", "in/c.png", "in/z.png"},
                               how);
    EXPECT_FALSE(r.timed_out) << "no time left shown: " << r.err;
    EXPECT_EQ(r.by_signal, SIGINT) << r.err;
    const std::vector<std::string> lines = screen_lines(r.err);
    const auto at = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.find(" left") != std::string::npos;
    });
    ASSERT_NE(at, lines.end()) << r.err;
    EXPECT_EQ(at->rfind("3/4 files  ", 0), 0u) << *at;
    EXPECT_EQ(at->find(" 0.0 MP/s"), std::string::npos) << *at;
}

// On a terminal, a summary wider than it is broken into lines that fit; in a file the same run
// says it in one line, whole for a script to read.
TEST_F(Faults, TheSummaryIsBrokenToFitATerminalOnly) {
    fs::create_directories(dir / "in");
    fs::create_directories(dir / "out");
    write_file(dir / "in/short.elg", concat({short_header(24, 2, 2), hex("40 01 02 03")}));
    write_file(dir / "in/skip.elg", elg_file(8, 8, false));
    write_file(dir / "in/bad.elg", Bytes{'E', 'L', 'G', 0x10});
    write_file(dir / "out/skip.png", Bytes{1});
    const std::vector<std::string> args = {"decode", "--no-progress", "-o", "out/", "in"};
    const std::string counts = "1 converted, 1 skipped (outputs exist), 1 failed, 1 with warnings";
    const Outcome in_file = run_tool(dir, args);
    EXPECT_EQ(in_file.status, 1);
    EXPECT_NE(in_file.err.find("\nelgtool: " + counts + " in "), std::string::npos) << in_file.err;

    fs::remove(dir / "out/short.png");
    const int terminal = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0) << strerror(errno);
    ASSERT_EQ(grantpt(terminal), 0);
    ASSERT_EQ(unlockpt(terminal), 0);
    const int screen = open(ptsname(terminal), O_RDWR | O_NOCTTY);
    ASSERT_GE(screen, 0) << strerror(errno);
    std::string shown;
    std::thread reader([terminal, &shown] {
        char block[4096];
        for (ssize_t got; (got = read(terminal, block, sizeof block)) > 0;)
            shown.append(block, std::size_t(got));
    });
    std::vector<std::string> all{"elgtool"};
    all.insert(all.end(), args.begin(), args.end());
    const RunResult on_screen = run_program(elgtool, all, dir, [screen] { dup2(screen, 2); });
    close(screen);  // the reader sees the end once the child's copy is gone too
    reader.join();
    close(terminal);
    EXPECT_EQ(on_screen.status, 1);
    const std::vector<std::string> lines = screen_lines(shown);
    const auto at = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.rfind("elgtool: 1 converted", 0) == 0;
    });
    ASSERT_NE(at, lines.end()) << shown;
    for (const std::string& line : lines)
        EXPECT_LE(line.size(), 79u) << line;
    EXPECT_EQ(*at, "elgtool: 1 converted, 1 skipped (outputs exist), 1 failed,");
}

// An interrupted run's summary with every count in it is wider than a terminal: it is broken
// into lines that fit, as every progress line fits.
TEST_F(Faults, TheInterruptedSummaryFitsEightyColumns) {
    fs::create_directory(dir / "in");
    write_file(dir / "in/big.elg", elg_file(4096, 4096, true));  // seconds of work at level 12
    write_file(dir / "in/ok.elg", elg_file(8, 8, false));
    write_file(dir / "in/skip.elg", elg_file(8, 8, false));
    write_file(dir / "in/bad.elg", Bytes{'E', 'L', 'G', 0x10});
    write_file(dir / "in/short.elg", concat({short_header(24, 2, 2), hex("40 01 02 03")}));
    fs::create_directory(dir / "out");
    write_file(dir / "out/skip.png", Bytes{1});
    // The small files on one thread while the other decodes the large one: their lines say
    // when they are done, and the signal comes then.
    Launch how = signal_once_started(SIGINT);
    how.started = {progress_shown, "in/ok.elg -> ", "in/short.elg -> ",
                   "in/bad.elg: ", "out/skip.png: exists, skipped"};
    const Outcome r = run_tool(
        dir, {"decode", "-v", "--level", "12", "-j", "2", "--progress", "-o", "out/", "in"}, how);
    EXPECT_EQ(r.by_signal, SIGINT) << r.err;
    const std::vector<std::string> lines = screen_lines(r.err);
    for (const std::string& line : lines)
        EXPECT_LE(line.size(), 79u) << line;
    const auto at = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.rfind("elgtool: interrupted;", 0) == 0;
    });
    ASSERT_NE(at, lines.end()) << r.err;
    ASSERT_NE(at + 1, lines.end()) << r.err;
    EXPECT_EQ(*at, "elgtool: interrupted; 2 converted, 1 skipped (outputs exist), 1 failed,");
    EXPECT_EQ(at[1].rfind("  1 with warnings in ", 0), 0u) << at[1];
}

TEST_F(Faults, AFolderThatCannotBeMadeSaysWhy) {
    // /sys takes no new folders, even from root: the reason is its own, never "No such file".
    write_file(dir / "in.elg", elg_file(8, 8, false));
    if (!fs::exists("/sys/kernel")) GTEST_SKIP() << "no /sys";
    const Outcome r = run_tool(dir, {"decode", "-o", "/sys/elgtool-test/sub/", "in.elg"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("could not write ("), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("No such file or directory"), std::string::npos) << r.err;
}

TEST_F(Faults, StrictFailsAStreamThatRunsOutOrIsDamagedButNotOneATerminatorEnds) {
    const struct {
        const char* what;
        Bytes file;
        int status;
    } cases[] = {
        // 2 x 2, 24-bit: a terminator first, the rest of the plane left zero.
        {"terminator", hex("45 4C 47 18 02 00 02 00 FF"), 0},
        {"terminator after 2 pixels", concat({short_header(24, 2, 2), hex("40 01 02 03 FF")}), 0},
        {"runs out", concat({short_header(24, 2, 2), hex("40 01 02 03")}), 1},
        {"damaged", concat({short_header(24, 2, 2), hex("00 01 02 03 B1 00")}), 1},
        {"cut off", concat({short_header(24, 2, 2), hex("00 01 02")}), 1},
    };
    // The help says it as the man page does.
    const RunResult help = run_program(elgtool, {"elgtool", "decode", "--help"}, dir);
    EXPECT_NE(help.out.find("a stream that runs out or is damaged fails"), std::string::npos)
        << help.out;
    EXPECT_NE(help.out.find("a terminator is a proper ending"), std::string::npos);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(dir / "s.elg", c.file);
        const Outcome r = run_tool(dir, {"decode", "--strict", "-f", "s.elg"});
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(fs::exists(dir / "s.png"), c.status == 0);
        fs::remove(dir / "s.png");
        const Outcome plain = run_tool(dir, {"decode", "s.elg"});
        EXPECT_EQ(plain.status, 0);
        EXPECT_EQ(plain.err.find("warning") != std::string::npos, c.status != 0) << plain.err;
        fs::remove(dir / "s.png");
    }
}

}  // namespace
