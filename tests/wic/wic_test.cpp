// The codec as Windows programs reach it: WIC finds the registered decoder for a file, and
// Explorer's way to a thumbnail (the handler's class read from the registry, created through
// COM, initialised with a stream). Run after `regsvr32 elg_wic.dll` or the installer.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <gtest/gtest.h>
#include <propsys.h>
#include <shlwapi.h>
#include <thumbcache.h>
#include <wincodec.h>
#include <windows.h>

#include <random>

#include "elg/elg.h"
#include "support/elg_files.hpp"
#include "support/files.hpp"
#include "support/reference_decoder.hpp"
#include "support/stream_generator.hpp"
#include "wic/guids.hpp"

namespace {

// The test's files, in a folder of its own that goes when the tests end.
const fs::path& files_dir() {
    // Made on first use and shared by the tests from then on; ComApartment removes it.
    static const fs::path dir = make_temp_dir();
    return dir;
}

// COM has to be initialised on the test thread before factory() or a thumbnail handler is used.
// Only S_OK passes, so a thread where COM is already initialised (S_FALSE) counts as a failure.
struct ComApartment : testing::Environment {
    void SetUp() override { ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK); }
    void TearDown() override {
        CoUninitialize();
        fs::remove_all(files_dir());
    }
};
// Runs during static initialisation, before the tests start. GoogleTest takes ownership of the
// environment and deletes it, so nothing here may; the variable exists just to make the call.
const auto* const apartment = testing::AddGlobalTestEnvironment(new ComApartment);

// Releases a COM pointer at the end of its scope.
template <class T>
struct Com {
    // Holds one reference, or null. Copying is deleted because two holders would release the same
    // reference twice.
    T* p = nullptr;
    Com() = default;
    Com(const Com&) = delete;
    Com& operator=(const Com&) = delete;
    ~Com() {
        if (p) p->Release();
    }
    // Gives the callee the place to store a new reference. A pointer already held is not released
    // first, so use it on an empty Com.
    T** put() { return &p; }
    void** put_void() { return reinterpret_cast<void**>(&p); }
    T* operator->() const { return p; }
};

IWICImagingFactory* factory() {
    // Created at the first call, which must come after ComApartment has set COM up. Later calls
    // share the same pointer, and callers must not release it.
    static IWICImagingFactory* made = [] {
        IWICImagingFactory* f = nullptr;
        if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                    IID_IWICImagingFactory, reinterpret_cast<void**>(&f))))
            std::abort();
        return f;
    }();
    return made;
}

// An ELG file from generated streams, and the pixels the reference decoders give for it as WIC
// is to show them: BGRA, a 24-bit image opaque.
struct Sample {
    // The file is the header followed by the payload; expected has four bytes a pixel for both
    // depths.
    Bytes file;
    std::uint32_t width, height, depth;
    Bytes expected;
};

Sample make_sample(std::uint64_t seed, Bytes header, std::uint32_t width, std::uint32_t height,
                   std::uint32_t depth, Mix mix, Ending ending, std::size_t cut = 0) {
    std::mt19937_64 rng(seed);
    const std::size_t pixels = std::size_t(width) * height;
    Bytes payload = make_color_stream(rng, width, pixels, {mix, ending});
    if (depth == 32) {
        // The reference decoder starts the alpha plane one byte after the position where colour
        // decoding ended, and this byte fills that gap when the colour stream has no stray bytes.
        // After a stream that ran out it is read as the terminator. Wherever alpha reading starts,
        // the expected pixels stay right, since they are decoded from this same payload.
        payload.push_back(0xFF);
        const Bytes alpha = make_alpha_stream(rng, pixels, {mix, Ending::fill_exactly});
        payload.insert(payload.end(), alpha.begin(), alpha.end());
    }
    // Cuts the payload and never the header; a cut larger than the payload leaves it empty. It has
    // to come before the reference decoding, so that both decoders see the same damage.
    payload.resize(payload.size() - std::min(cut, payload.size()));
    Bytes expected = reference_image(payload, width, height, depth == 32);
    // The reference gives 0, 0, 0, 0 where no code reaches, so such pixels are expected as opaque
    // black in a 24-bit image.
    if (depth == 24)
        for (std::size_t i = 3; i < expected.size(); i += 4)
            expected[i] = 0xFF;
    return {concat({header, payload}), width, height, depth, expected};
}

