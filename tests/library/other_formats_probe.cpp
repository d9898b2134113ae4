// other_formats_probe FILE...: for each file, one line of what the library's rule and the WIC
// codec's plain C++ part make of it, tab-separated: the kind (elg_file_kind, "-" for none),
// whether the codec's QueryCapability takes its first 32 bytes (elg_plausible), what
// read_elg_size says of the whole file, and the refusal (elg_refusal_text). For
// other_formats.py, which sweeps files of other formats through every front end.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "elg/elg.h"
#include "wic/elg_picture.hpp"

namespace {

constexpr std::size_t capability_bytes = 32;  // what the codec's QueryCapability reads

const char* status_name(PictureStatus status) {
    switch (status) {
        case PictureStatus::ok: return "ok";
        case PictureStatus::not_elg: return "not_elg";
        case PictureStatus::no_pixels: return "no_pixels";
        case PictureStatus::too_large: return "too_large";
        case PictureStatus::no_memory: return "no_memory";
    }
    return "unknown";
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "cannot read %s\n", argv[i]);
            return 2;
        }
        const std::vector<std::uint8_t> file{std::istreambuf_iterator<char>(in), {}};
        const std::vector<std::uint8_t> head(
            file.begin(), file.begin() + long(std::min(file.size(), capability_bytes)));
        const char* kind = elg_file_kind(file.data(), file.size());
        char refusal[128];
        elg_refusal_text(file.data(), file.size(), refusal, sizeof refusal);
        ElgPicture picture;
        std::printf("%s\t%d\t%s\t%s\n", kind == nullptr ? "-" : kind,
                    elg_plausible(head.data(), head.size()),
                    status_name(read_elg_size(file, picture)), refusal);
    }
    return 0;
}
