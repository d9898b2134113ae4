#pragma once

#include <string>

// encode --like DIR: the ELG file that an input at `mirrored` (its path below its folder
// argument, as --output-dir mirrors it) was made from: the file at the same path below
// `folder`, with the same stem and the extension .elg in any case. "" when there is none.
std::string find_original(const std::string& folder, const std::string& mirrored);

// An existing file or folder whose path differs from `path` (which does not exist) in the
// letter case of some of its parts only, as a tree made on Windows may spell a name:
// "game/units/jump-0.elg" for "game/Units/Jump-0.elg". "" when there is none (or when `path`
// exists).
std::string find_case_variant(const std::string& path);

// What follows "no original NAME below DIR" for an input without one: for a file named alone
// (`alone`: its name is all that is looked for), the --input-root that finds its original at its
// path below a folder above it ("; --input-root edited finds game/units/Bomb.elg"), or, when
// none does, that --input-root places it in the tree; and that --like-missing=plain encodes it
// as it is.
std::string missing_original_hint(const std::string& folder, const std::string& input, bool alone);