std::vector<Sample> samples() {
    // Other tests take samples()[1] by index and rely on its 40 x 90 size, so add new samples at
    // the end.
    std::vector<Sample> s;
    s.push_back(make_sample(1, short_header(24, 61, 37), 61, 37, 24, Mix::every_form,
                            Ending::fill_exactly));
    s.push_back(
        make_sample(2, short_header(32, 40, 90), 40, 90, 32, Mix::flat, Ending::terminator));
    s.push_back(make_sample(3, form1_header(32, 300, 7, 3, 4), 300, 7, 32, Mix::noise,
                            Ending::fill_exactly));
    s.push_back(make_sample(4, concat({form2_header(24, 17, 19), chunk(9, {1, 2, 3}), {0}}), 17, 19,
                            24, Mix::row_refs, Ending::fill_exactly));
    // Damaged and short streams: what the codes reach, as elgtool decodes them.
    s.push_back(
        make_sample(5, short_header(32, 33, 21), 33, 21, 32, Mix::every_form, Ending::run_out));
    // The 50 x 50 alpha plane has 2500 bytes, so cutting 4000 takes more than its literals alone.
    s.push_back(make_sample(6, short_header(32, 50, 50), 50, 50, 32, Mix::noise,
                            Ending::fill_exactly, 4000));
    // A repeat covers at least 2 pixels, so on this single pixel it runs past the plane.
    s.push_back(make_sample(7, short_header(24, 1, 1), 1, 1, 24, Mix::flat, Ending::overrun));
    return s;
}

std::wstring temp_file(const std::string& name, const Bytes& bytes) {
    write_file(files_dir() / name, bytes);
    return (files_dir() / name).wstring();
}

Bytes copy_bgra(IWICBitmapSource* source, UINT width, UINT height) {
    Com<IWICBitmapSource> converted;
    // Converting first lets one comparison serve both depths, as frames come in either of two
    // pixel formats. The stride below is exactly width * 4, so the bytes line up with
    // Sample::expected.
    EXPECT_EQ(WICConvertBitmapSource(GUID_WICPixelFormat32bppBGRA, source, converted.put()), S_OK);
    Bytes pixels(std::size_t(width) * height * 4);
    EXPECT_EQ(converted->CopyPixels(nullptr, width * 4, UINT(pixels.size()), pixels.data()), S_OK);
    return pixels;
}

