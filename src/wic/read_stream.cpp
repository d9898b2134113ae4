/*
 * Reads a whole COM stream into memory from its start, wherever it stood, and translates picture
 * results into the codes WIC callers expect.
 */
#include "wic/read_stream.hpp"

#include <wincodec.h>

#include <algorithm>
#include <new>

HRESULT read_whole_stream(IStream* stream, std::vector<std::uint8_t>& bytes) {
    bytes.clear();
    HRESULT hr = stream->Seek({}, STREAM_SEEK_SET, nullptr);
    if (FAILED(hr)) return hr;
    constexpr ULONG piece = 1 << 20;
    try {
        for (;;) {
            if (bytes.size() >= largest_elg_file) return WINCODEC_ERR_IMAGESIZEOUTOFRANGE;
            const std::size_t at = bytes.size();
            bytes.resize(at + piece);
            ULONG got = 0;
            hr = stream->Read(bytes.data() + at, piece, &got);
            bytes.resize(at + std::min<ULONG>(got, piece));
            if (FAILED(hr)) return hr;
            // Only a read of nothing ends the loop, as a stream may give less than asked: 1.5 MiB
            // may come as 1 MiB, 0.5 MiB and then 0.
            if (got == 0) return S_OK;
        }
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT picture_result(PictureStatus status) {
    switch (status) {
        case PictureStatus::ok: return S_OK;
        case PictureStatus::not_elg: return WINCODEC_ERR_BADHEADER;
        case PictureStatus::no_pixels: return WINCODEC_ERR_BADIMAGE;
        case PictureStatus::too_large: return WINCODEC_ERR_IMAGESIZEOUTOFRANGE;
        case PictureStatus::no_memory: return E_OUTOFMEMORY;
    }
    // Reached only by a value outside the enumeration.
    return E_FAIL;
}
