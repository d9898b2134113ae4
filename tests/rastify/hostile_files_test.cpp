// Damaged and hostile whole files, run through the real executable: every one ends with its exit
// status and at most one message line, leaving either a BMP of the full size or no file at all.
#include <gtest/gtest.h>

#include "support/files.hpp"
#include "support/hostile_cases.hpp"

namespace {

TEST(HostileFiles, EndInGoodOrderWithAFullImageOrNone) {
    const std::vector<Hostile> cases = hostile_cases();
    const fs::path dir = make_temp_dir();
    for (const Hostile& c : cases) {
        write_file(dir / "in.elg", c.file);
        fs::remove(dir / "in.bmp");
        const RunResult r = run_program(RASTIFY_EXE, {"rastify", "in.elg"}, dir);
        EXPECT_EQ(r.status, c.status) << c.what;
        EXPECT_EQ(r.err, c.message) << c.what;
        EXPECT_EQ(r.out, "") << c.what;
        const bool written = fs::exists(dir / "in.bmp");
        EXPECT_EQ(written, c.bmp_bytes != 0) << c.what;
        if (written) {
            EXPECT_EQ(fs::file_size(dir / "in.bmp"), c.bmp_bytes) << c.what;
        }
    }
    fs::remove_all(dir);
}

}  // namespace
