#pragma once

#include <objidl.h>
#include <windows.h>

#include <cstdint>
#include <vector>

#include "wic/elg_picture.hpp"

// Reads `stream` from its start to its end (at most largest_elg_file bytes) into `bytes`.
HRESULT read_whole_stream(IStream* stream, std::vector<std::uint8_t>& bytes);

// WIC's error for each way a picture is refused: WINCODEC_ERR_BADHEADER (not an ELG file),
// WINCODEC_ERR_BADIMAGE (no pixels), WINCODEC_ERR_IMAGESIZEOUTOFRANGE, E_OUTOFMEMORY.
HRESULT picture_result(PictureStatus status);