TEST(WicDecoder, FindsTheCodecForAFileAndGivesTheReferencePixels) {
    int n = 0;
    for (const Sample& s : samples()) {
        SCOPED_TRACE(n);
        const std::wstring path = temp_file("sample" + std::to_string(n++) + ".elg", s.file);
        Com<IWICBitmapDecoder> decoder;
        // Fatal, unlike most checks below, because the following calls go through this pointer.
        ASSERT_EQ(
            factory()->CreateDecoderFromFilename(path.c_str(), nullptr, GENERIC_READ,
                                                 WICDecodeMetadataCacheOnDemand, decoder.put()),
            S_OK);
        GUID container{};
        EXPECT_EQ(decoder->GetContainerFormat(&container), S_OK);
        EXPECT_TRUE(IsEqualGUID(container, guid_container_format_elg));
        UINT frames = 0;
        EXPECT_EQ(decoder->GetFrameCount(&frames), S_OK);
        EXPECT_EQ(frames, 1u);
        Com<IWICBitmapFrameDecode> frame;
        ASSERT_EQ(decoder->GetFrame(0, frame.put()), S_OK);
        UINT width = 0, height = 0;
        EXPECT_EQ(frame->GetSize(&width, &height), S_OK);
        EXPECT_EQ(width, s.width);
        EXPECT_EQ(height, s.height);
        WICPixelFormatGUID format{};
        EXPECT_EQ(frame->GetPixelFormat(&format), S_OK);
        // A 24-bit file is reported with 32 bits a pixel too, in the format without alpha.
        EXPECT_TRUE(IsEqualGUID(
            format, s.depth == 32 ? GUID_WICPixelFormat32bppBGRA : GUID_WICPixelFormat32bppBGR));
        double dpi_x = 0, dpi_y = 0;
        EXPECT_EQ(frame->GetResolution(&dpi_x, &dpi_y), S_OK);
        EXPECT_EQ(dpi_x, 96.0);
        EXPECT_EQ(dpi_y, 96.0);
        EXPECT_TRUE(copy_bgra(frame.p, width, height) == s.expected);
        // A part of the frame, with a stride wider than its rows.
        if (width >= 3 && height >= 2) {
            // The second row without its first and last pixel. The size test above keeps the width
            // at 1 or more and the row inside the image, which leaves out the 1 x 1 sample.
            const WICRect part{1, 1, INT(width) - 2, 1};
            // For the 61-pixel sample this is 59 * 4 + 8 = 244 bytes. The 0xEE filling shows
            // whether the decoder writes into the padding at the end of the stride.
            Bytes row(std::size_t(part.Width) * 4 + 8, 0xEE);
            EXPECT_EQ(frame->CopyPixels(&part, UINT(row.size()), UINT(row.size()), row.data()),
                      S_OK);
            // Pixel (1, 1) has index width + 1 in the full image.
            Bytes want(s.expected.begin() + long(width + 1) * 4,
                       s.expected.begin() + long(width + 1 + part.Width) * 4);
            EXPECT_TRUE(Bytes(row.begin(), row.end() - 8) == want);  // 24-bit: 0xFF in byte 3
            EXPECT_EQ(row.back(), 0xEE);
        }
    }
}

TEST(WicDecoder, ThePatternFindsItWhateverTheName) {
    const Sample s = samples()[1];
    // Without an extension, the file's content is what can lead WIC to the decoder.
    const std::wstring path = temp_file("no-extension", s.file);
    Com<IWICBitmapDecoder> decoder;
    ASSERT_EQ(factory()->CreateDecoderFromFilename(path.c_str(), nullptr, GENERIC_READ,
                                                   WICDecodeMetadataCacheOnDemand, decoder.put()),
              S_OK);
    GUID container{};
    decoder->GetContainerFormat(&container);
    EXPECT_TRUE(IsEqualGUID(container, guid_container_format_elg));
}

TEST(WicDecoder, RefusesWhatLibelgRefuses) {
    // Bytes 0-2 match the pattern, but the header is none that libelg reads.
    const Bytes refused[] = {
        {'E', 'L', 'G', 7, 1, 0, 1, 0},                 // unsupported type/depth
        concat({{'E', 'L', 'G', 1, 16}, Bytes(8, 1)}),  // unsupported depth
        {'E', 'L', 'G', 32, 1},                         // truncated header
        short_header(32, 0, 5),  // no pixels: an ELG file, but nothing to show
    };
    int n = 0;
    for (const Bytes& file : refused) {
        SCOPED_TRACE(n);
        const std::wstring path = temp_file("refused" + std::to_string(n++) + ".elg", file);
        Com<IWICBitmapDecoder> decoder;
        // Any code but S_OK will do, as which error WIC passes on is not the point here.
        EXPECT_NE(
            factory()->CreateDecoderFromFilename(path.c_str(), nullptr, GENERIC_READ,
                                                 WICDecodeMetadataCacheOnDemand, decoder.put()),
            S_OK);
    }
}

