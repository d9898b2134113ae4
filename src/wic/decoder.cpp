// IWICBitmapDecoder for ELG files, and its one frame.
#include <wincodec.h>
#include <windows.h>

#include <memory>
#include <mutex>
#include <new>

#include "elg/elg.h"
#include "wic/elg_picture.hpp"
#include "wic/guids.hpp"
#include "wic/module.hpp"
#include "wic/read_stream.hpp"

namespace {

// Windows' own default where a file says nothing of its resolution, as an ELG header does.
constexpr double default_dpi = 96.0;

// Gives out one interface of an object, with the reference that the caller must later release. The
// object is cast to that interface beforehand, so the pointer stored is the one the interface's
// clients expect.
template <class Interface>
HRESULT hand_out(Interface* object, void** out) {
    *out = object;
    object->AddRef();
    return S_OK;
}

// Holds a share of the picture, not of the decoder, so it stays usable after the decoder is
// released. The picture is const and does not change once a frame has it, so the methods read it
// without a lock.
struct Frame final : IWICBitmapFrameDecode {
    std::shared_ptr<const ElgPicture> picture;
    ComCount<Frame> count;
    explicit Frame(std::shared_ptr<const ElgPicture> p) : picture(std::move(p)) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IWICBitmapSource || iid == IID_IWICBitmapFrameDecode)
            return hand_out(static_cast<IWICBitmapFrameDecode*>(this), out);
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return count.add_ref(); }
    ULONG STDMETHODCALLTYPE Release() override { return count.release(this); }

    HRESULT STDMETHODCALLTYPE GetSize(UINT* width, UINT* height) override {
        if (!width || !height) return E_INVALIDARG;
        *width = picture->width;
        *height = picture->height;
        return S_OK;
    }
    // 32-bit files carry straight alpha; 24-bit ones none, their fourth byte 0xFF.
    HRESULT STDMETHODCALLTYPE GetPixelFormat(WICPixelFormatGUID* format) override {
        if (!format) return E_INVALIDARG;
        *format = picture->depth == 32 ? GUID_WICPixelFormat32bppBGRA : GUID_WICPixelFormat32bppBGR;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetResolution(double* x, double* y) override {
        if (!x || !y) return E_INVALIDARG;
        *x = *y = default_dpi;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE CopyPalette(IWICPalette*) override {
        return WINCODEC_ERR_PALETTEUNAVAILABLE;
    }
    HRESULT STDMETHODCALLTYPE CopyPixels(const WICRect* rect, UINT stride, UINT size,
                                         BYTE* buffer) override {
        const std::int64_t width = picture->width, height = picture->height;
        const WICRect all{0, 0, INT(width), INT(height)};
        // A null rectangle asks for the whole picture.
        const WICRect r = rect ? *rect : all;
        // The sums are taken in 64 bits: X = 2147483647 with Width = 1 gives 2147483648, which is
        // refused, where an INT would overflow.
        if (r.X < 0 || r.Y < 0 || r.Width < 0 || r.Height < 0 ||
            r.X + std::int64_t{r.Width} > width || r.Y + std::int64_t{r.Height} > height)
            return E_INVALIDARG;
        // An empty rectangle succeeds before the stride and the buffer are looked at, and Height -
        // 1 below cannot become negative.
        if (r.Width == 0 || r.Height == 0) return S_OK;
        const std::uint64_t row = std::uint64_t(r.Width) * 4;
        if (stride < row) return E_INVALIDARG;
        if (!buffer) return E_INVALIDARG;
        // The last row needs only its pixels, not a full stride: 3 pixels by 3 rows at a stride of
        // 16 need 16 * 2 + 12 = 44 bytes, not 48. The product is taken in 64 bits, so it cannot
        // wrap.
        if (std::uint64_t{stride} * (r.Height - 1) + row > size)
            return WINCODEC_ERR_INSUFFICIENTBUFFER;
        for (INT y = 0; y < r.Height; ++y) {
            // The source rows are packed, so the offset counts pixels of the full width: in a
            // picture 10 wide, X = 2 and Y = 3 start at (3 * 10 + 2) * 4 = 128. The caller's rows
            // lie stride bytes apart, and padding between them is left untouched.
            const std::uint8_t* from =
                picture->bgra.data() + ((std::size_t(r.Y) + y) * width + r.X) * 4;
            std::copy(from, from + row, buffer + std::size_t(stride) * y);
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetMetadataQueryReader(IWICMetadataQueryReader** reader) override {
        if (reader) *reader = nullptr;
        return WINCODEC_ERR_UNSUPPORTEDOPERATION;
    }
    HRESULT STDMETHODCALLTYPE GetColorContexts(UINT, IWICColorContext**, UINT* actual) override {
        if (!actual) return E_INVALIDARG;
        *actual = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetThumbnail(IWICBitmapSource** thumbnail) override {
        if (thumbnail) *thumbnail = nullptr;
        return WINCODEC_ERR_CODECNOTHUMBNAIL;
    }
};

// Moves through three states: empty, then holding the file's bytes after Initialize, then holding
// the picture after the first successful GetFrame. The lock guards initialised, file and picture,
// since calls may come from several threads.
struct Decoder final : IWICBitmapDecoder {
    std::mutex lock;
    bool initialised = false;
    std::vector<std::uint8_t> file;
    std::shared_ptr<const ElgPicture> picture;  // decoded at the first GetFrame
    ComCount<Decoder> count;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IWICBitmapDecoder)
            return hand_out(static_cast<IWICBitmapDecoder*>(this), out);
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return count.add_ref(); }
    ULONG STDMETHODCALLTYPE Release() override { return count.release(this); }

    // The header as libelg reads it, through the one rule of elg_plausible; the stream is left
    // where it was.
    HRESULT STDMETHODCALLTYPE QueryCapability(IStream* stream, DWORD* capability) override {
        if (!stream || !capability) return E_INVALIDARG;
        *capability = 0;
        ULARGE_INTEGER was{};
        HRESULT hr = stream->Seek({}, STREAM_SEEK_CUR, &was);
        if (FAILED(hr)) return hr;
        hr = stream->Seek({}, STREAM_SEEK_SET, nullptr);
        std::uint8_t head[32];  // more than elg_plausible needs
        ULONG got = 0;
        if (SUCCEEDED(hr)) hr = stream->Read(head, sizeof head, &got);
        // The position is restored even when the seek or the read failed, so both results are
        // kept, and the earlier failure is the one reported.
        LARGE_INTEGER back{};
        back.QuadPart = LONGLONG(was.QuadPart);
        const HRESULT restored = stream->Seek(back, STREAM_SEEK_SET, nullptr);
        if (FAILED(hr)) return hr;
        if (FAILED(restored)) return restored;
        // A stream that is not ELG is no error: the call succeeds with a capability of 0. Only the
        // first got bytes count, as a short file does not fill the buffer.
        if (elg_plausible(head, got)) *capability = WICBitmapDecoderCapabilityCanDecodeAllImages;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Initialize(IStream* stream, WICDecodeOptions) override {
        if (!stream) return E_INVALIDARG;
        std::lock_guard<std::mutex> hold(lock);
        if (initialised) return WINCODEC_ERR_WRONGSTATE;
        HRESULT hr = read_whole_stream(stream, file);
        ElgPicture size;
        // Only the header is checked here, so a file of the wrong kind or size fails at once,
        // while the costly decoding waits for GetFrame. The size itself is not kept.
        if (SUCCEEDED(hr)) hr = picture_result(read_elg_size(file, size));
        if (FAILED(hr)) {
            // initialised stays false, so a caller may try Initialize again with another stream.
            file = {};
            return hr;
        }
        initialised = true;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetContainerFormat(GUID* format) override {
        if (!format) return E_INVALIDARG;
        *format = guid_container_format_elg;
        return S_OK;
    }
    // Looks up this codec's own entry through a WIC factory, so it needs COM initialised on the
    // calling thread and the decoder registered; otherwise the failure is passed on.
    HRESULT STDMETHODCALLTYPE GetDecoderInfo(IWICBitmapDecoderInfo** info) override {
        if (!info) return E_INVALIDARG;
        *info = nullptr;
        IWICImagingFactory* factory = nullptr;
        HRESULT hr = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                      IID_IWICImagingFactory, reinterpret_cast<void**>(&factory));
        if (FAILED(hr)) return hr;
        IWICComponentInfo* component = nullptr;
        hr = factory->CreateComponentInfo(clsid_elg_decoder, &component);
        // Released before the result is judged, so the failure path drops it too.
        factory->Release();
        if (FAILED(hr)) return hr;
        hr = component->QueryInterface(IID_IWICBitmapDecoderInfo, reinterpret_cast<void**>(info));
        component->Release();
        return hr;
    }
    HRESULT STDMETHODCALLTYPE CopyPalette(IWICPalette*) override {
        return WINCODEC_ERR_PALETTEUNAVAILABLE;
    }
    HRESULT STDMETHODCALLTYPE GetMetadataQueryReader(IWICMetadataQueryReader** reader) override {
        if (reader) *reader = nullptr;
        return WINCODEC_ERR_UNSUPPORTEDOPERATION;
    }
    HRESULT STDMETHODCALLTYPE GetPreview(IWICBitmapSource** preview) override {
        if (preview) *preview = nullptr;
        return WINCODEC_ERR_UNSUPPORTEDOPERATION;
    }
    HRESULT STDMETHODCALLTYPE GetColorContexts(UINT, IWICColorContext**, UINT* actual) override {
        if (!actual) return E_INVALIDARG;
        *actual = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetThumbnail(IWICBitmapSource** thumbnail) override {
        if (thumbnail) *thumbnail = nullptr;
        return WINCODEC_ERR_CODECNOTHUMBNAIL;
    }
    HRESULT STDMETHODCALLTYPE GetFrameCount(UINT* frames) override {
        if (!frames) return E_INVALIDARG;
        std::lock_guard<std::mutex> hold(lock);
        if (!initialised) return WINCODEC_ERR_NOTINITIALIZED;
        *frames = 1;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetFrame(UINT index, IWICBitmapFrameDecode** frame) override {
        if (!frame) return E_INVALIDARG;
        *frame = nullptr;
        std::lock_guard<std::mutex> hold(lock);
        if (!initialised) return WINCODEC_ERR_NOTINITIALIZED;
        if (index != 0) return WINCODEC_ERR_FRAMEMISSING;
        if (!picture) {
            // Decoded into a local first: a failure leaves picture null and file in place, so a
            // later call starts the decoding over. Success publishes it as const, and later frames
            // share it without decoding again.
            std::shared_ptr<ElgPicture> decoded;
            try {
                decoded = std::make_shared<ElgPicture>();
            } catch (const std::bad_alloc&) {
                return E_OUTOFMEMORY;
            }
            const HRESULT hr = picture_result(decode_elg_picture(file, *decoded));
            if (FAILED(hr)) return hr;
            picture = std::move(decoded);
            file = {};
        }
        // A new Frame already counts one reference, which passes to the caller, so no AddRef is
        // made.
        Frame* made = new (std::nothrow) Frame(picture);
        if (!made) return E_OUTOFMEMORY;
        *frame = made;
        return S_OK;
    }
};

}  // namespace

IUnknown* new_elg_decoder() {
    return new (std::nothrow) Decoder();
}
