#include "cli/read_payload.hpp"

#include <gtest/gtest.h>

#include "support/files.hpp"

namespace {

TEST(ReadPayload, AFailedReadSaysWhyAndAShortFileGivesWhatItHas) {
    const fs::path dir = make_temp_dir();
    write_file(dir / "short", hex("01 02 03"));
    Bytes bytes(8, 0);
    Buffer payload{bytes.data(), bytes.size(), bytes.size()};

    testing::internal::CaptureStderr();
    EXPECT_TRUE(read_payload(open_path(dir / "short", O_RDONLY), "short", payload));
    EXPECT_EQ(payload.size, 3u);
    EXPECT_EQ(to_hex(Bytes(bytes.begin(), bytes.begin() + 3)), "01 02 03");

#ifdef _WIN32
    // Windows opens no folder as a file: a file opened for writing only fails to read instead.
    const int folder = open_path(dir / "short", O_WRONLY);
    const char* reason = "Bad file descriptor";
#else
    // A folder opens for reading, but its reads fail.
    const int folder = open_path(dir, O_RDONLY);
    const char* reason = "Is a directory";
#endif
    ASSERT_GE(folder, 0);
    EXPECT_FALSE(read_payload(folder, "in.elg", payload));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              std::string("Could not read in.elg (") + reason + ")\n");
    EXPECT_EQ(close(folder), -1);  // closed already
    fs::remove_all(dir);
}

}  // namespace
