// The code tables' two directions agree: the bytes that code_bytes writes for a form's smallest
// and largest count and distance are read back by the decoders' reading as that form and those
// values, in both planes.
#include <gtest/gtest.h>

#include "elg/alpha_codes.hpp"
#include "elg/color_codes.hpp"

namespace {

template <std::size_t N>
void expect_codes_read_back(const CodeForm (&forms)[N], const FormIndex& index) {
    for (const CodeForm& f : forms) {
        const bool has_distance = f.source == CodeSource::back || f.source == CodeSource::rows;
        for (const std::size_t count : {min_count(f), max_count(f)}) {
            for (const std::size_t distance :
                 {has_distance ? min_distance(f) : 0, has_distance ? max_distance(f) : 0}) {
                const CodeBytes code = code_bytes(f, count, distance);
                ASSERT_EQ(code.size, head_bytes(f)) << f.name;
                ASSERT_EQ(&forms[index.of[code.b[0]]], &f) << f.name;
                EXPECT_EQ(value_of(f, f.count, code.b), count) << f.name;
                if (has_distance) {
                    EXPECT_EQ(value_of(f, f.distance, code.b), distance) << f.name;
                }
            }
        }
    }
}

TEST(CodeTables, EveryFormsCodeBytesReadBackAsItsValues) {
    expect_codes_read_back(color::forms, color::index);
    expect_codes_read_back(alpha::forms, alpha::index);
}

}  // namespace
