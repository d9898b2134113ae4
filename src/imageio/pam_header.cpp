/*
 * Builds the text header of a PAM image, whose depth and tuple type both follow `alpha`.
 */
#include "imageio/pam_header.hpp"

std::string pam_header(std::uint32_t width, std::uint32_t height, bool alpha) {
    return "P7\nWIDTH " + std::to_string(width) + "\nHEIGHT " + std::to_string(height) +
           (alpha ? "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n"
                  : "\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\n");
}
