#pragma once

#include <string>

// encode --like DIR: the ELG file that an input at `mirrored` (its path below its folder
// argument, as --output-dir mirrors it) was made from: the file at the same path below
// `folder`, with the same stem and the extension .elg in any case. "" when there is none.
std::string find_original(const std::string& folder, const std::string& mirrored);
