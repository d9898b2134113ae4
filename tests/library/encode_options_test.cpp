// The encoder's header, options and failures: what `like` keeps, the header forms, depth,
// layouts and strides, and the status of every bad argument.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <type_traits>

#include "encode_support.hpp"
#include "support/elg_files.hpp"

namespace {

// Makes a picture in BGRA whose pixels depend on their index alone, so each run gives the same
// bytes. Three pixels in seven keep a full 24-bit colour and the other four keep its low 8 bits.
TestImage sprite(std::uint32_t w, std::uint32_t h, bool with_alpha) {
    TestImage im{"sprite", w, h, Bytes(std::size_t(w) * h * 4)};
    // With alpha the values cycle through 0, 60, 120, 180 and 240. None of them is 0xFF, so a
    // sprite with alpha needs depth 32 whatever its size.
    for (std::size_t i = 0; i < std::size_t(w) * h; ++i)
        set_pixel(im, i, std::uint32_t(i * 2654435761u) & (i % 7 < 3 ? 0xFFFFFF : 0x0000FF),
                  with_alpha ? std::uint8_t(i % 5 * 60) : 0xFF);
    return im;
}

// Decodes `file` as BGRA top-down; empty when elg_decode fails.
Bytes decode(const Bytes& file) {
    // The header is read first because width and height set the size of both the pixel buffer and
    // the work buffer. An empty result stands for a failure, so comparing it with a picture that
    // has pixels fails the test.
    elg_info info{};
    if (elg_read_info(file.data(), file.size(), &info) != ELG_OK) return {};
    Bytes pixels(std::size_t(info.width) * info.height * 4);
    std::vector<std::uint8_t> work(elg_work_size(&info, nullptr, info.width * 4));
    if (elg_decode(file.data(), file.size(), nullptr, pixels.data(), pixels.size(), info.width * 4,
                   work.data(), work.size(), nullptr) != ELG_OK)
        return {};
    return pixels;
}

Bytes opaque_copy(Bytes pixels) {
    // Alpha is the last byte of each group of four, in BGRA as in RGBA.
    for (std::size_t i = 3; i < pixels.size(); i += 4)
        pixels[i] = 0xFF;
    return pixels;
}

TEST(EncodeHeader, DefaultsAreTheShortFormWithTheDepthTheAlphaNeeds) {
    for (const bool with_alpha : {false, true}) {
        const TestImage im = sprite(9, 4, with_alpha);
        // Options that are all zero ask for the short form, and depth 0 leaves the choice of depth
        // to the encoder.
        const Encoded e = encode_image(im.pixels, im.width, im.height, im.width * 4, {});
        ASSERT_EQ(e.status, ELG_OK);
        const Bytes expected = short_header(with_alpha ? 32 : 24, 9, 4);
        EXPECT_EQ(Bytes(e.file.begin(), e.file.begin() + 8), expected);
        EXPECT_EQ(decode(e.file), im.pixels);
    }
}

TEST(EncodeHeader, ForcedDepthDropsOrKeepsAlpha) {
    const TestImage im = sprite(5, 5, true);
    elg_encode_options o{};
    o.depth = 24;
    Encoded e = encode_image(im.pixels, 5, 5, 20, o);
    ASSERT_EQ(e.status, ELG_OK);
    EXPECT_EQ(e.file[3], 24);
    // Depth 24 stores no alpha and the decoder fills in 0xFF, so the colours must come back
    // unchanged beside an opaque alpha.
    EXPECT_EQ(decode(e.file), opaque_copy(im.pixels));

    // The other direction: an opaque picture would get depth 24 by default, and the option must
    // raise it to 32.
    const TestImage solid = sprite(5, 5, false);
    o.depth = 32;
    e = encode_image(solid.pixels, 5, 5, 20, o);
    ASSERT_EQ(e.status, ELG_OK);
    EXPECT_EQ(e.file[3], 32);
    EXPECT_EQ(decode(e.file), solid.pixels);
}

TEST(EncodeHeader, LongFormsCarryAux) {
    // The width 300 is 0x012C, so it fills both bytes of its field. The aux values do so as well,
    // which shows up a field cut to one byte.
    const TestImage im = sprite(300, 2, true);
    elg_encode_options o{};
    o.form = 1, o.aux1 = 0x1234, o.aux2 = 0xFFFF;
    Encoded e = encode_image(im.pixels, 300, 2, 1200, o);
    ASSERT_EQ(e.status, ELG_OK);
    EXPECT_EQ(Bytes(e.file.begin(), e.file.begin() + 13), form1_header(32, 300, 2, 0x1234, 0xFFFF));
    EXPECT_EQ(decode(e.file), im.pixels);

    o.form = 2;
    e = encode_image(im.pixels, 300, 2, 1200, o);
    ASSERT_EQ(e.status, ELG_OK);
    // An empty chunk list: its end byte alone.
    EXPECT_EQ(Bytes(e.file.begin(), e.file.begin() + 14),
              concat({form2_header(32, 300, 2, 0x1234, 0xFFFF), {0}}));
    EXPECT_EQ(decode(e.file), im.pixels);
}

// A `like` file of each form: the new file keeps its form, bytes 0-2, aux fields and chunk
// list byte for byte, with its own size and depth.
TEST(EncodeHeader, LikeKeepsFormMagicAuxAndChunks) {
    // The list has a chunk with a short body, one with none and one whose length needs more than
    // one byte, then the end byte. The new file must repeat all of it.
    const Bytes chunks = concat(
        {chunk(7, {'n', 'o', 't', 'e', 's'}), chunk(0x41, {}), chunk(0xFF, Bytes(300, 0xEE)), {0}});
    struct Case {
        const char* name;
        Bytes like;
        std::size_t kept;  // leading bytes of `like` that the new file repeats, then
        Bytes own;         // what it has in place of width and height (and depth)
        std::size_t own_at;
    };
    // Replaces the first three bytes with others, one of them zero, so that a file in which the
    // encoder wrote its usual ones would differ.
    const auto magic = [](Bytes h) {
        h[0] = 'Q', h[1] = 0, h[2] = 0xC3;
        return h;
    };
    // The short form repeats 3 bytes because its fourth is the depth; the long forms repeat 4
    // because their fourth is the form. Form 1 stores the aux fields before width and height, form
    // 2 after them. The depth is 32 in each new file, also where the original has 24: the encoder
    // follows the alpha of the new picture and not the original's depth.
    const Case cases[] = {
        {"short", magic(short_header(24, 640, 480)), 3, concat({{32}, le16(7), le16(3)}), 3},
        {"form 1", magic(form1_header(32, 1, 1, 513, 7)), 4,
         concat({{32}, le16(513), le16(7), le16(7), le16(3)}), 4},
        {"form 2", concat({magic(form2_header(24, 1, 1, 9, 65535)), chunks}), 4,
         concat({{32}, le16(7), le16(3), le16(9), le16(65535), chunks}), 4},
    };
    const TestImage im = sprite(7, 3, true);
    for (const Case& c : cases) {
        Bytes like = c.like;
        like.insert(like.end(), {0x01, 0x02, 0x03});  // a payload that is not looked at
        elg_encode_options o{};
        // The options hold a pointer and no copy here, so the vector must stay unchanged until
        // encode_image returns.
        o.like = like.data();
        o.like_size = like.size();
        o.form = 1, o.aux1 = 5;  // ignored beside `like`
        const Encoded e = encode_image(im.pixels, 7, 3, 28, o);
        ASSERT_EQ(e.status, ELG_OK) << c.name;
        EXPECT_EQ(Bytes(e.file.begin(), e.file.begin() + std::ptrdiff_t(c.kept)),
                  Bytes(like.begin(), like.begin() + std::ptrdiff_t(c.kept)))
            << c.name;
        EXPECT_EQ(Bytes(e.file.begin() + std::ptrdiff_t(c.own_at),
                        e.file.begin() + std::ptrdiff_t(c.own_at + c.own.size())),
                  c.own)
            << c.name;
        EXPECT_EQ(decode(e.file), im.pixels) << c.name;
    }
}

// An edit over its original keeps the original's depth unless a depth is asked for, and says
// when that drops alpha: one alpha byte below 0xFF anywhere, in a padded row, is enough.
TEST(EditDepth, TheOriginalsDepthHoldsUnlessOneIsAskedFor) {
    const Bytes like24 = short_header(24, 3, 2), like32 = form1_header(32, 3, 2);
    // Long enough for a short header, but 71 in the fourth byte is neither a form nor a depth, so
    // the status is about the type and not about a cut header.
    const Bytes bad = {'E', 'L', 'G', 71, 0, 0, 0, 0};
    constexpr std::size_t stride = 16;  // 3 pixels and 4 bytes of padding
    Bytes opaque(stride * 2, 0xFF), last_clear = opaque;
    // Index 16 + 8 + 3 = 27 is the alpha of the last pixel in the second row. A scan that stops
    // early or ignores the stride would miss it.
    last_clear[stride + 2 * 4 + 3] = 0xFE;
    Bytes padding_clear = opaque;
    // Index 15 is the end of the first row's padding, where a fourth pixel would have its alpha. A
    // scan by stride instead of by width would wrongly report dropped alpha.
    padding_clear[stride - 1] = 0;  // padding is no pixel
    struct Case {
        const char* name;
        const Bytes* like;
        std::uint32_t asked;
        const Bytes* pixels;
        elg_status status;
        std::uint32_t depth;
        int dropped;
    };
    // The depth asked for wins, then the original's depth, and with neither the result is 0, which
    // leaves the choice to the encoder. Alpha counts as dropped when the result is 24 and a pixel
    // is not opaque.
    const Case cases[] = {
        {"24-bit original, opaque edit", &like24, 0, &opaque, ELG_OK, 24, 0},
        {"24-bit original, one pixel not opaque", &like24, 0, &last_clear, ELG_OK, 24, 1},
        {"24-bit original, clear padding only", &like24, 0, &padding_clear, ELG_OK, 24, 0},
        {"24-bit original, 32 asked for", &like24, 32, &last_clear, ELG_OK, 32, 0},
        {"32-bit original, opaque edit stays 32-bit", &like32, 0, &opaque, ELG_OK, 32, 0},
        {"32-bit original, 24 asked for", &like32, 24, &last_clear, ELG_OK, 24, 1},
        {"no original: the encoder's choice", nullptr, 0, &last_clear, ELG_OK, 0, 0},
        {"no original, 24 asked for", nullptr, 24, &last_clear, ELG_OK, 24, 1},
        {"an original that is refused", &bad, 0, &opaque, ELG_UNSUPPORTED_TYPE, 99, 7},
        {"a depth the encoder refuses", &like24, 16, &opaque, ELG_INVALID_ARGUMENT, 99, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        elg_encode_options o{};
        o.depth = c.asked;
        if (c.like != nullptr) {
            o.like = c.like->data();
            o.like_size = c.like->size();
        }
        // Start values that no successful call gives. The two failing cases expect 99 and 7 again,
        // so a failure must leave both outputs alone.
        std::uint32_t depth = 99;
        int dropped = 7;
        // Exactly the bytes that the rows need: the last row's padding left out.
        const Bytes pixels(c.pixels->begin(), c.pixels->end() - 4);
        EXPECT_EQ(elg_edit_depth(pixels.data(), pixels.size(), 3, 2, stride, &o, &depth, &dropped),
                  c.status);
        EXPECT_EQ(depth, c.depth);
        EXPECT_EQ(dropped, c.dropped);
    }
    // The buffer checks of elg_encode; a null alpha_dropped is allowed.
    elg_encode_options o{};
    o.like = like24.data();
    o.like_size = like24.size();
    std::uint32_t depth = 0;
    // 16 + 11 = 27 bytes is one short of the 28 needed. The next call has enough bytes, but its
    // stride of 11 is below the 12 of a row.
    EXPECT_EQ(elg_edit_depth(opaque.data(), stride + 11, 3, 2, stride, &o, &depth, nullptr),
              ELG_BUFFER_TOO_SMALL);
    EXPECT_EQ(elg_edit_depth(opaque.data(), opaque.size(), 3, 2, 11, &o, &depth, nullptr),
              ELG_BUFFER_TOO_SMALL);
    EXPECT_EQ(elg_edit_depth(nullptr, opaque.size(), 3, 2, stride, &o, &depth, nullptr),
              ELG_INVALID_ARGUMENT);
    EXPECT_EQ(elg_edit_depth(opaque.data(), opaque.size(), 3, 2, stride, &o, nullptr, nullptr),
              ELG_INVALID_ARGUMENT);
    // A picture without pixels needs no buffer, so null is accepted here and the depth still comes
    // from the original.
    EXPECT_EQ(elg_edit_depth(nullptr, 0, 0, 0, 0, &o, &depth, nullptr), ELG_OK);
    EXPECT_EQ(depth, 24u);
}

TEST(EncodeLayout, RgbaBottomUpAndPaddedRowsGiveThePixelsBack) {
    const TestImage im = sprite(13, 6, true);
    const std::size_t stride = 13 * 4 + 7;
    for (const elg_layout layout : {ELG_BGRA, ELG_RGBA}) {
        for (const int bottom_up : {0, 1}) {
            // Five strides and one bare row: the last row has no padding in memory. The fill 0x5A
            // stays in the padding, and if it were read as pixels the result would differ.
            Bytes given(stride * 5 + 13 * 4, 0x5A);
            for (std::uint32_t y = 0; y < 6; ++y) {
                // Bottom-up, the top row of the picture is the last in memory: y 0 goes to row 5.
                const std::uint32_t row = bottom_up ? 5 - y : y;
                for (std::uint32_t x = 0; x < 13; ++x) {
                    const std::uint8_t* p = &im.pixels[(std::size_t(y) * 13 + x) * 4];
                    std::uint8_t* q = &given[row * stride + x * 4];
                    // RGBA and BGRA differ in the place of red and blue, while green and alpha
                    // stay. The decoder returns BGRA top-down, so all four combinations must give
                    // the same pixels.
                    q[0] = layout == ELG_RGBA ? p[2] : p[0];
                    q[1] = p[1];
                    q[2] = layout == ELG_RGBA ? p[0] : p[2];
                    q[3] = p[3];
                }
            }
            elg_encode_options o{};
            o.layout = layout, o.bottom_up = bottom_up;
            const Encoded e = encode_image(given, 13, 6, stride, o);
            ASSERT_EQ(e.status, ELG_OK);
            EXPECT_EQ(decode(e.file), im.pixels) << layout << " " << bottom_up;
        }
    }
}

TEST(EncodeLayout, EmptyImagesHaveAHeaderOnly) {
    // One side may be zero while the other is not, and the header must keep both as given. With no
    // pixel to need alpha the depth is 24.
    for (const auto& [w, h] : {std::pair{0u, 5u}, std::pair{5u, 0u}, std::pair{0u, 0u}}) {
        const Encoded e = encode_image({}, w, h, 0, {});
        ASSERT_EQ(e.status, ELG_OK);
        EXPECT_EQ(e.file, short_header(24, w, h));
    }
}

TEST(EncodeErrors, EveryBadArgumentHasItsStatusAndLeavesOutSizeAlone) {
    const TestImage im = sprite(6, 4, true);
    const elg_encode_options defaults{};
    const std::size_t work_size = elg_encode_work_size(6, 4, &defaults);
    const Encoded good = encode_image(im.pixels, 6, 4, 24, defaults);
    ASSERT_EQ(good.status, ELG_OK);
    // The chunk claims length 9, which means 5 body bytes, and the file ends right after the
    // length field.
    const Bytes cut_like = concat({form2_header(32, 1, 1), {7, 9, 0, 0, 0}});  // chunk runs off

    // The defaults describe a valid call for the 6 x 4 sprite: stride 24 and 96 bytes of pixels.
    // Each case changes what it needs to, so a refusal can be traced to that change.
    struct Case {
        const char* name;
        elg_status status;
        std::uint32_t width = 6, height = 4;
        std::size_t stride = 24, pixels_size = 96, work_less = 0, out_capacity = 1 << 16;
        elg_encode_options o{};
        bool null_pixels = false, null_work = false, null_out = false, null_size = false;
    };
    // Starts from the valid call and lets the given function alter it, which keeps the table free
    // of fields that do not matter to a case.
    const auto with = [](auto set) {
        Case c{"", ELG_OK};
        set(c);
        return c;
    };
    const Case cases[] = {
        with([](Case& c) {
            c.name = "width 65536", c.status = ELG_INVALID_ARGUMENT, c.width = 65536;
        }),
        with([](Case& c) {
            c.name = "height 65536", c.status = ELG_INVALID_ARGUMENT, c.height = 65536;
        }),
        with([](Case& c) {
            // Stored as a C caller may store it: C++ may not convert 2 to an elg_layout.
            const std::underlying_type_t<elg_layout> two = 2;
            std::memcpy(&c.o.layout, &two, sizeof two);
            c.name = "layout 2", c.status = ELG_INVALID_ARGUMENT;
        }),
        with([](Case& c) { c.name = "depth 16", c.status = ELG_INVALID_ARGUMENT, c.o.depth = 16; }),
        with([](Case& c) { c.name = "level -1", c.status = ELG_INVALID_ARGUMENT, c.o.level = -1; }),
        with([](Case& c) { c.name = "level 10", c.status = ELG_INVALID_ARGUMENT, c.o.level = 10; }),
        with([](Case& c) { c.name = "form 3", c.status = ELG_INVALID_ARGUMENT, c.o.form = 3; }),
        with([](Case& c) {
            // Form 1 is set because it has aux fields, so the value above 65535 is the one thing
            // wrong. The next case has a value in range but a form with no place for it.
            c.name = "aux1 above 16 bits", c.status = ELG_INVALID_ARGUMENT, c.o.form = 1,
            c.o.aux1 = 65536;
        }),
        with([](Case& c) {
            c.name = "aux2 with the short form", c.status = ELG_INVALID_ARGUMENT, c.o.aux2 = 1;
        }),
        with([](Case& c) {
            c.name = "like_size without like", c.status = ELG_INVALID_ARGUMENT, c.o.like_size = 8;
        }),
        with([](Case& c) {
            c.name = "null pixels", c.status = ELG_INVALID_ARGUMENT, c.null_pixels = true;
        }),
        with([](Case& c) {
            c.name = "null work", c.status = ELG_INVALID_ARGUMENT, c.null_work = true;
        }),
        with([](Case& c) {
            c.name = "null out", c.status = ELG_INVALID_ARGUMENT, c.null_out = true;
        }),
        with([](Case& c) {
            c.name = "null out_size", c.status = ELG_INVALID_ARGUMENT, c.null_size = true;
        }),
        with([](Case& c) {
            c.name = "stride below width * 4", c.status = ELG_BUFFER_TOO_SMALL, c.stride = 23;
        }),
        with([](Case& c) {
            // stride * (height - 1) wraps around 64 bits to a small number.
            c.name = "stride that wraps", c.status = ELG_BUFFER_TOO_SMALL;
            // A size check that let this wrap would ask for 2 + 24 = 26 bytes, find 96 and go on
            // with a huge stride.
            c.stride = std::numeric_limits<std::size_t>::max() / 3 + 1;  // * 3 is 2
        }),
        with([](Case& c) {
            c.name = "pixels one byte short", c.status = ELG_BUFFER_TOO_SMALL, c.pixels_size = 95;
        }),
        with([](Case& c) {
            c.name = "work one byte short", c.status = ELG_BUFFER_TOO_SMALL, c.work_less = 1;
        }),
        with([&](Case& c) {
            // The size of the good file is the exact limit: one byte less is refused, and the next
            // case shows that the same size is enough.
            c.name = "out one byte short", c.status = ELG_BUFFER_TOO_SMALL,
            c.out_capacity = good.file.size() - 1;
        }),
        with([&](Case& c) {
            c.name = "out just large enough", c.status = ELG_OK, c.out_capacity = good.file.size();
        }),
    };
    static const std::uint8_t truncated[] = {'E', 'L', 'G'};
    static const std::uint8_t bad_type[] = {'E', 'L', 'G', 7, 1, 0, 1, 0};
    struct LikeCase {
        const char* name;
        const std::uint8_t* like;
        std::size_t size;
        elg_status status;
    };
    // The chunk list of `like` has to be copied into the new file, so one that runs off its end is
    // an invalid argument here, although its header is complete.
    const LikeCase like_cases[] = {
        {"like truncated", truncated, sizeof truncated, ELG_TRUNCATED_HEADER},
        {"like of no form", bad_type, sizeof bad_type, ELG_UNSUPPORTED_TYPE},
        {"like whose chunk list runs off its end", cut_like.data(), cut_like.size(),
         ELG_INVALID_ARGUMENT},
    };
    std::vector<Case> all(std::begin(cases), std::end(cases));
    for (const LikeCase& l : like_cases) {
        Case c{l.name, l.status};
        c.o.like = l.like, c.o.like_size = l.size;
        all.push_back(c);
    }
    for (const Case& c : all) {
        // The buffers have the sizes that the call states, so a memory checker sees a write past
        // them. For the null cases the size stays as it is and the pointer alone is replaced.
        std::vector<std::uint8_t> work(work_size - c.work_less);
        Bytes out(c.out_capacity);
        // A value that no file here has as its size. A failing call must leave it, so a caller
        // cannot take a stale or partial size for a result.
        std::size_t out_size = 12345;
        const elg_status status = elg_encode(
            c.null_pixels ? nullptr : im.pixels.data(), c.pixels_size, c.width, c.height, c.stride,
            &c.o, c.null_work ? nullptr : work.data(), work.size(),
            c.null_out ? nullptr : out.data(), out.size(), c.null_size ? nullptr : &out_size);
        EXPECT_EQ(status, c.status) << c.name;
        if (status == ELG_OK) {
            // Encoding the same picture with the same options must give the same bytes, also into
            // a buffer with no room to spare.
            EXPECT_EQ(Bytes(out.begin(), out.begin() + std::ptrdiff_t(out_size)), good.file);
        } else {
            EXPECT_EQ(out_size, 12345u) << c.name;
        }
    }
    // These two return a size and no status, so 0 is how they report a side above 65535.
    EXPECT_EQ(elg_encode_bound(65536, 1, nullptr), 0u);
    EXPECT_EQ(elg_encode_work_size(1, 65536, nullptr), 0u);
}

}  // namespace
