#pragma once

#include <string>
#include <vector>

// The images of two trees that compare pairs: those at one path below each folder, the
// extension (.elg, .png or .bmp, in any case) aside, so that an ELG file meets its PNG or BMP
// file in any mix.
struct TreePair {
    std::string name;            // the path below the folders without its extension: "units/a"
    std::vector<std::string> a;  // the files of that name below each folder, as paths below it:
    std::vector<std::string> b;  // none (missing), one, or several (which to compare is unclear)
};

// The pairs of the files below two folders (`a` and `b`, paths below each, as the walk found
// them), in the order of their names.
std::vector<TreePair> pair_trees(const std::vector<std::string>& a,
                                 const std::vector<std::string>& b);

// The path below `root` of `path`, a path the walk found below it.
std::string path_below(const std::string& root, const std::string& path);
