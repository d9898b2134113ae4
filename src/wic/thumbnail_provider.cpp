// Explorer's thumbnails of ELG files: IThumbnailProvider, initialised with a stream.
#include <propsys.h>
#include <thumbcache.h>
#include <windows.h>

#include <cstring>
#include <mutex>
#include <new>

#include "wic/elg_picture.hpp"
#include "wic/module.hpp"
#include "wic/read_stream.hpp"
#include "wic/thumbnail_size.hpp"

namespace {

// Holds one stream and turns it into a bitmap on request. Initialize has to come first: it takes a
// reference on the stream, which the destructor gives back, and GetThumbnail fails with
// E_UNEXPECTED until then. GetThumbnail reads the whole stream, decodes it, shrinks the pixels and
// copies them into a new DIB section, keeping nothing between calls. Both methods take the lock,
// GetThumbnail for its whole length, so two calls never read the stream at once.
struct ThumbnailProvider final : IThumbnailProvider, IInitializeWithStream {
    std::mutex lock;
    IStream* stream = nullptr;
    ComCount<ThumbnailProvider> count;
    ~ThumbnailProvider() {
        if (stream) stream->Release();
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        // Both bases derive from IUnknown, so a plain cast would be ambiguous; IUnknown is
        // answered through IThumbnailProvider each time, since COM compares that pointer to tell
        // objects apart.
        if (iid == IID_IUnknown || iid == __uuidof(IThumbnailProvider)) {
            *out = static_cast<IThumbnailProvider*>(this);
        } else if (iid == IID_IInitializeWithStream) {
            *out = static_cast<IInitializeWithStream*>(this);
        } else {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return count.add_ref(); }
    ULONG STDMETHODCALLTYPE Release() override { return count.release(this); }

    HRESULT STDMETHODCALLTYPE Initialize(IStream* s, DWORD) override {
        if (!s) return E_INVALIDARG;
        std::lock_guard<std::mutex> hold(lock);
        // A second stream is refused and the first one stays.
        if (stream) return HRESULT_FROM_WIN32(ERROR_ALREADY_INITIALIZED);
        stream = s;
        stream->AddRef();
        return S_OK;
    }

    // A 32-bit top-down DIB section of straight BGRA, the image shrunk to fit `most` x `most`.
    HRESULT STDMETHODCALLTYPE GetThumbnail(UINT most, HBITMAP* bitmap,
                                           WTS_ALPHATYPE* alpha) override {
        if (!bitmap || !alpha) return E_INVALIDARG;
        *bitmap = nullptr;
        *alpha = WTSAT_UNKNOWN;
        std::lock_guard<std::mutex> hold(lock);
        if (!stream) return E_UNEXPECTED;
        std::vector<std::uint8_t> file;
        ElgPicture picture;
        HRESULT hr = read_whole_stream(stream, file);
        if (SUCCEEDED(hr)) hr = picture_result(decode_elg_picture(file, picture));
        if (FAILED(hr)) return hr;
        file = {};
        const ThumbnailSize size = thumbnail_size(picture.width, picture.height, most);
        // A zero width means that `most` was 0 or the picture has no side to scale.
        if (size.width == 0) return E_INVALIDARG;
        std::vector<std::uint8_t> pixels;
        // A C++ exception must not cross the COM boundary, so a failed allocation becomes an
        // HRESULT.
        try {
            pixels = shrink_bgra(picture.bgra, picture.width, picture.height, size);
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = LONG(size.width);
        info.bmiHeader.biHeight = -LONG(size.height);  // top-down
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        void* bits = nullptr;
        HBITMAP made = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        if (!made || !bits) return E_OUTOFMEMORY;
        // Rows of 32-bit pixels are already multiples of four bytes, so the DIB adds no padding
        // and one copy fills it.
        std::memcpy(bits, pixels.data(), pixels.size());
        *bitmap = made;
        *alpha = WTSAT_ARGB;  // a 24-bit image's alpha is 0xFF throughout
        return S_OK;
    }
};

}  // namespace

// Gives null when the allocation fails.
IUnknown* new_elg_thumbnail_provider() {
    return static_cast<IThumbnailProvider*>(new (std::nothrow) ThumbnailProvider());
}