TEST(WicDecoder, ComponentInformation) {
    Com<IWICComponentInfo> info;
    ASSERT_EQ(factory()->CreateComponentInfo(clsid_elg_decoder, info.put()), S_OK);
    Com<IWICBitmapDecoderInfo> decoder;
    // CreateComponentInfo returns the general interface; extensions, MIME types and container
    // format belong to the decoder's own one.
    ASSERT_EQ(info->QueryInterface(IID_IWICBitmapDecoderInfo, decoder.put_void()), S_OK);
    wchar_t text[64] = {};
    UINT size = 0;
    // The 64 counts characters, not bytes.
    EXPECT_EQ(decoder->GetFileExtensions(64, text, &size), S_OK);
    EXPECT_STREQ(text, L".elg");
    EXPECT_EQ(decoder->GetMimeTypes(64, text, &size), S_OK);
    EXPECT_STREQ(text, L"image/x-elg");
    GUID container{};
    EXPECT_EQ(decoder->GetContainerFormat(&container), S_OK);
    EXPECT_TRUE(IsEqualGUID(container, guid_container_format_elg));
}

// The thumbnail handler as Explorer finds it: the class under .elg's ShellEx key for
// IThumbnailProvider.
CLSID registered_thumbnail_handler() {
    wchar_t text[64] = {};
    // In bytes, as RegGetValueW expects, unlike the character counts that WIC takes.
    DWORD size = sizeof text;
    const LSTATUS found =
        RegGetValueW(HKEY_CLASSES_ROOT, L".elg\\ShellEx\\{e357fccd-a995-4576-b01f-234630154e96}",
                     nullptr, RRF_RT_REG_SZ, nullptr, text, &size);
    CLSID clsid{};
    // If the registry read fails, the text is not parsed and the zero CLSID is returned with the
    // failure recorded; creating the handler then fails in thumbnail_of as well.
    if (found != ERROR_SUCCESS || FAILED(CLSIDFromString(text, &clsid))) ADD_FAILURE();
    return clsid;
}

struct Thumbnail {
    // These defaults remain when thumbnail_of returns early, so a caller's size checks fail
    // instead of reading missing pixels.
    LONG width = 0, height = 0;
    WTS_ALPHATYPE alpha = WTSAT_UNKNOWN;
    Bytes bgra;
};

Thumbnail thumbnail_of(const Bytes& file, UINT most) {
    Thumbnail t;
    Com<IInitializeWithStream> init;
    EXPECT_EQ(CoCreateInstance(registered_thumbnail_handler(), nullptr, CLSCTX_INPROC_SERVER,
                               IID_IInitializeWithStream, init.put_void()),
              S_OK);
    if (!init.p) return t;
    Com<IStream> stream;
    // The stream has its own copy of the bytes, and the Com holder releases this function's
    // reference at the end.
    stream.p = SHCreateMemStream(file.data(), UINT(file.size()));
    EXPECT_EQ(init->Initialize(stream.p, STGM_READ), S_OK);
    Com<IThumbnailProvider> provider;
    EXPECT_EQ(init->QueryInterface(__uuidof(IThumbnailProvider), provider.put_void()), S_OK);
    HBITMAP bitmap = nullptr;
    EXPECT_EQ(provider->GetThumbnail(most, &bitmap, &t.alpha), S_OK);
    DIBSECTION dib{};
    // GetObjectW fills a whole DIBSECTION only for a DIB section; for another kind of bitmap it
    // returns a smaller size, and there would be no pixel pointer to read.
    if (!bitmap || GetObjectW(bitmap, sizeof dib, &dib) != sizeof dib) {
        ADD_FAILURE() << "no DIB section";
        return t;
    }
    EXPECT_EQ(dib.dsBm.bmBitsPixel, 32);
    t.width = dib.dsBm.bmWidth;
    t.height = dib.dsBm.bmHeight;
    const auto* bits = static_cast<const std::uint8_t*>(dib.dsBm.bmBits);
    // Rows of 32-bit pixels need no padding, so the image is one block of width * height * 4
    // bytes. It must be copied before DeleteObject, which frees it.
    t.bgra.assign(bits, bits + std::size_t(t.width) * t.height * 4);  // made top-down
    DeleteObject(bitmap);
    return t;
}

