/*
 * Checks read_payload on a file shorter than the buffer, which succeeds and lowers the size to the
 * bytes read, and on a folder, which fails with the reason on stderr.
 */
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
    EXPECT_TRUE(read_payload(open((dir / "short").c_str(), O_RDONLY), "short", payload));
    EXPECT_EQ(payload.size, 3u);
    EXPECT_EQ(to_hex(Bytes(bytes.begin(), bytes.begin() + 3)), "01 02 03");

    // A folder opens for reading, but its reads fail.
    const int folder = open(dir.c_str(), O_RDONLY);
    ASSERT_GE(folder, 0);
    EXPECT_FALSE(read_payload(folder, "in.elg", payload));
    // The capture began before the first read, so this exact match also shows that the short file
    // printed nothing.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Could not read in.elg (Is a directory)\n");
    EXPECT_EQ(close(folder), -1);  // closed already
    fs::remove_all(dir);
}

}  // namespace
