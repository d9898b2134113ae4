// elg_read_chunk: every way a chunk list ends, hostile lengths, data cut at every byte. Every
// file is copied into a buffer of exactly its length, so that AddressSanitizer sees any read
// past it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "elg/elg.h"
#include "support/elg_files.hpp"

namespace {

// The outcome of one walk. When status is ELG_OK, steps is not empty and its last entry is of
// another kind than ELG_CHUNK, so steps.size() - 1 is the number of chunks. When a call fails,
// status holds its code and steps holds what was read before it.
struct Walk {
    elg_status status;
    std::vector<elg_chunk> steps;  // every step, the one that ends the list last
};

// Walks the list from the first step to the one that ends it.
Walk walk(const Bytes& file) {
    const Bytes exact(file.begin(), file.end());
    Walk w{ELG_OK, {}};
    // Offset 0 asks for the first step, wherever the header ends. After that each call is given
    // the next of the step before it, so the position in the list is kept here.
    std::uint64_t at = 0;
    for (;;) {
        elg_chunk chunk;
        std::memset(&chunk, 0x5A, sizeof chunk);  // every field must be set
        w.status = elg_read_chunk(exact.data(), exact.size(), at, &chunk);
        if (w.status != ELG_OK) return w;
        w.steps.push_back(chunk);
        if (chunk.kind != ELG_CHUNK) return w;
        // This holds for a cut chunk too: its body_size counts the bytes that are there, while its
        // next may lie far past the data.
        EXPECT_LE(chunk.body_offset + chunk.body_size, exact.size());
        // The loop ends because next grows with each chunk, until the reader meets the end byte, a
        // bad length or the end of the data.
        EXPECT_GT(chunk.next, at) << "a step that does not move on";
        at = chunk.next;
    }
}

// A step as a line: "id 7 length 9 at 13 body AA BB next 24", "end at 13 next 14".
std::string step_text(const elg_chunk& c, const Bytes& file) {
    // Indexed by the kind itself, so the order here must match the values from ELG_CHUNK up to
    // ELG_CHUNKS_NONE. A larger value, such as the 0x5A fill left in place, becomes "?" instead of
    // an index past the array.
    const char* kinds[] = {"chunk", "end", "cut", "bad length", "none"};
    std::string text = c.kind <= ELG_CHUNKS_NONE ? kinds[c.kind] : "?";
    if (c.kind == ELG_CHUNK) {
        const Bytes body(file.begin() + std::ptrdiff_t(c.body_offset),
                         file.begin() + std::ptrdiff_t(c.body_offset + c.body_size));
        text = "id " + std::to_string(c.id) + " length " + std::to_string(c.length);
        text += " at " + std::to_string(c.offset) + " body [" + to_hex(body) + "]";
        if (c.cut) text += " cut";
        // A body follows one id byte and four length bytes. Its offset is printed when it breaks
        // this rule, so the expected texts can leave it out.
        if (c.body_offset != c.offset + 5) text += " body_offset " + std::to_string(c.body_offset);
    } else {
        // A step that is no chunk has no id, body or cut flag, and those fields must be zero
        // instead of keeping the fill. The length is handled apart, because a bad one is reported:
        // 3 gives "bad length length 3 at 18 next 25".
        if (c.id != 0 || c.cut != 0 || c.body_offset != 0 || c.body_size != 0) text += " (dirty)";
        if (c.length != 0) text += " length " + std::to_string(c.length);
        text += " at " + std::to_string(c.offset);
    }
    return text + " next " + std::to_string(c.next);
}

std::vector<std::string> step_texts(const Walk& w, const Bytes& file) {
    std::vector<std::string> texts;
    for (const elg_chunk& c : w.steps)
        texts.push_back(step_text(c, file));
    return texts;
}

TEST(ElgChunks, EveryWayAListEndsAndWhereThePayloadThenBegins) {
    struct Case {
        const char* what;
        Bytes list;  // after a form 2 header of 13 bytes
        std::vector<std::string> steps;
    };
    // A length counts its own four bytes but not the id, so next is offset + 1 + length: length 9
    // at 13 gives 5 body bytes and next 23. The largest length gives 13 + 1 + 4294967295 =
    // 4294967309, which no longer fits 32 bits. A cut body keeps this next, and the step after it
    // is a cut at that same place. A bad length, or a length field that is itself incomplete, sets
    // next to the size of the file instead, as in 13 + 7 = 20 for length 0.
    const Case cases[] = {
        {"empty list", hex("00 F1 F2"), {"end at 13 next 14"}},
        {"one chunk",
         hex("07 09 00 00 00 AA BB CC DD EE 00 F1"),
         {"id 7 length 9 at 13 body [AA BB CC DD EE] next 23", "end at 23 next 24"}},
        {"a chunk of length 4 has no body",
         hex("01 04 00 00 00 FF 05 00 00 00 61 00"),
         {"id 1 length 4 at 13 body [] next 18", "id 255 length 5 at 18 body [61] next 24",
          "end at 24 next 25"}},
        {"the data end where an id is expected",
         hex("07 05 00 00 00 61"),
         {"id 7 length 5 at 13 body [61] next 19", "cut at 19 next 19"}},
        {"nothing after the header", {}, {"cut at 13 next 13"}},
        {"the data end inside a length field", hex("07 09 00 00"), {"cut at 13 next 17"}},
        {"the data end after an id", hex("07"), {"cut at 13 next 14"}},
        {"a body that runs past the data",
         hex("07 09 00 00 00 AA BB"),
         {"id 7 length 9 at 13 body [AA BB] cut next 23", "cut at 23 next 23"}},
        {"a body that ends with the data is not cut",
         hex("07 06 00 00 00 AA BB"),
         {"id 7 length 6 at 13 body [AA BB] next 20", "cut at 20 next 20"}},
        {"length 0", hex("07 00 00 00 00 00 00"), {"bad length at 13 next 20"}},
        {"length 3 after a chunk",
         hex("01 04 00 00 00 02 03 00 00 00 00 AA"),
         {"id 1 length 4 at 13 body [] next 18", "bad length length 3 at 18 next 25"}},
        {"the largest length",
         hex("09 FF FF FF FF AA BB 00"),
         {"id 9 length 4294967295 at 13 body [AA BB 00] cut next 4294967309",
          "cut at 4294967309 next 4294967309"}},
        {"a length that reaches one byte past the data",
         hex("03 08 00 00 00 AA BB CC"),
         {"id 3 length 8 at 13 body [AA BB CC] cut next 22", "cut at 22 next 22"}},
    };
    for (const Case& c : cases) {
        const Bytes file = concat({form2_header(32, 2, 2, 10, 20), c.list});
        const Walk w = walk(file);
        // The checks below use back() and size() - 1, which need the one step that a walk with
        // ELG_OK has at least.
        ASSERT_EQ(w.status, ELG_OK) << c.what;
        EXPECT_EQ(step_texts(w, file), c.steps) << c.what;
        // The walk agrees with the header reader on the count and on where the payload begins.
        elg_info info{};
        elg_read_info(file.data(), file.size(), &info);
        // The step that ends the list is no chunk, hence the 1 taken off. A chunk whose body is
        // cut still counts.
        EXPECT_EQ(info.chunk_count, w.steps.size() - 1) << c.what;
        EXPECT_EQ(info.payload_offset, w.steps.back().next) << c.what;
    }
}

TEST(ElgChunks, OtherHeadersHaveNoListAndBadArgumentsAreRefused) {
    struct Case {
        const char* what;
        Bytes file;
        std::uint64_t offset;
        elg_status status;
        std::string step;  // when ELG_OK
    };
    // The chunk takes bytes 13 to 18 and the end byte is at 19, so the file has 20 bytes and its
    // first valid list offset is 13.
    const Bytes chunked = concat({form2_header(24, 1, 1), hex("07 05 00 00 00 61 00")});
    // For a header without a list the offset does not matter: form 1 answers "none" at 13 even
    // when asked for 99. With form 2, offset 0 and offsets from 13 on are accepted, while 1 and 12
    // fall inside the header and are refused. An offset past the data is a cut that stays where it
    // is, so UINT64_MAX must come back as next without wrapping. A depth of 16 does not stop the
    // list from being read.
    const Case cases[] = {
        {"short header", short_header(32, 1, 1), 0, ELG_OK, "none at 8 next 8"},
        {"form 1", form1_header(24, 1, 1, 3, 4), 0, ELG_OK, "none at 13 next 13"},
        {"form 1 at any offset", form1_header(24, 1, 1), 99, ELG_OK, "none at 13 next 13"},
        {"form 2, depth 16", concat({form2_header(16, 1, 1), hex("00")}), 0, ELG_OK,
         "end at 13 next 14"},
        {"form 2 at the first offset given as such", chunked, 13, ELG_OK,
         "id 7 length 5 at 13 body [61] next 19"},
        {"an offset past the data", chunked, 1000, ELG_OK, "cut at 1000 next 1000"},
        {"the largest offset", chunked, UINT64_MAX, ELG_OK,
         "cut at 18446744073709551615 next 18446744073709551615"},
        {"an offset inside the header", chunked, 12, ELG_INVALID_ARGUMENT, ""},
        {"offset 1", chunked, 1, ELG_INVALID_ARGUMENT, ""},
        {"empty data", {}, 0, ELG_TRUNCATED_HEADER, ""},
        {"short header cut off", hex("00 00 00 20 01 00 01"), 0, ELG_TRUNCATED_HEADER, ""},
        {"form 2 header cut off", hex("00 00 00 02 20 01 00 01 00 00 00 00"), 0,
         ELG_TRUNCATED_HEADER, ""},
        {"no header form", hex("00 00 00 03 00 00 00 00 00 00 00 00 00 00"), 0,
         ELG_UNSUPPORTED_TYPE, ""},
    };
    for (const Case& c : cases) {
        const Bytes exact(c.file.begin(), c.file.end());
        elg_chunk chunk;
        std::memset(&chunk, 0x5A, sizeof chunk);
        EXPECT_EQ(elg_read_chunk(exact.data(), exact.size(), c.offset, &chunk), c.status) << c.what;
        if (c.status == ELG_OK) {
            EXPECT_EQ(step_text(chunk, exact), c.step) << c.what;
        } else {
            const elg_chunk zero{};
            // The fill set above means that a failing call has to clear the struct itself. memcmp
            // looks at all its bytes, so clearing it field by field could miss padding.
            EXPECT_EQ(std::memcmp(&chunk, &zero, sizeof chunk), 0) << c.what;
        }
    }
    elg_chunk chunk;
    const Bytes file = form2_header(32, 1, 1);
    EXPECT_EQ(elg_read_chunk(file.data(), file.size(), 0, nullptr), ELG_INVALID_ARGUMENT);
    // A null pointer is refused when the size says there are bytes behind it. With size 0 it
    // counts as empty data and gets the same status as an empty file.
    EXPECT_EQ(elg_read_chunk(nullptr, 13, 0, &chunk), ELG_INVALID_ARGUMENT);
    EXPECT_EQ(elg_read_chunk(nullptr, 0, 0, &chunk), ELG_TRUNCATED_HEADER);
}

// A file cut at every byte lists what is left of the same chunks: each body a prefix of the
// whole file's, the list ending as the header reader says.
TEST(ElgChunks, DataCutAtEveryByte) {
    // The chunks start at 13, 21 and 26, the end byte is at 331 and five payload bytes follow, 337
    // bytes in all. The payload also starts with a 0, which must not be taken for the end of the
    // list.
    const Bytes whole = concat({form2_header(32, 1, 1), chunk(7, hex("AA BB CC")), chunk(1, {}),
                                chunk(200, Bytes(300, 0x61)), hex("00"), hex("00 01 02 03 FF")});
    const Walk full = walk(whole);
    ASSERT_EQ(full.steps.size(), 4u);
    for (std::size_t size = 0; size <= whole.size(); ++size) {
        const Bytes file(whole.begin(), whole.begin() + std::ptrdiff_t(size));
        const Walk w = walk(file);
        elg_info info{};
        const elg_status header = elg_read_info(file.data(), file.size(), &info);
        // Below 13 bytes the form 2 header is incomplete. The walk must then fail at its first
        // call, with the status that the header reader gives.
        if (size < 13) {
            EXPECT_EQ(w.status, header) << size;
            EXPECT_TRUE(w.steps.empty()) << size;
            continue;
        }
        ASSERT_EQ(w.status, ELG_OK) << size;
        // The loop below indexes full.steps with positions from w.steps, so a longer walk has to
        // stop the test here.
        ASSERT_LE(w.steps.size(), full.steps.size()) << size;
        EXPECT_EQ(info.chunk_count, w.steps.size() - 1) << size;
        EXPECT_EQ(info.payload_offset, w.steps.back().next) << size;
        for (std::size_t k = 0; k + 1 < w.steps.size(); ++k) {
            const elg_chunk &got = w.steps[k], &want = full.steps[k];
            EXPECT_EQ(got.id, want.id);
            EXPECT_EQ(got.length, want.length);
            EXPECT_EQ(got.offset, want.offset);
            EXPECT_EQ(got.next, want.next);
            // A step is a chunk once its id and whole length are there, so body_offset is at most
            // size and the subtraction cannot wrap. At size 20 the first body starts at 18 and has
            // 2 of its 3 bytes: cut is set, yet next is still 21.
            EXPECT_EQ(got.body_size, std::min(want.body_size, size - got.body_offset)) << size;
            EXPECT_EQ(got.cut != 0, got.body_size < want.body_size) << size;
        }
        const elg_chunk& last = w.steps.back();
        // The end byte at 331 is present from size 332 on, which is whole.size() - 5. Any shorter
        // file ends in a cut.
        EXPECT_EQ(last.kind, size < whole.size() - 5 ? ELG_CHUNKS_CUT : ELG_CHUNKS_END) << size;
    }
}

// Many chunks take as many steps, each moving on by five bytes at least.
TEST(ElgChunks, AListOfManySmallChunks) {
    Bytes file = form2_header(24, 1, 1);
    for (int k = 0; k < 20000; ++k) {
        // The ids run from 1 to 255 and start again. An id of 0 would end the list early.
        const Bytes c = chunk(std::uint8_t(1 + k % 255), {});
        file.insert(file.end(), c.begin(), c.end());
    }
    file.push_back(0);
    const Walk w = walk(file);
    ASSERT_EQ(w.steps.size(), 20001u);
    // 19999 % 255 is 109, so the last chunk has the id 110. The step after it, at index 20000, is
    // the end.
    EXPECT_EQ(w.steps[19999].id, 1 + 19999 % 255u);
    EXPECT_EQ(w.steps.back().kind, ELG_CHUNKS_END);
    EXPECT_EQ(w.steps.back().next, file.size());
}

}  // namespace