Bytes encoded(const Bytes& bgra, std::uint32_t width, std::uint32_t height) {
    elg_encode_options options{};
    options.layout = ELG_BGRA;
    // The library asks its caller for both buffers. The output starts at the upper bound and is
    // cut to the size actually written.
    Bytes work(elg_encode_work_size(width, height, &options));
    Bytes out(elg_encode_bound(width, height, &options));
    std::size_t size = 0;
    if (elg_encode(bgra.data(), bgra.size(), width, height, std::size_t(width) * 4, &options,
                   work.data(), work.size(), out.data(), out.size(), &size) != ELG_OK)
        std::abort();
    out.resize(size);
    return out;
}

TEST(Thumbnails, FitTheSizeAskedAndKeepTheAspect) {
    // An opaque 1000 x 400 image of two flat halves: 256 x 102, opaque, each half its colour.
    const std::uint32_t width = 1000, height = 400;
    Bytes bgra;
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x)
            bgra.insert(bgra.end(), {std::uint8_t(x < 500 ? 200 : 10), 90, 30, 0xFF});
    const Thumbnail wide = thumbnail_of(encoded(bgra, width, height), 256);
    EXPECT_EQ(wide.width, 256);
    // 400 * 256 / 1000 = 102.4, which becomes 102.
    EXPECT_EQ(wide.height, 102);
    EXPECT_EQ(wide.alpha, WTSAT_ARGB);
    ASSERT_EQ(wide.bgra.size(), 256u * 102 * 4);
    for (std::size_t i = 0; i < wide.bgra.size(); i += 4) {
        const std::size_t x = i / 4 % 256;
        ASSERT_EQ(wide.bgra[i + 3], 0xFF) << i;
        // The edge at source column 500 lands at 500 * 256 / 1000 = 128, so the columns on either
        // side of it may mix the two colours.
        if (x != 127 && x != 128) {
            ASSERT_EQ(wide.bgra[i], x < 128 ? 200 : 10) << i;
        }
    }
    // Taller than wide: the height is the size asked.
    const Sample tall = samples()[1];  // 40 x 90
    const Thumbnail t = thumbnail_of(tall.file, 32);
    // 40 * 32 / 90 = 14.2, which becomes 14.
    EXPECT_EQ(t.width, 14);
    EXPECT_EQ(t.height, 32);
}

TEST(Thumbnails, AreNeverLargerThanTheImage) {
    for (const Sample& s : samples()) {
        // The 300-pixel-wide sample would be shrunk. Testing the width is enough, because no
        // sample is taller than 90.
        if (s.width > 256) continue;
        const Thumbnail t = thumbnail_of(s.file, 256);
        EXPECT_EQ(t.width, LONG(s.width));
        EXPECT_EQ(t.height, LONG(s.height));
        EXPECT_TRUE(t.bgra == s.expected);  // the pixels themselves, alpha and all
    }
}

TEST(Thumbnails, TransparentPixelsLendNoColour) {
    // Half red and opaque, half transparent green: shrunk, only red shows, half covered.
    const Bytes bgra = {0, 0, 255, 255, 0, 255, 0, 0, 0, 0, 255, 255, 0, 255, 0, 0};
    const Thumbnail t = thumbnail_of(encoded(bgra, 2, 2), 1);
    ASSERT_EQ(t.width, 1);
    // Two of the four pixels are opaque, so alpha is 2 * 255 / 4 = 127.5, rounded to 128. Red
    // stays at 255 because colours are weighted by alpha; a plain average would halve it and let
    // green in. It also shows that the result is not premultiplied.
    EXPECT_EQ(t.bgra, (Bytes{0, 0, 255, 128}));
}

}  // namespace
