// ELG files through QImageReader: the shared generated and hostile cases against the reference
// decoders, what the header alone tells, warnings for damaged streams, and the limits.
#include <QImageWriter>
#include <QJsonArray>
#include <QJsonObject>

#include <random>

#include "qt_checks.hpp"
#include "support/elg_files.hpp"
#include "support/files.hpp"
#include "support/hostile_cases.hpp"
#include "support/stream_generator.hpp"

namespace {

constexpr std::uint64_t plugin_max_pixels = std::uint64_t{1} << 27;

TEST(QtPlugin, IsFoundForTheFormatAndTheMimeType) {
    ASSERT_NE(elg_plugin(), nullptr) << ELG_QT_PLUGIN;
    EXPECT_TRUE(QImageReader::supportedImageFormats().contains("elg"));
    EXPECT_TRUE(QImageWriter::supportedImageFormats().contains("elg"));
    EXPECT_TRUE(QImageReader::supportedMimeTypes().contains("image/x-elg"));
    EXPECT_TRUE(QImageWriter::supportedMimeTypes().contains("image/x-elg"));
    const QJsonObject meta = QPluginLoader(QStringLiteral(ELG_QT_PLUGIN))
                                 .metaData()
                                 .value(QStringLiteral("MetaData"))
                                 .toObject();
    EXPECT_EQ(meta.value(QStringLiteral("Keys")).toArray(), QJsonArray({QStringLiteral("elg")}));
    EXPECT_EQ(meta.value(QStringLiteral("MimeTypes")).toArray(),
              QJsonArray({QStringLiteral("image/x-elg")}));
}

// make_reader_cases' files, read as a program opens them: by file name, and from memory with no
// format named, where Qt asks the plugins by the contents.
TEST(QtPlugin, ReaderCasesReadAsTheReferenceDecodesThem) {
    const fs::path dir = make_temp_dir();
    ASSERT_EQ(run_program(MAKE_READER_CASES, {"make_reader_cases", dir.string()}, dir).status, 0);
    int read = 0;
    for (int i = 0; fs::exists(dir / ("case_" + std::to_string(i) + ".elg")); ++i, ++read) {
        const fs::path path = dir / ("case_" + std::to_string(i) + ".elg");
        SCOPED_TRACE(path.string());
        const Bytes file = read_file(path);
        Bytes want = read_file(dir / ("case_" + std::to_string(i) + ".bgra"));
        elg_info info{};
        ASSERT_EQ(elg_read_info(file.data(), file.size(), &info), ELG_OK);
        for (std::size_t p = 0; p < want.size(); p += 4) {
            std::swap(want[p], want[p + 2]);
            if (info.depth == 24) want[p + 3] = 0xFF;
        }
        QImageReader reader(QString::fromStdString(path.string()));
        Warnings quiet;  // of the damaged streams among them
        EXPECT_TRUE(same_image(reader.read(), want, info.width, info.height, info.depth))
            << reader.errorString().toStdString();
        EXPECT_TRUE(same_image(read_elg(file, QByteArray()).image, want, info.width, info.height,
                               info.depth));
    }
    EXPECT_GE(read, 9);
    fs::remove_all(dir);
}

// Whether an image of this header is one the plugin gives: a plausible header, pixels, and no
// more of them than its limit.
bool gives_an_image(const Bytes& file) {
    elg_info info{};
    return elg_plausible(file.data(), file.size()) &&
           elg_read_info(file.data(), file.size(), &info) == ELG_OK && info.width != 0 &&
           info.height != 0 && std::uint64_t{info.width} * info.height <= plugin_max_pixels;
}

TEST(QtPlugin, HostileFilesReadAsTheReferenceDecodesThemOrFailWithOneWarning) {
    int images = 0;
    for (const Hostile& c : hostile_cases()) {
        SCOPED_TRACE(c.what);
        const Read r = read_elg(c.file);
        if (!gives_an_image(c.file)) {
            EXPECT_TRUE(r.image.isNull());
            EXPECT_EQ(r.warned.size(), 1) << r.warned.join(QStringLiteral("\n")).toStdString();
            continue;
        }
        ++images;
        elg_info info{};
        elg_read_info(c.file.data(), c.file.size(), &info);
        EXPECT_TRUE(
            same_image(r.image, reference_rgba(c.file), info.width, info.height, info.depth));
    }
    EXPECT_GT(images, 50);
}

struct SampleKind {
    std::uint32_t width, height;
    std::uint8_t depth;
    int form;  // 0 short header, 1 or 2 long forms (2 with a chunk)
    Mix mix;
    Ending ending;
    bool damaged;  // both streams passed through damage_stream
};

Bytes make_sample(std::uint64_t seed, const SampleKind& k) {
    std::mt19937_64 rng(seed);
    const std::size_t pixels = std::size_t(k.width) * k.height;
    Bytes payload = make_color_stream(rng, k.width, pixels, {k.mix, k.ending});
    if (k.damaged) payload = damage_stream(rng, payload, true);
    if (k.depth == 32) {
        payload.push_back(0x00);  // passed over when the colour codes fill the plane
        Bytes alpha = make_alpha_stream(rng, pixels, {k.mix, Ending::fill_exactly});
        if (k.damaged) alpha = damage_stream(rng, alpha, false);
        payload.insert(payload.end(), alpha.begin(), alpha.end());
    }
    Bytes header;
    switch (k.form) {
        case 0: header = short_header(k.depth, k.width, k.height); break;
        case 1: header = form1_header(k.depth, k.width, k.height, 5, 6); break;
        default:
            header = concat({form2_header(k.depth, k.width, k.height, 7, 8),
                             chunk(3, {1, 2}),
                             chunk(200, {}),
                             {0}});
    }
    return concat({header, payload});
}

const SampleKind sample_kinds[] = {
    {37, 23, 24, 0, Mix::every_form, Ending::fill_exactly, false},
    {37, 23, 32, 1, Mix::every_form, Ending::fill_exactly, false},
    {64, 64, 32, 2, Mix::flat, Ending::terminator, false},
    {64, 64, 24, 0, Mix::row_refs, Ending::overrun, false},
    {200, 3, 32, 1, Mix::noise, Ending::run_out, false},
    {3, 200, 32, 2, Mix::row_refs, Ending::fill_exactly, false},
    {1, 1, 32, 0, Mix::every_form, Ending::fill_exactly, false},
    {129, 65, 24, 2, Mix::flat, Ending::run_out, false},
    {50, 40, 32, 0, Mix::every_form, Ending::fill_exactly, true},
    {77, 31, 24, 1, Mix::noise, Ending::fill_exactly, true},
    {90, 60, 32, 2, Mix::flat, Ending::fill_exactly, true},
    {700, 500, 32, 0, Mix::every_form, Ending::fill_exactly, false},
};

// Generated files of every form, depth and ending, damaged too: the reference decoders' pixels,
// and a warning exactly when a stream ran out or met a damaged code, in elgtool's words.
TEST(QtPlugin, GeneratedFilesReadAsTheReferenceDecodesThemAndWarnOfFaults) {
    std::uint64_t seed = 60;
    for (const SampleKind& kind : sample_kinds) {
        const Bytes file = make_sample(seed, kind);
        SCOPED_TRACE("seed " + std::to_string(seed++));
        const Read r = read_elg(file);
        EXPECT_TRUE(same_image(r.image, reference_rgba(file), kind.width, kind.height, kind.depth));

        elg_info info{};
        elg_read_info(file.data(), file.size(), &info);
        const std::size_t bytes = std::size_t{kind.width} * kind.height * 4;
        Bytes pixels(bytes), work(bytes);
        elg_report report{};
        elg_decode(file.data(), file.size(), nullptr, pixels.data(), bytes, kind.width * 4,
                   work.data(), work.size(), &report);
        QStringList want;
        const std::uint64_t total = std::uint64_t{kind.width} * kind.height;
        for (const auto& [name, plane, present] :
             {std::tuple{"colour", report.color, true},
              std::tuple{"alpha", report.alpha, kind.depth == 32}}) {
            if (!present || !elg_stop_is_fault(plane.stop)) continue;
            char text[128];
            elg_plane_end_text(&plane, total, text, sizeof text);
            want.append(QStringLiteral("ELG file: %1 plane %2")
                            .arg(QLatin1String(name), QLatin1String(text)));
        }
        EXPECT_EQ(r.warned, want);
    }
}

TEST(QtPlugin, ADamagedStreamWarnsInElgtoolsWords) {
    // One literal pixel of four, then the data end: no alpha stream at all.
    const Read r = read_elg(concat({short_header(32, 2, 2), hex("00 10 20 30")}));
    ASSERT_FALSE(r.image.isNull());
    EXPECT_EQ(
        r.warned,
        QStringList(
            {QStringLiteral("ELG file: colour plane ran out at byte 12 after 1 of 4 pixels"),
             QStringLiteral("ELG file: alpha plane ran out at byte 12 after 0 of 4 pixels")}));
    EXPECT_EQ(r.image.pixel(0, 0), qRgba(0x30, 0x20, 0x10, 0));
    EXPECT_EQ(r.image.pixel(1, 1), qRgba(0, 0, 0, 0));
}

// Size, pixel format, the format's name and the header's text come from the header alone: a
// header that claims a large image, with no payload behind it, tells all of them and is not
// read off the device.
TEST(QtPlugin, TellsSizeFormatAndHeaderFromTheHeaderAlone) {
    const Bytes header = concat({form2_header(32, 60000, 40000, 3, 4), chunk(9, {'h', 'i'}), {0}});
    const Bytes short24 = short_header(24, 300, 200);
    for (const auto& [file, size, format] :
         {std::tuple{header, QSize(60000, 40000), QImage::Format_RGBA8888},
          std::tuple{short24, QSize(300, 200), QImage::Format_RGBX8888}}) {
        QByteArray data = bytes_of(file);
        QBuffer buffer(&data);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        EXPECT_TRUE(reader.canRead());
        EXPECT_EQ(reader.format(), "elg");
        EXPECT_EQ(reader.size(), size);
        EXPECT_EQ(reader.imageFormat(), format);
        EXPECT_EQ(reader.textKeys(), QStringList({QStringLiteral("elg_header")}));
        EXPECT_EQ(reader.text(QStringLiteral("elg_header")), QString::fromLatin1(data.toHex()));
        EXPECT_EQ(buffer.pos(), 0);
    }
    QBuffer nothing;
    nothing.open(QIODevice::ReadOnly);
    EXPECT_FALSE(QImageReader(&nothing, "elg").canRead());
}

TEST(QtPlugin, TheHeaderTravelsAsTheImagesText) {
    const Bytes file =
        make_sample(5, {20, 10, 32, 2, Mix::every_form, Ending::fill_exactly, false});
    elg_info info{};
    elg_read_info(file.data(), file.size(), &info);
    const Read r = read_elg(file);
    EXPECT_EQ(r.image.textKeys(), QStringList({QStringLiteral("elg_header")}));
    EXPECT_EQ(r.image.text(QStringLiteral("elg_header")),
              QString::fromLatin1(bytes_of(file).left(qsizetype(info.payload_offset)).toHex()));
    // A chunk list that runs off the end of the file is no header an encoder can keep.
    const Read cut = read_elg(concat({form2_header(24, 2, 1), {9, 100, 0, 0, 0, 1, 2}}));
    ASSERT_FALSE(cut.image.isNull());
    EXPECT_TRUE(cut.image.textKeys().isEmpty());
}

TEST(QtPlugin, RefusesWhatItCannotShowWithElgtoolsReason) {
    const Bytes codes = hex("00 01 02 03 41 10 20 30");
    const struct {
        const char* what;
        Bytes file;
        const char* warning;
    } cases[] = {
        {"empty", {}, "ELG file: truncated header"},
        {"cut header", Bytes{'E', 'L', 'G', 2, 32, 1}, "ELG file: truncated header"},
        {"unknown type", concat({short_header(7, 4, 4), codes}),
         "ELG file: unsupported type/depth 7"},
        {"depth 16", concat({form2_header(16, 4, 4), codes}), "ELG file: unsupported depth 16"},
        {"a PNG", hex("89 50 4E 47 0D 0A 1A 0A 00 00 00 0D 49 48 44 52"),
         "ELG file: not an ELG file: it starts like a PNG"},
        {"no columns", concat({short_header(32, 0, 5), codes}),
         "ELG file: the image has no pixels (0x5)"},
        {"largest header", concat({short_header(32, 65535, 65535), codes}),
         "ELG file: image too large (65535x65535, more than the 134217728 pixels this plugin "
         "takes)"},
        {"one row above the limit", concat({form1_header(24, 16384, 8193), codes}),
         "ELG file: image too large (16384x8193, more than the 134217728 pixels this plugin "
         "takes)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Read r = read_elg(c.file);
        EXPECT_TRUE(r.image.isNull());
        EXPECT_EQ(r.warned, QStringList({QString::fromLatin1(c.warning)}));
    }
    // A file by its name: Qt takes the plugin by the suffix only for what it can read; the
    // warnings name the file.
    const fs::path dir = make_temp_dir();
    const QString path = QString::fromStdString((dir / "some.elg").string());
    write_file(dir / "some.elg", concat({short_header(7, 4, 4), codes}));
    QImageReader bad(path);
    EXPECT_TRUE(bad.read().isNull());
    EXPECT_EQ(bad.error(), QImageReader::UnsupportedFormatError);
    write_file(dir / "some.elg", concat({form1_header(24, 4, 4), hex("00 10 20 30")}));
    Warnings warnings;
    EXPECT_FALSE(QImage(path).isNull());
    EXPECT_EQ(warnings.lines,
              QStringList({QStringLiteral("ELG file %1: colour plane ran out at byte 17 after 1 of "
                                          "16 pixels")
                               .arg(path)}));
    fs::remove_all(dir);
}

#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
// Qt 6's allocation limit holds before the file is read: a header within the plugin's own limit
// but above Qt's costs nothing.
TEST(QtPlugin, HonoursQtsAllocationLimit) {
    const int limit = QImageReader::allocationLimit();
    QImageReader::setAllocationLimit(4);  // MiB
    const Bytes file = concat({short_header(32, 1024, 1025), hex("7F FF 01 02 03")});
    const Read over = read_elg(file);
    EXPECT_TRUE(over.image.isNull());
    EXPECT_EQ(over.warned.size(), 1);
    const Read under = read_elg(concat({short_header(32, 1024, 1024), hex("7F FF 01 02 03")}));
    EXPECT_FALSE(under.image.isNull());
    QImageReader::setAllocationLimit(limit);
}
#endif

// A payload far longer than its codes can reach decodes the same: the plugin reads only as far
// as they can.
TEST(QtPlugin, ReadsThePayloadOnlyAsFarAsItsCodesReach) {
    Bytes file = concat({short_header(24, 4, 4), hex("4E 10 20 30")});
    file.resize(file.size() + (std::size_t{4} << 20), 0x5A);
    QByteArray data = bytes_of(file);
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "elg");
    const QImage image = reader.read();
    EXPECT_TRUE(same_image(image, reference_rgba(file), 4, 4, 24));
    EXPECT_LT(buffer.pos(), 1 << 20);
}

}  // namespace
