// Drives the real executable in a temporary folder: messages, exit statuses and files.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#endif

#include <thread>

#include "support/elg_files.hpp"
#include "support/files.hpp"

namespace {

// A 2 x 2 image: top row red, green; bottom row blue, white. The alpha stream, for 32 bits,
// gives 10 20 30 40.
const Bytes colour_2x2 = hex("03 00 00 FF 00 FF 00 FF 00 00 FF FF FF");
const Bytes alpha_2x2 = hex("03 10 20 30 40");
const Bytes skipped = {0x99};  // the byte between the colour and alpha streams
// What the BMP holds after its 54 header bytes: the bottom row first.
const char* pixels_24 = "FF 00 00 FF FF FF FF FF 00 00 FF FF 00 FF 00 FF";
// Each pixel takes four bytes: blue, green, red, alpha. The alpha stream runs from the top row, so
// the bottom row, which comes first here, carries 30 40 and the top row 10 20. At depth 24 the
// fourth byte is FF for a decoded pixel.
const char* pixels_32 = "FF 00 00 30 FF FF FF 40 00 00 FF 10 00 FF 00 20";

// The colour data has no closing code: its one code fills all four pixels, and the file ends
// there.
Bytes elg_24() {
    return concat({short_header(24, 2, 2), colour_2x2});
}
// The order matters: the alpha stream starts one byte after the colour stream ends. Without that
// byte the decoder would pass over the code 03 and take 10 as the first code.
Bytes elg_32() {
    return concat({short_header(32, 2, 2), colour_2x2, skipped, alpha_2x2});
}

// The size check keeps begin() + 54 inside the vector. A shorter output becomes a text that no
// expected string equals, so the comparison fails with a readable message. A file of exactly 54
// bytes gives the empty pixel string.
std::string pixels_of(const Bytes& bmp) {
    return bmp.size() < 54 ? "(short file)" : to_hex(Bytes(bmp.begin() + 54, bmp.end()));
}

// Each test gets a folder of its own, which is also where the program runs, so relative names in
// arguments and messages mean files in it. TearDown also runs after a failed ASSERT, so the folder
// goes then too.
class Cli : public ::testing::Test {
protected:
    void SetUp() override { dir = make_temp_dir(); }
    void TearDown() override { fs::remove_all(dir); }

