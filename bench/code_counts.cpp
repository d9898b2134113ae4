// Counts the code forms of ELG files, with their lengths, to show which ones a decoder must make
// fast: code_counts [--dense] PATH... walks each folder for *.elg (any case) and prints, for the
// colour and the alpha plane, each form's share of codes, of pixels (or bytes) and of stream
// bytes, a histogram of its counts, and how long the runs of one-byte codes are. --dense keeps
// only 32-bit images whose payload is at least 0.2 of their raw 4 bytes a pixel.
#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "elg/alpha_codes.hpp"
#include "elg/color_codes.hpp"
#include "elg/elg.h"

namespace fs = std::filesystem;

namespace {

// Count buckets: 1, 2, 3, 4, 5-8, 9-16, 17-32, 33-64, 65-256, 257 and more.
constexpr std::size_t buckets = 10;
const char* const bucket_names[buckets] = {"1",    "2",     "3",     "4",      "5-8",
                                           "9-16", "17-32", "33-64", "65-256", "257+"};
std::size_t bucket(std::size_t count) {
    if (count <= 4) return count - 1;
    if (count <= 8) return 4;
    if (count <= 16) return 5;
    if (count <= 32) return 6;
    if (count <= 64) return 7;
    if (count <= 256) return 8;
    return 9;
}

struct FormCounts {
    const char* name;
    std::uint64_t codes = 0, units = 0, bytes = 0;
    std::array<std::uint64_t, buckets> by_count{};
};

struct PlaneCounts {
    std::vector<FormCounts> forms;
    std::array<std::uint64_t, buckets> one_byte_runs{};  // runs of one-byte one-code copies
    std::uint64_t one_byte_in_runs = 0;
};

template <std::size_t N>
PlaneCounts counts_of(const CodeForm (&forms)[N]) {
    PlaneCounts c;
    for (const CodeForm& f : forms)
        c.forms.push_back({f.name});
    return c;
}

struct Code {
    std::size_t form, count, size;
};

// One code as the plane's table reads it; `stored` is the bytes of a stored value.
template <std::size_t N>
Code read_code(const CodeForm (&forms)[N], const FormIndex& index, std::size_t stored,
               const std::uint8_t* p) {
    const std::size_t i = index.of[p[0]];
    const CodeForm& f = forms[i];
    const std::size_t count = value_of(f, f.count, p);
    const std::size_t values = f.source == CodeSource::stream   ? count
                               : f.source == CodeSource::stored ? 1
                                                                : 0;
    return {i, count, head_bytes(f) + stored * values};
}

Code color_code(const std::uint8_t* p) {
    return read_code(color::forms, color::index, color::stored_bytes, p);
}

Code alpha_code(const std::uint8_t* p) {
    return read_code(alpha::forms, alpha::index, alpha::stored_bytes, p);
}

// Walks one plane's stream as the decoder does (sound files only: the encoder's), and gives the
// position after its last code.
template <typename Read>
std::size_t count_plane(const std::vector<std::uint8_t>& s, std::size_t at, std::uint64_t total,
                        Read read, PlaneCounts& counts) {
    std::uint64_t done = 0;
    std::size_t run = 0;
    const auto end_run = [&] {
        if (run != 0) {
            counts.one_byte_runs[bucket(run)] += 1;
            counts.one_byte_in_runs += run;
        }
        run = 0;
    };
    while (at < s.size() && done < total && s[at] != 0xFF) {
        std::uint8_t code[5] = {};
        std::memcpy(code, s.data() + at, std::min<std::size_t>(5, s.size() - at));
        const Code c = read(code);
        FormCounts& f = counts.forms[c.form];
        f.codes += 1;
        f.units += c.count;
        f.bytes += c.size;
        f.by_count[bucket(c.count)] += 1;
        if (c.size == 1) {  // a one-byte copy
            ++run;
        } else {
            end_run();
        }
        done += c.count;
        at += c.size;
    }
    end_run();
    // The alpha stream begins two bytes past a terminator, one past the last code of a full plane.
    return done < total && at < s.size() && s[at] == 0xFF ? at + 2 : at + 1;
}

void print(const char* title, const PlaneCounts& c, const char* unit) {
    std::uint64_t codes = 0, units = 0, bytes = 0;
    for (const FormCounts& f : c.forms) {
        codes += f.codes;
        units += f.units;
        bytes += f.bytes;
    }
    std::printf("\n%s: %llu codes, %llu %s, %llu stream bytes (%.2f %s a code)\n", title,
                (unsigned long long)codes, (unsigned long long)units, unit,
                (unsigned long long)bytes,
                double(units) / double(std::max<std::uint64_t>(codes, 1)), unit);
    std::printf("%-34s %7s %7s %7s |", "form", "codes%", unit, "bytes%");
    for (const char* b : bucket_names)
        std::printf(" %6s", b);
    std::printf("   (share of the form's codes by count, %%)\n");
    for (const FormCounts& f : c.forms) {
        if (f.codes == 0) continue;
        std::printf("%-34s %7.2f %7.2f %7.2f |", f.name, 100.0 * f.codes / codes,
                    100.0 * f.units / units, 100.0 * f.bytes / bytes);
        for (std::uint64_t n : f.by_count)
            std::printf(" %6.1f", 100.0 * n / f.codes);
        std::printf("\n");
    }
    std::uint64_t runs = 0;
    for (std::uint64_t n : c.one_byte_runs)
        runs += n;
    std::printf("%-34s %7.2f %7s %7s |", "runs of one-byte codes, length",
                100.0 * c.one_byte_in_runs / std::max<std::uint64_t>(codes, 1), "", "");
    for (std::uint64_t n : c.one_byte_runs)
        std::printf(" %6.1f", 100.0 * n / std::max<std::uint64_t>(runs, 1));
    std::printf("   (%llu runs)\n", (unsigned long long)runs);
}

bool is_elg(const fs::path& p) {
    std::string ext = p.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    return ext == ".elg";
}

}  // namespace

