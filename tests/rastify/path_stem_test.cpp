/*
 * Runs path_stem over a table of paths and expected stems: one extension goes, and only when its
 * dot follows the last slash or backslash.
 */
#include "cli/path_stem.hpp"

#include <gtest/gtest.h>

namespace {

TEST(PathStem, RemovesOneExtensionAfterTheLastSeparator) {
    const std::pair<std::string, std::string> cases[] = {
        {"a.elg", "a"},
        {"cg/a.elg", "cg/a"},
        {"cg\\a.elg", "cg\\a"},
        {"x.y.elg", "x.y"},
        {"cg.old/a", "cg.old/a"},
        {"cg.old\\a", "cg.old\\a"},
        {"noext", "noext"},
        {"a.", "a"},
        {".elg", ""},
        {"cg/.elg", "cg/"},
        {"cg/", "cg/"},
        {"C:a.elg", "C:a"},
        {"", ""},
        {"a/b\\c.d/e", "a/b\\c.d/e"},
        {"a\\b/c.d", "a\\b/c"},
    };
    for (const auto& [path, stem] : cases) {
        // Compared after the call, so a path_stem that edited its argument would fail.
        const std::string before = path;
        EXPECT_EQ(path_stem(path), stem) << path;
        EXPECT_EQ(path, before);
    }
}

}  // namespace