    // The executable's path goes in front as argv[0], so callers list just the real arguments.
    // Tests that need another argv[0] or a setup step in the child call run_program themselves.
    RunResult rastify(std::vector<std::string> args) {
        args.insert(args.begin(), RASTIFY_EXE);
        return run_program(RASTIFY_EXE, args, dir);
    }
    // The names in the folder, sorted.
    std::vector<std::string> files() {
        std::vector<std::string> names;
        // The walk goes into subfolders and lists the folders themselves as well, so a test that
        // creates a folder must expect its name.
        for (const auto& e : fs::recursive_directory_iterator(dir)) {
            names.push_back(fs::relative(e.path(), dir).string());
        }
        // Directory iteration has no defined order; without sorting, comparisons with a fixed list
        // would depend on the file system.
        std::sort(names.begin(), names.end());
        return names;
    }
    fs::path dir;
};

using Names = std::vector<std::string>;

TEST_F(Cli, NoInputPrintsTheBannerAndUsageAndFails) {
    // The executable to start and argv[0] are given separately, which shows that the usage line
    // repeats argv[0] and not the real path.
    const RunResult r = run_program(RASTIFY_EXE, {"some/name"}, dir);
    EXPECT_EQ(r.err, "rastify v1.1 by kestrune\n\nusage: some/name <input.elg> [output.bmp]\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.status, 255);
    EXPECT_TRUE(files().empty());
}

TEST_F(Cli, ConvertsSilentlyToTheDefaultOutputPath) {
    // Just the last extension of the file name is replaced: a.b.elg gives a.b.bmp. A dot in a
    // folder name does not count, so cg.old/pic gets .bmp appended.
    const std::pair<std::string, std::string> cases[] = {
        {"pic.elg", "pic.bmp"},         {"cg/pic.elg", "cg/pic.bmp"},
        {"cg\\pic.elg", "cg\\pic.bmp"}, {"pic", "pic.bmp"},
        {"a.b.elg", "a.b.bmp"},         {"cg.old/pic", "cg.old/pic.bmp"},
        {"my pic.elg", "my pic.bmp"},  // a blank, which Windows' command line must quote
    };
    // The folders must exist before the loop writes its inputs. The backslash case needs cg on
    // Windows, where it is a separator; on POSIX systems the backslash is an ordinary character
    // and cg\pic.elg is one name in the top folder.
    fs::create_directories(dir / "cg");
    fs::create_directories(dir / "cg.old");
    for (const auto& [input, output] : cases) {
        write_file(dir / input, elg_24());
        const RunResult r = rastify({input});
        EXPECT_EQ(r.status, 0) << input;
        EXPECT_EQ(r.err + r.out, "") << input;
        EXPECT_EQ(pixels_of(read_file(dir / output)), pixels_24) << input;
    }
}

TEST_F(Cli, SecondArgumentNamesTheOutputAndAThirdIsIgnored) {
    write_file(dir / "in.elg", elg_32());
    // The .png name changes nothing about the format: the bytes after offset 54 are still the
    // BMP's pixels. The file list below would show extra.bmp if the third argument had been used.
    const RunResult r = rastify({"in.elg", "picture.png", "extra.bmp"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(files(), (Names{"in.elg", "picture.png"}));
    EXPECT_EQ(pixels_of(read_file(dir / "picture.png")), pixels_32);
}

TEST_F(Cli, AnInputNamedBmpIsReadWholeThenReplaced) {
    // With no second argument the default output path for pic.bmp is pic.bmp itself. Opening the
    // output, which truncates it, before the input has been read would destroy the image.
    write_file(dir / "pic.bmp", elg_32());
    EXPECT_EQ(rastify({"pic.bmp"}).status, 0);
    EXPECT_EQ(pixels_of(read_file(dir / "pic.bmp")), pixels_32);
}

TEST_F(Cli, AnExistingOutputIsTruncatedAndANewOneIsTheOwnersOnly) {
    write_file(dir / "in.elg", elg_24());
    // The old file is longer than the new image, so leftover bytes would show in the size: 54
    // header bytes and 4 pixels of 4 bytes make 70.
    write_file(dir / "old.bmp", Bytes(5000, 0x42));
    EXPECT_EQ(rastify({"in.elg", "old.bmp"}).status, 0);
    EXPECT_EQ(read_file(dir / "old.bmp").size(), 70u);
    // This run creates in.bmp, and the permission check applies to that new file, not to old.bmp,
    // which existed before.
    EXPECT_EQ(rastify({"in.elg"}).status, 0);
    EXPECT_TRUE(owners_only(dir / "in.bmp"));
}

TEST_F(Cli, EveryHeaderFormConvertsAndOnlyDepthDecidesTheAlpha) {
    // The 7 and 8 in the third case are the header's two extra values, which leave the pixels as
    // they are. The last case has a complete alpha code, 03 01 02 03 04, after its colour pixels;
    // at depth 24 it is ignored and alpha stays FF.
    const std::pair<Bytes, const char*> cases[] = {
        {elg_24(), pixels_24},
        {elg_32(), pixels_32},
        {concat({form1_header(24, 2, 2, 7, 8), colour_2x2}), pixels_24},
        {concat({form1_header(32, 2, 2), colour_2x2, skipped, alpha_2x2}), pixels_32},
        {concat({form2_header(32, 2, 2),
                 chunk(4, hex("01 02 03")),
                 {0},
                 colour_2x2,
                 skipped,
                 alpha_2x2}),
         pixels_32},
        {concat({form2_header(24, 2, 2), {0}, colour_2x2, hex("FF FF 03 01 02 03 04")}), pixels_24},
    };
    for (const auto& [file, pixels] : cases) {
        write_file(dir / "in.elg", file);
        const RunResult r = rastify({"in.elg", "out.bmp"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(pixels_of(read_file(dir / "out.bmp")), pixels);
    }
}

TEST_F(Cli, PixelsThatNoCodeReachesAreZero) {
    // A decoded pixel at depth 24 gets alpha FF, but one that was never reached stays 00 in all
    // four bytes. At depth 32 the alpha comes from its own stream, so a decoded colour with no
    // alpha code ends in 00. Damage in the streams is no error: status 0 and no message.
    const struct {
        const char* what;
        Bytes file;
        const char* pixels;
    } cases[] = {
        {"colour stream ends early", concat({short_header(24, 2, 1), hex("00 01 02 03 FF")}),
         "01 02 03 FF 00 00 00 00"},
        {"no alpha stream after a full colour plane",
         concat({short_header(32, 1, 1), hex("00 01 02 03")}), "01 02 03 00"},
        {"only the byte before the alpha stream",
         concat({short_header(32, 1, 1), hex("00 01 02 03 77")}), "01 02 03 00"},
        {"damaged colour code", concat({short_header(24, 2, 1), hex("00 01 02 03 D0")}),
         "01 02 03 FF 00 00 00 00"},
        {"chunk list runs off the end", concat({form2_header(32, 1, 1), hex("05 09 00")}),
         "00 00 00 00"},
    };
    for (const auto& c : cases) {
        write_file(dir / "in.elg", c.file);
        const RunResult r = rastify({"in.elg"});
        EXPECT_EQ(r.status, 0) << c.what;
        EXPECT_EQ(r.err, "") << c.what;
        EXPECT_EQ(pixels_of(read_file(dir / "in.bmp")), c.pixels) << c.what;
    }
}

TEST_F(Cli, EmptyImagesGiveTheHeadersOnly) {
    // Either dimension being zero is enough, and neither is an error. The four payload bytes added
    // below form a whole pixel code, which must not reach the output.
    for (const Bytes& file :
         {short_header(24, 0, 5), short_header(32, 7, 0), form1_header(32, 0, 0)}) {
        write_file(dir / "in.elg", concat({file, hex("00 01 02 03")}));
        EXPECT_EQ(rastify({"in.elg"}).status, 0);
        EXPECT_EQ(read_file(dir / "in.bmp").size(), 54u);
    }
}

// Refusals: one line, the status, and no output file.
struct Refusal {
    const char* what;
    Bytes file;  // written as in.elg, unless empty and `input` says otherwise
    const char* message;
    // Unsupported types and depths exit with 0, as a conversion does, so the message and the
    // absent output are what tell them apart. Truncated headers and oversized images exit with
    // 255.
    int status;
};

TEST_F(Cli, RefusedInputsPrintOneLineAndWriteNothing) {
    // Types 3 and 255 come in files of four bytes, so the type is judged before the header's
    // length. The last size is just over what BMP's 32-bit file size can hold: 65535 x 16385 x 4
    // is 4295163900, above 4294967295, while 16384 rows would give 4294901760 and leave room for
    // the header.
    const Refusal cases[] = {
        {"type 0", hex("00 00 00 00 01 00 01 00 00"), "in.elg: unsupported type/depth 0\n", 0},
        {"type 3", hex("00 00 00 03"), "in.elg: unsupported type/depth 3\n", 0},
        {"type 16", hex("00 00 00 10 01 00 01 00"), "in.elg: unsupported type/depth 16\n", 0},
        {"type 255", hex("00 00 00 FF"), "in.elg: unsupported type/depth 255\n", 0},
        {"depth 8", form1_header(8, 1, 1), "in.elg: unsupported depth 8 (lazy)\n", 0},
        {"depth 16", concat({form2_header(16, 1, 1), {0}}), "in.elg: unsupported depth 16 (lazy)\n",
         0},
        {"depth 0", form1_header(0, 1, 1), "in.elg: unsupported depth 0 (lazy)\n", 0},
        {"empty file", {}, "in.elg: truncated header\n", 255},
        {"three bytes", hex("00 00 00"), "in.elg: truncated header\n", 255},
        {"short header cut", hex("00 00 00 18 01 00 01"), "in.elg: truncated header\n", 255},
        {"long header cut", hex("00 00 00 01 18 00 00 00 00 01 00 01"),
         "in.elg: truncated header\n", 255},
        {"too large for BMP", short_header(32, 65535, 65535),
         "in.elg: image too large for BMP (65535x65535)\n", 255},
        {"just too large for BMP", form1_header(24, 65535, 16385),
         "in.elg: image too large for BMP (65535x16385)\n", 255},
    };
    for (const Refusal& c : cases) {
        write_file(dir / "in.elg", c.file);
        const RunResult r = rastify({"in.elg"});
        EXPECT_EQ(r.err, c.message) << c.what;
        EXPECT_EQ(r.out, "") << c.what;
        EXPECT_EQ(r.status, c.status) << c.what;
        EXPECT_EQ(files(), Names{"in.elg"}) << c.what;
    }
}

TEST_F(Cli, FilesThatCannotBeOpenedReadOrWrittenFail) {
    write_file(dir / "in.elg", elg_24());
    // One folder serves as input and as output. POSIX systems open a folder for reading and fail
    // at the first read, but refuse to open it for writing, hence "read" in one message and "open"
    // in the other.
    fs::create_directories(dir / "folder.elg");
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"missing.elg"}, "Could not open missing.elg (No such file or directory)\n"},
        {{"in.elg", "nowhere/out.bmp"},
         "Could not open nowhere/out.bmp (No such file or directory)\n"},
#ifdef _WIN32
        // Windows opens no folder as a file, for reading or writing, and has no full device.
        {{"folder.elg"}, "Could not open folder.elg (Permission denied)\n"},
        {{"in.elg", "folder.elg"}, "Could not open folder.elg (Permission denied)\n"},
#else
        {{"folder.elg"}, "Could not read folder.elg (Is a directory)\n"},
        {{"in.elg", "folder.elg"}, "Could not open folder.elg (Is a directory)\n"},
        {{"in.elg", "/dev/full"}, "Could not write /dev/full (No space left on device)\n"},
#endif
    };
    for (const auto& c : cases) {
        const RunResult r = rastify(c.args);
        EXPECT_EQ(r.err, c.message);
        EXPECT_EQ(r.status, 255);
        // The same two names after every case: no output was left behind, and the folder that was
        // named as output was not removed.
        EXPECT_EQ(files(), (Names{"folder.elg", "in.elg"}));
    }
#ifdef _WIN32
    if (under_wine()) {  // the Linux device, through Wine's drive Z:
        const RunResult r = rastify({"in.elg", "Z:\\dev\\full"});
        EXPECT_EQ(r.err, "Could not write Z:\\dev\\full (No space left on device)\n");
        EXPECT_EQ(r.status, 255);
        // Still there: Wine gives no attributes of a device, but opens it.
        const HANDLE device =
            CreateFileA("Z:\\dev\\full", 0, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        EXPECT_NE(device, INVALID_HANDLE_VALUE);
        CloseHandle(device);
    }
#else
    EXPECT_TRUE(fs::exists("/dev/full"));  // a device is never removed
#endif
}

#ifdef _WIN32
TEST_F(Cli, AnInputThatCannotSeekFailsWithoutOutput) {
    // The whole file waits in a named pipe that a thread fills: readable, but not seekable.
    const std::string name = "\\\\.\\pipe\\rastify-test-" + std::to_string(GetCurrentProcessId());
    // The process id in the name keeps test programs running at the same time apart. The pipe has
    // a single instance and carries data from this side to the reader only.
    const HANDLE pipe = CreateNamedPipeA(name.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE, 1,
                                         4096, 4096, 0, nullptr);
    // This must come before the thread starts: a failed ASSERT returns, and destroying a thread
    // that was not joined ends the whole process.
    ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
    std::thread feeder([pipe] {
        // The reader may connect before this call is made; it then returns false with
        // ERROR_PIPE_CONNECTED, which counts as connected.
        if (ConnectNamedPipe(pipe, nullptr) || GetLastError() == ERROR_PIPE_CONNECTED) {
            const Bytes file = elg_24();
            DWORD put = 0;
            WriteFile(pipe, file.data(), DWORD(file.size()), &put, nullptr);
            FlushFileBuffers(pipe);  // until the reader has it all, or is gone
        }
        // Closed in the thread, after the flush, because closing the server end earlier would
        // discard data not yet read.
        CloseHandle(pipe);
    });
    const RunResult r = run_program(RASTIFY_EXE, {"rastify", name, "out.bmp"}, dir);
    // Should rastify never have opened the pipe, the thread waits for a reader: be that one.
    CloseHandle(CreateFileA(name.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    feeder.join();
    EXPECT_EQ(r.err, "Could not read " + name + " (Invalid argument)\n");
    EXPECT_EQ(r.status, 255);
    EXPECT_TRUE(files().empty());
}
#else
TEST_F(Cli, AnInputThatCannotSeekFailsWithoutOutput) {
    // The function runs in the child before the program starts, so the child's standard input is
    // replaced and the test's own stays as it was.
    const RunResult r = run_program(RASTIFY_EXE, {"rastify", "/dev/stdin", "out.bmp"}, dir, [] {
        // The whole file waits in a pipe: readable, but not seekable.
        int ends[2];
        // Status 126 differs from the 255 expected below, so a failed setup cannot pass for the
        // refusal under test.
        if (pipe(ends) != 0) _exit(126);
        const Bytes file = elg_24();
        // Nobody reads yet, so the data must fit in the pipe's buffer or this would block for
        // good: 8 header bytes and 13 colour bytes make 21.
        if (write(ends[1], file.data(), file.size()) != ssize_t(file.size())) _exit(126);
        // With the write end open, a reader would wait for more data instead of meeting the end.
        close(ends[1]);
        dup2(ends[0], 0);
    });
    EXPECT_EQ(r.err, "Could not read /dev/stdin (Illegal seek)\n");
    EXPECT_EQ(r.status, 255);
    EXPECT_TRUE(files().empty());
}
#endif

#ifndef _WIN32
// Sets a resource limit in the child only.
std::function<void()> limit(int resource, rlim_t value) {
    // The values are captured by copy, since limit() has returned by the time the child calls
    // this.
    return [=] {
        // Soft and hard limit are set to the same value.
        const rlimit r{value, value};
        setrlimit(resource, &r);
        signal(SIGXFSZ, SIG_IGN);  // an oversized write then fails with EFBIG instead
    };
}
#endif

TEST_F(Cli, AWriteThatFailsRemovesTheIncompleteFile) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no file size limit, and Wine does not hold other processes "
                    "to a byte-range lock: no write to a regular file can be made to fail here";
#else
    // The full BMP would take 64 x 64 x 4 + 54 = 16438 bytes, far over the limit of 1000, so the
    // write fails after the output has been created. The file list then shows that in.bmp is gone
    // and the input is kept.
    write_file(dir / "in.elg", concat({short_header(24, 64, 64), hex("7F FF 01 02 03")}));
    const RunResult r =
        run_program(RASTIFY_EXE, {"rastify", "in.elg"}, dir, limit(RLIMIT_FSIZE, 1000));
    EXPECT_EQ(r.err, "Could not write in.bmp (File too large)\n");
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(files(), Names{"in.elg"});
#endif
}

TEST_F(Cli, AWriteThatFailsThroughALinkRemovesTheFileItLeadsTo) {
#ifdef _WIN32
    GTEST_SKIP() << "no write to a regular file can be made to fail here (see above), and "
                    "Windows' C runtime follows no symbolic links";
#else
    write_file(dir / "in.elg", concat({short_header(24, 64, 64), hex("7F FF 01 02 03")}));
    fs::create_directories(dir / "art");
    write_file(dir / "art" / "old.bmp", Bytes(10, 1));
    // A relative target is resolved from the link's own folder, so it leads to art/old.bmp
    // whatever folder the test runs in. Removing the output by the name in.bmp would delete the
    // link and leave the partial file behind.
    fs::create_symlink("art/old.bmp", dir / "in.bmp");
    const RunResult r =
        run_program(RASTIFY_EXE, {"rastify", "in.elg"}, dir, limit(RLIMIT_FSIZE, 1000));
    EXPECT_EQ(r.err, "Could not write in.bmp (File too large)\n");
    EXPECT_EQ(r.status, 255);
    EXPECT_FALSE(fs::exists(dir / "art" / "old.bmp"));  // the incomplete file
    EXPECT_TRUE(fs::is_symlink(dir / "in.bmp"));        // the link is the user's: it stays
#endif
}

#if defined(__SANITIZE_ADDRESS__)
// GCC announces AddressSanitizer with this macro, Clang through __has_feature. That test is nested
// because a preprocessor without __has_feature could not parse it in the same condition.
#define RASTIFY_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define RASTIFY_SANITIZED 1
#endif
#endif

TEST_F(Cli, RunningOutOfMemoryFailsBeforeAnyOutput) {
#ifdef RASTIFY_SANITIZED
    GTEST_SKIP() << "the sanitizers need more address space than the limit leaves";
#endif
#ifdef _WIN32
    GTEST_SKIP() << "Windows sets no address-space limit on one process (a job object's memory "
                    "limit would do, and run_program makes none)";
#else
    // The pixels need 20000 x 20000 x 4 = 1600000000 bytes: within what a BMP can hold, so the
    // size check lets it through, but about three times the 512 MiB (536870912 bytes) of address
    // space allowed.
    write_file(dir / "in.elg", concat({short_header(32, 20000, 20000), hex("00 01 02 03")}));
    const RunResult r =
        run_program(RASTIFY_EXE, {"rastify", "in.elg"}, dir, limit(RLIMIT_AS, rlim_t{512} << 20));
    EXPECT_EQ(r.err, "in.elg: not enough memory\n");
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(files(), Names{"in.elg"});
#endif
}

TEST_F(Cli, HundredsOfThousandsOfChunksArePassedOver) {
    // Each chunk is an id byte and a length of 4 that counts just its own field, so the list takes
    // 1500000 bytes. A walk that recursed once per chunk would need 300000 stack frames.
    Bytes file = form2_header(24, 2, 2);
    for (int i = 0; i < 300000; ++i) {
        const Bytes c = chunk(7, {});
        file.insert(file.end(), c.begin(), c.end());
    }
    // An id of 0 ends the list; the colour stream starts right after it.
    file.push_back(0);
    write_file(dir / "in.elg", concat({file, colour_2x2}));
    EXPECT_EQ(rastify({"in.elg"}).status, 0);
    EXPECT_EQ(pixels_of(read_file(dir / "in.bmp")), pixels_24);
}

}  // namespace
