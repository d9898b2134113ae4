#include "wic/elg_picture.hpp"

#include <new>

#include "elg/elg.h"

namespace {

// The picture's size and depth from the header, read once into `info`.
PictureStatus read_header(std::span<const std::uint8_t> file, ElgPicture& picture, elg_info& info) {
    picture = {};
    if (!elg_plausible(file.data(), file.size()) ||
        elg_read_info(file.data(), file.size(), &info) != ELG_OK)
        return PictureStatus::not_elg;
    if (info.width == 0 || info.height == 0) return PictureStatus::no_pixels;
    if (std::uint64_t{info.width} * info.height > most_elg_pixels) return PictureStatus::too_large;
    picture.width = info.width;
    picture.height = info.height;
    picture.depth = info.depth;
    return PictureStatus::ok;
}

}  // namespace

PictureStatus read_elg_size(std::span<const std::uint8_t> file, ElgPicture& picture) {
    elg_info info{};
    return read_header(file, picture, info);
}

PictureStatus decode_elg_picture(std::span<const std::uint8_t> file, ElgPicture& picture) {
    elg_info info{};
    const PictureStatus status = read_header(file, picture, info);
    if (status != PictureStatus::ok) return status;
    const std::size_t stride = std::size_t{picture.width} * 4;
    const elg_decode_options options{ELG_BGRA, 0, 0};
    std::vector<std::uint8_t> work;
    try {
        picture.bgra.assign(stride * picture.height, 0);
        work.resize(elg_work_size(&info, &options, stride));
    } catch (const std::bad_alloc&) {
        picture = {};
        return PictureStatus::no_memory;
    }
    // Damaged and short streams give ELG_OK too, with what their codes reach. A 24-bit image is
    // colour only, as elgtool's PNG of it: opaque.
    if (elg_decode_with_flags(file.data(), file.size(), &options, ELG_DECODE_OPAQUE,
                              picture.bgra.data(), picture.bgra.size(), stride, work.data(),
                              work.size(), nullptr) != ELG_OK) {
        picture = {};
        return PictureStatus::not_elg;
    }
    return PictureStatus::ok;
}
