/*
 * Searches the file system for the ELG file that belongs to an encode input, and words the advice
 * when there is none. find_original tries exact names before it scans a folder, find_case_variant
 * respells a missing path one part at a time, and missing_original_hint repeats find_original for
 * each folder above the input until one fits. Nothing is cached between calls, so each answer
 * reflects the disk at that moment.
 */
#include "elgtool/commands/find_original.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include "cli/path_stem.hpp"
#include "elgtool/command_line/path_separator.hpp"

namespace {

// stat follows symbolic links, so a link to a regular file counts, while a folder named "x.elg" or
// a path that cannot be examined does not.
bool is_file(const std::string& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

bool is_elg_extension(const std::string& tail) {
    if (tail.size() != 4 || tail[0] != '.') return false;
    const char* elg = "elg";
    // Setting bit 0x20 turns 'E' (0x45) into 'e' (0x65), and no other byte becomes that letter;
    // the same holds for 'l' and 'g'.
    for (int i = 0; i < 3; ++i)
        if ((tail[i + 1] | 0x20) != elg[i]) return false;
    return true;
}

// Folds A to Z only: bytes outside ASCII must be equal. Identical names match too.
bool same_but_case(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

bool exists(const std::string& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0;
}

// The name in `folder` that differs from `name` in letter case only; "" when none.
std::string other_case(const std::string& folder, const std::string& name) {
    // An empty folder means the current one, which opendir needs spelled as ".".
    DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
    if (dir == nullptr) return "";
    std::string found;
    while (const dirent* entry = readdir(dir)) {
        // When several names match, the first in directory order wins.
        if (same_but_case(entry->d_name, name)) {
            found = entry->d_name;
            break;
        }
    }
    closedir(dir);
    return found;
}

}  // namespace

std::string find_case_variant(const std::string& path) {
    if (path.empty() || exists(path)) return "";
    std::string found;  // the path so far, as the file system spells it
    std::size_t at = 0;
    // Leading separators are copied first so that an absolute path is searched from the root.
    while (at < path.size() && is_path_separator(path[at]))
        found += path[at++];
    bool differs = false;
    while (at < path.size()) {
        std::size_t end = at;
        while (end < path.size() && !is_path_separator(path[end]))
            ++end;
        const std::string part = path.substr(at, end - at);
        std::string separators;
        for (at = end; at < path.size() && is_path_separator(path[at]); ++at)
            separators += path[at];
        // An exact spelling is preferred to any variant, and "." and ".." are never looked up in a
        // listing.
        if (part == "." || part == ".." || exists(found + part)) {
            found += part + separators;
            continue;
        }
        const std::string other = other_case(found, part);
        // The search does not go back to try another spelling of an earlier part.
        if (other.empty()) return "";
        found += other + separators;
        differs = true;
    }
    // Stays false when every part was found as written although the whole path was not, as for
    // "x.elg/" where x.elg is a regular file.
    return differs ? found : "";
}

std::string find_original(const std::string& folder, const std::string& mirrored) {
    if (mirrored.empty()) return "";
    const std::string stem = join_path(folder, path_stem(mirrored));
    // The usual spellings first; the folder is listed only when neither is there.
    for (const char* ext : {".elg", ".ELG"})
        if (is_file(stem + ext)) return stem + ext;
    const std::size_t separator = stem.find_last_of(path_separators);
    // Keeps its trailing separator, so a name from the listing can be appended directly.
    const std::string parent = stem.substr(0, separator + 1);
    const std::string name = stem.substr(separator + 1);
    DIR* dir = opendir(parent.c_str());
    if (dir == nullptr) return "";
    std::string found;
    while (const dirent* entry = readdir(dir)) {
        const std::string candidate = entry->d_name;
        // Only the extension may vary in case: for the stem "Bomb", "Bomb.Elg" fits and "bomb.elg"
        // does not. The file check comes last, as it costs a system call.
        if (candidate.size() == name.size() + 4 && candidate.compare(0, name.size(), name) == 0 &&
            is_elg_extension(candidate.substr(name.size())) && is_file(parent + candidate)) {
            found = parent + candidate;
            break;
        }
    }
    closedir(dir);
    return found;
}

std::string missing_original_hint(const std::string& folder, const std::string& input, bool alone) {
    const std::string plain = "--like-missing=plain encodes it as it is";
    std::size_t end = input.find_last_of(path_separators);
    if (!alone || end == std::string::npos) return " (" + plain + ")";
    // The folders above the input's own, nearest first, each with the input's path below it.
    std::string below = input.substr(end + 1);
    // For "edited/game/units/Bomb.png" the rounds try "units/Bomb.png" with root "edited/game",
    // then "game/units/Bomb.png" with root "edited", then the whole path with root ".".
    while (end != std::string::npos && end > 0) {
        std::size_t start = end;
        while (start > 0 && !is_path_separator(input[start - 1]))
            --start;
        const std::string part = input.substr(start, end - start);
        // A doubled separator, "." or ".." names no folder that could be mirrored, so the climb
        // ends there.
        if (part.empty() || part == "." || part == "..") break;
        below.insert(0, 1, '/');
        below.insert(0, part);
        std::size_t root_end = start;
        while (root_end > 0 && is_path_separator(input[root_end - 1]))
            --root_end;
        // With nothing left before this part, the root is "." for a relative path, or the leading
        // separators for an absolute one.
        const std::string root =
            root_end == 0 ? (start == 0 ? "." : input.substr(0, start)) : input.substr(0, root_end);
        if (const std::string original = find_original(folder, below); !original.empty())
            return std::string("; --input-root ").append(root).append(" finds ").append(original);
        end = start == 0 ? std::string::npos : root_end;
    }
    return " (--input-root DIR places it at its path below DIR; " + plain + ")";
}
