#include "wic/elg_picture.hpp"

#include <wincodec.h>

#include <algorithm>
#include <new>

#include "elg/elg.h"

HRESULT read_whole_stream(IStream* stream, std::vector<std::uint8_t>& bytes) {
    bytes.clear();
    constexpr ULONG piece = 1 << 20;
    try {
        for (;;) {
            if (bytes.size() >= largest_elg_file) return WINCODEC_ERR_IMAGESIZEOUTOFRANGE;
            const std::size_t at = bytes.size();
            bytes.resize(at + piece);
            ULONG got = 0;
            const HRESULT hr = stream->Read(bytes.data() + at, piece, &got);
            bytes.resize(at + std::min<ULONG>(got, piece));
            if (FAILED(hr)) return hr;
            if (got == 0) return S_OK;
        }
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT read_elg_size(const std::vector<std::uint8_t>& file, ElgPicture& picture) {
    if (!elg_plausible(file.data(), file.size())) return WINCODEC_ERR_BADHEADER;
    elg_info info{};
    if (elg_read_info(file.data(), file.size(), &info) != ELG_OK) return WINCODEC_ERR_BADHEADER;
    if (info.width == 0 || info.height == 0) return WINCODEC_ERR_BADIMAGE;
    if (std::uint64_t{info.width} * info.height > most_elg_pixels)
        return WINCODEC_ERR_IMAGESIZEOUTOFRANGE;
    picture.width = info.width;
    picture.height = info.height;
    picture.depth = info.depth;
    return S_OK;
}

HRESULT decode_elg_picture(const std::vector<std::uint8_t>& file, ElgPicture& picture) {
    const HRESULT hr = read_elg_size(file, picture);
    if (FAILED(hr)) return hr;
    elg_info info{};
    elg_read_info(file.data(), file.size(), &info);
    const std::size_t stride = std::size_t{picture.width} * 4;
    const elg_decode_options options{ELG_BGRA, 0, 0};
    std::vector<std::uint8_t> work;
    try {
        picture.bgra.assign(stride * picture.height, 0);
        work.resize(elg_work_size(&info, &options, stride));
    } catch (const std::bad_alloc&) {
        picture.bgra = {};
        return E_OUTOFMEMORY;
    }
    if (elg_decode(file.data(), file.size(), &options, picture.bgra.data(), picture.bgra.size(),
                   stride, work.data(), work.size(), nullptr) != ELG_OK) {
        picture.bgra = {};
        return WINCODEC_ERR_BADIMAGE;
    }
    if (picture.depth == 24) {  // colour only, as elgtool's PNG and BMP of it
        for (std::size_t i = 3; i < picture.bgra.size(); i += 4)
            picture.bgra[i] = 0xFF;
    }
    return S_OK;
}