int main(int argc, char* argv[]) {
    bool dense_only = false;
    std::vector<fs::path> files;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--dense") == 0) {
            dense_only = true;
        } else if (fs::is_directory(argv[i])) {
            for (const auto& e : fs::recursive_directory_iterator(argv[i]))
                if (e.is_regular_file() && is_elg(e.path())) files.push_back(e.path());
        } else {
            files.push_back(argv[i]);
        }
    }
    if (files.empty()) {
        std::fprintf(stderr, "usage: code_counts [--dense] PATH...\n");
        return 2;
    }
    PlaneCounts colour = counts_of(color::forms), alphas = counts_of(alpha::forms);
    std::uint64_t images = 0, pixels = 0, payload = 0;
    for (const fs::path& path : files) {
        std::ifstream in(path, std::ios::binary);
        const std::vector<std::uint8_t> data{std::istreambuf_iterator<char>(in), {}};
        elg_info info{};
        if (elg_read_info(data.data(), data.size(), &info) != ELG_OK) continue;
        const std::uint64_t count = std::uint64_t{info.width} * info.height;
        if (dense_only && (info.depth != 32 || info.payload_size * 5 < count * 4)) continue;
        ++images;
        pixels += count;
        payload += info.payload_size;
        const std::vector<std::uint8_t> body(data.begin() + std::ptrdiff_t(info.payload_offset),
                                             data.end());
        const std::size_t alpha_at = count_plane(body, 0, count, color_code, colour);
        if (info.depth == 32) count_plane(body, alpha_at, count, alpha_code, alphas);
    }
    std::printf("%llu images, %.2f MP, payload %.3f of raw\n", (unsigned long long)images,
                double(pixels) / 1e6,
                double(payload) / double(std::max<std::uint64_t>(pixels * 4, 1)));
    print("colour plane", colour, "pixels");
    print("alpha plane", alphas, "bytes");
    return 0;
}
