// file-elg in the real GIMP: gimp-console-2.10 in batch mode, with a GIMP folder of its own in a
// temporary folder (nothing of the user's is read or written), runs elg_checks.scm's steps on
// generated files; the tests compare what it left with the reference decoders and read the
// plug-in's messages on its standard error. GIMP starts slowly: every step runs in one session.
//
// ELG_GIMP_PLUG_IN names the plug-in to test (the build's, an installed prefix's, the
// package's); GIMP finds it in the folder above its own, which goes first on plug-in-path unless
// it is GIMP's own plug-in folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <sstream>

#include "gimp/elg_layer.hpp"
#include "layer_cases.hpp"
#include "support/files.hpp"
#include "support/hostile_cases.hpp"
#include "support/make_bmp.hpp"
#include "support/make_png.hpp"

namespace {

struct Step {
    std::string op, name;  // elg_checks.scm's operation; the step's name in the report
    fs::path in, out;
    std::string extra;  // the level and depth of "export", the XCF file of "xcf"
};

struct Session {
    fs::path dir;
    RunResult gimp;
    std::map<std::string, std::vector<std::vector<std::string>>> report;  // name: its lines
    std::string pluginrc;
};

Bytes bytes_of(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

std::string text_of(const Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// `text` as a Scheme string (and as pluginrc writes a path).
std::string scheme_string(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + '"';
}

std::string plug_in() {
    const char* given = std::getenv("ELG_GIMP_PLUG_IN");
    return given != nullptr && *given != '\0' ? given : ELG_GIMP_PLUG_IN_BUILT;
}

// The files every test looks at, each step with an input of its own (in/NAME.*), so that the
// messages of each load can be told apart by the path they name.
fs::path input(const fs::path& dir, const std::string& name, const std::string& suffix = ".elg") {
    return dir / "in" / (name + suffix);
}
fs::path output(const fs::path& dir, const std::string& name, const std::string& suffix) {
    return dir / "out" / (name + suffix);
}

Bytes kind_file(std::size_t i) {
    return make_layer_file(100 + i, layer_kinds[i]);
}

// The sprite of the steps on other formats: soft alpha, and colour under transparent pixels.
constexpr std::uint32_t art_width = 5, art_height = 4;
Bytes art_rgba() {
    Bytes rgba;
    for (std::uint32_t i = 0; i < art_width * art_height; ++i) {
        rgba.insert(rgba.end(), {std::uint8_t(40 * i), std::uint8_t(255 - 9 * i),
                                 std::uint8_t(i * i), std::uint8_t(i % 4 == 0 ? 0 : 60 * i)});
    }
    return rgba;
}

Bytes art_png() {
    const Bytes rgba = art_rgba();
    return make_png(PngForm{}, art_width, art_height,
                    std::vector<std::uint16_t>(rgba.begin(), rgba.end()));
}

Bytes art_bmp() {
    return make_bmp({}, art_width, art_height, art_rgba());  // 24 bits: the colour alone
}

// Which of the layer kinds are exported at level 9 and flipped (every header form and depth),
// go through XCF, are thumbnailed, turned grey, and so on.
constexpr std::size_t edited_kinds[] = {0, 1, 2, 7, 11};
constexpr std::size_t xcf_kinds[] = {2, 7};
constexpr std::size_t thumb_kind = 11, grey_kind = 0, indexed_kind = 11, edit_kind = 1;

std::vector<Step> make_steps(const fs::path& d) {
    std::vector<Step> steps;
    auto add = [&](std::string op, std::string name, const Bytes& file, std::string out_suffix,
                   std::string extra = "", std::string in_suffix = ".elg") {
        write_file(input(d, name, in_suffix), file);
        steps.push_back({std::move(op), name, input(d, name, in_suffix),
                         output(d, name, out_suffix), std::move(extra)});
    };
    for (std::size_t i = 0; i < std::size(layer_kinds); ++i) {
        const std::string n = std::to_string(i);
        add("load", "load_" + n, kind_file(i), ".raw");
        add("export", "save_" + n, kind_file(i), ".elg", "-1");  // as File > Export does
    }
    for (const std::size_t i : edited_kinds) {
        const std::string n = std::to_string(i);
        add("export", "nine_" + n, kind_file(i), ".elg", "9 0");
        add("flip", "flip_" + n, kind_file(i), ".elg");
    }
    for (const std::size_t i : xcf_kinds) {
        const std::string n = "xcf_" + std::to_string(i);
        add("xcf", n, kind_file(i), ".elg", scheme_string(output(d, n, ".xcf").string()));
    }
    add("thumb", "thumb", kind_file(thumb_kind), "");
    add("grey", "grey", kind_file(grey_kind), ".elg");
    add("indexed", "indexed", kind_file(indexed_kind), ".elg");
    add("junk-header", "junk", kind_file(edit_kind), ".elg");
    add("export", "level_12", kind_file(edit_kind), ".elg", "12 0");
    add("transparent", "over_24", kind_file(grey_kind), ".elg");  // a 24-bit original
    add("transparent", "over_24_kept", kind_file(grey_kind), ".elg", "0 32");
    const std::vector<Hostile> hostile = hostile_cases();
    for (std::size_t i = 0; i < hostile.size(); ++i)
        add("open", "hostile_" + std::to_string(i), hostile[i].file, "");  // pixels: below
    add("load", "png_named_elg", art_png(), ".raw");
    add("load", "bmp_named_elg", art_bmp(), ".raw");
    add("load", "bmp", art_bmp(), ".raw", "", ".bmp");
    add("export", "png_art", art_png(), ".elg", "-1", ".png");
    return steps;
}

// Runs GIMP once over every step, the first time a test asks.
const Session& session() {
    static const Session s = [] {
        Session s;
        s.dir = make_temp_dir();
        fs::create_directories(s.dir / "in");
        fs::create_directories(s.dir / "out");
        std::string steps = "(define elg-steps (list\n";
        for (const Step& step : make_steps(s.dir)) {
            steps += "  (list " + scheme_string(step.op) + " " + scheme_string(step.name) + " " +
                     scheme_string(step.in.string()) + " " + scheme_string(step.out.string());
            if (!step.extra.empty()) steps += " " + step.extra;
            steps += ")\n";
        }
        write_file(s.dir / "steps.scm", bytes_of(steps + "))\n"));
        // plug-in-path replaces GIMP's own: its folder is named again after the plug-in's.
        const fs::path folder = fs::path(plug_in()).parent_path().parent_path();
        std::string gimprc;
        if (folder != fs::path(ELG_GIMP_SYSTEM_PLUG_INS)) {
            gimprc = "(plug-in-path " +
                     scheme_string(folder.string() + ":${gimp_plug_in_dir}/plug-ins") + ")\n";
        }
        write_file(s.dir / "gimprc", bytes_of(gimprc));

        const std::string batch = "(begin (load " + scheme_string(ELG_GIMP_CHECKS) + ") (load " +
                                  scheme_string((s.dir / "steps.scm").string()) +
                                  ") (elg-run-steps " +
                                  scheme_string((s.dir / "report.txt").string()) + " elg-steps))";
        const fs::path home = s.dir / "gimp";  // made by GIMP, as at a user's first start
        s.gimp = run_program(GIMP_CONSOLE,
                             {"gimp-console-2.10", "-i", "-d", "-f", "--gimprc",
                              (s.dir / "gimprc").string(), "-b", batch, "-b", "(gimp-quit 0)"},
                             s.dir, [&] {
                                 setenv("GIMP2_DIRECTORY", home.c_str(), 1);
                                 setenv("LC_ALL", "C.UTF-8", 1);
                             });
        std::istringstream report(text_of(read_file(s.dir / "report.txt")));
        for (std::string line; std::getline(report, line);) {
            std::istringstream words(line);
            std::vector<std::string> w{std::istream_iterator<std::string>(words), {}};
            if (!w.empty()) s.report[w[0]].push_back({w.begin() + 1, w.end()});
        }
        s.pluginrc = text_of(read_file(home / "pluginrc"));
        return s;
    }();
    // The folder goes with the process, unless ELG_GIMP_KEEP asks to look at it.
    static const struct RemoveAtExit {
        ~RemoveAtExit() {
            if (std::getenv("ELG_GIMP_KEEP") == nullptr) fs::remove_all(dir);
        }
        fs::path dir;
    } remove{s.dir};
    return s;
}

// What the report says of step `name`: one line of words for each line it wrote.
std::vector<std::vector<std::string>> reported(const std::string& name) {
    const auto found = session().report.find(name);
    return found == session().report.end() ? std::vector<std::vector<std::string>>{}
                                           : found->second;
}

using Words = std::vector<std::string>;

// The messages that name `path` on GIMP's standard error: what follows "PATH: " on each line.
std::vector<std::string> messages_of(const fs::path& path) {
    std::vector<std::string> found;
    std::istringstream err(session().gimp.err);
    const std::string key = path.string() + ": ";
    for (std::string line; std::getline(err, line);) {
        const std::size_t at = line.find(key);
        if (at != std::string::npos) found.push_back(line.substr(at + key.size()));
    }
    return found;
}

// The ELG file at `path` decoded to RGBA (0xFF alpha for 24-bit), with its header.
struct Decoded {
    elg_info info{};
    Bytes rgba, header;
    elg_report report{};
};
Decoded decode(const fs::path& path) {
    Decoded d;
    const Bytes file = read_file(path);
    if (elg_read_info(file.data(), file.size(), &d.info) != ELG_OK) return d;
    const std::size_t bytes = std::size_t{d.info.width} * d.info.height * 4;
    Bytes work(bytes);
    d.rgba.resize(bytes);
    const elg_decode_options options{ELG_RGBA, 0, 0};
    elg_decode_with_flags(file.data(), file.size(), &options, ELG_DECODE_OPAQUE, d.rgba.data(),
                          bytes, d.info.width * 4, work.data(), work.size(), &d.report);
    d.header = header_of(file);
    return d;
}

// `layer` (RGB or RGBA) as RGBA, opaque where it has no alpha.
Bytes as_rgba(const Bytes& layer, bool has_alpha) {
    if (has_alpha) return layer;
    Bytes rgba;
    for (std::size_t i = 0; i < layer.size(); i += 3)
        rgba.insert(rgba.end(), {layer[i], layer[i + 1], layer[i + 2], 0xFF});
    return rgba;
}

Bytes flipped(const Bytes& rgba, std::uint32_t width) {
    Bytes out(rgba.size());
    for (std::size_t p = 0; p < rgba.size() / 4; ++p) {
        const std::size_t x = p % width, row = p - x;
        std::copy_n(rgba.begin() + long(4 * p), 4, out.begin() + long(4 * (row + width - 1 - x)));
    }
    return out;
}

// The parasite `name` of an XCF file: its flags and bytes (a name with its NUL after its
// 32-bit length, then the flags and the size, big-endian, then the bytes).
std::optional<std::pair<std::uint32_t, Bytes>> xcf_parasite(const Bytes& xcf,
                                                            const std::string& name) {
    Bytes key = {0, 0, 0, std::uint8_t(name.size() + 1)};
    key.insert(key.end(), name.begin(), name.end());
    key.push_back(0);
    const auto at = std::search(xcf.begin(), xcf.end(), key.begin(), key.end());
    if (at == xcf.end()) return std::nullopt;
    auto be32 = [&](std::size_t offset) {
        std::uint32_t v = 0;
        for (std::size_t i = 0; i < 4; ++i)
            v = v << 8 | xcf.at(offset + i);
        return v;
    };
    const std::size_t flags_at = std::size_t(at - xcf.begin()) + key.size();
    const std::uint32_t size = be32(flags_at + 4);
    if (flags_at + 8 + size > xcf.size()) return std::nullopt;
    return std::pair{be32(flags_at), Bytes(xcf.begin() + long(flags_at + 8),
                                           xcf.begin() + long(flags_at + 8 + size))};
}

TEST(GimpPlugin, GimpRanEveryStepWithThePlugInUnderTestAndNothingCrashed) {
    const Session& s = session();
    EXPECT_EQ(s.gimp.status, 0) << s.gimp.err << "\n(ELG_GIMP_KEEP=1 keeps " << s.dir << ")";
    EXPECT_EQ(reported("done"), std::vector<Words>{{}}) << s.gimp.out << s.gimp.err;
    EXPECT_EQ(s.gimp.err.find("crashed"), std::string::npos) << s.gimp.err;
    // The plug-in that GIMP queried is the one under test (pluginrc names GIMP's own folder by
    // its variable), with the extension and the MIME type and no magic, so that it never claims
    // a file of another format by its bytes.
    std::string name = plug_in();
    const std::string system = ELG_GIMP_SYSTEM_PLUG_INS;
    if (name.starts_with(system + "/"))
        name = "${gimp_plug_in_dir}/plug-ins" + name.substr(system.size());
    const std::string def = "(plug-in-def " + scheme_string(name) + " ";
    const std::size_t at = s.pluginrc.find(def);
    ASSERT_NE(at, std::string::npos) << "GIMP did not query " << name;
    const std::string ours = s.pluginrc.substr(at, s.pluginrc.find("(plug-in-def", at + 1) - at);
    EXPECT_NE(ours.find("(load-proc\n            (extensions \"elg\")\n            (mime-types "
                        "\"image/x-elg\")\n            (thumb-loader \"file-elg-load-thumb\"))"),
              std::string::npos)
        << ours;
    EXPECT_NE(ours.find("(save-proc\n            (extensions \"elg\")\n            (mime-types "
                        "\"image/x-elg\"))"),
              std::string::npos)
        << ours;
    EXPECT_EQ(ours.find("magic"), std::string::npos) << ours;
}

TEST(GimpPlugin, FilesOfEveryFormAndDepthLoadAsTheReferenceDecodesThemWithTheirFaults) {
    const fs::path& d = session().dir;
    for (std::size_t i = 0; i < std::size(layer_kinds); ++i) {
        const std::string name = "load_" + std::to_string(i);
        SCOPED_TRACE(name);
        const LayerKind& k = layer_kinds[i];
        EXPECT_EQ(reported(name),
                  (std::vector<Words>{{"loaded", k.depth == 32 ? "1" : "0", std::to_string(k.width),
                                       std::to_string(k.height), "1"}}));
        EXPECT_EQ(read_file(output(d, name, ".raw")), reference_layer(kind_file(i)));
        EXPECT_EQ(messages_of(input(d, name)), expected_faults(kind_file(i)));
    }
}

TEST(GimpPlugin, ExportsDecodeToTheLayerAndKeepTheOriginalsHeader) {
    const fs::path& d = session().dir;
    for (std::size_t i = 0; i < std::size(layer_kinds); ++i) {
        const Bytes original = kind_file(i);
        const Bytes rgba = as_rgba(reference_layer(original), layer_kinds[i].depth == 32);
        for (const std::string step : {"save_", "nine_", "flip_"}) {
            if (step != "save_" && std::ranges::count(edited_kinds, i) == 0) continue;
            const std::string name = step + std::to_string(i);
            SCOPED_TRACE(name);
            EXPECT_EQ(reported(name), std::vector<Words>{{"exported"}});
            const Decoded out = decode(output(d, name, ".elg"));
            EXPECT_EQ(out.rgba, step == "flip_" ? flipped(rgba, layer_kinds[i].width) : rgba);
            EXPECT_EQ(out.report.color.stop, ELG_STOP_FULL);
            EXPECT_EQ(out.header, header_of(original));  // the same size and depth
        }
    }
    // Level 9 is level 9: smaller than the default on the large sprite.
    const std::size_t large = std::size(layer_kinds) - 1;
    EXPECT_LT(fs::file_size(output(d, "nine_" + std::to_string(large), ".elg")),
              fs::file_size(output(d, "save_" + std::to_string(large), ".elg")));
}

TEST(GimpPlugin, TheHeaderIsAPersistentParasiteThatXcfKeepsByteForByte) {
    const fs::path& d = session().dir;
    for (const std::size_t i : xcf_kinds) {
        const std::string name = "xcf_" + std::to_string(i);
        SCOPED_TRACE(name);
        const Bytes original = kind_file(i);
        const LayerKind& k = layer_kinds[i];
        // Loaded again from the XCF file: the parasite is there, persistent (flags 1).
        EXPECT_EQ(reported(name),
                  (std::vector<Words>{{"loaded", k.depth == 32 ? "1" : "0", std::to_string(k.width),
                                       std::to_string(k.height), "1"},
                                      {"exported"}}));
        const auto parasite = xcf_parasite(read_file(output(d, name, ".xcf")), "elg-header");
        ASSERT_TRUE(parasite.has_value());
        EXPECT_EQ(parasite->first, 1u);                    // GIMP_PARASITE_PERSISTENT
        EXPECT_EQ(parasite->second, header_of(original));  // zero bytes in its chunk too
        const Decoded out = decode(output(d, name, ".elg"));
        EXPECT_EQ(out.header, header_of(original));
        EXPECT_EQ(out.rgba, as_rgba(reference_layer(original), k.depth == 32));
    }
}

TEST(GimpPlugin, AnImageTurnedGreyExportsAs24BitGreyWithItsHeader) {
    const Decoded out = decode(output(session().dir, "grey", ".elg"));
    EXPECT_EQ(reported("grey"), std::vector<Words>{{"exported"}});
    const LayerKind& k = layer_kinds[grey_kind];
    ASSERT_EQ(out.rgba.size(), std::size_t{k.width} * k.height * 4);
    EXPECT_EQ(out.info.depth, 24u);
    for (std::size_t i = 0; i < out.rgba.size(); i += 4)
        ASSERT_TRUE(out.rgba[i] == out.rgba[i + 1] && out.rgba[i] == out.rgba[i + 2]) << i;
    EXPECT_EQ(out.header, header_of(kind_file(grey_kind)));
}

// Pixel art kept as a palette: GIMP's indexed images export through the same path, their
// alpha (which GIMP makes all or nothing there) kept as 32 bits.
TEST(GimpPlugin, AnIndexedImageExportsItsPaletteColoursAndAlpha) {
    EXPECT_EQ(reported("indexed"), std::vector<Words>{{"exported"}});
    const Decoded out = decode(output(session().dir, "indexed", ".elg"));
    const LayerKind& k = layer_kinds[indexed_kind];
    ASSERT_EQ(out.rgba.size(), std::size_t{k.width} * k.height * 4);
    EXPECT_EQ(out.info.depth, 32u);
    std::set<std::array<std::uint8_t, 3>> colours;
    std::set<std::uint8_t> alphas;
    for (std::size_t i = 0; i < out.rgba.size(); i += 4) {
        alphas.insert(out.rgba[i + 3]);
        if (out.rgba[i + 3] != 0) colours.insert({out.rgba[i], out.rgba[i + 1], out.rgba[i + 2]});
    }
    EXPECT_LE(colours.size(), 16u);
    EXPECT_EQ(alphas, (std::set<std::uint8_t>{0, 255}));
    EXPECT_EQ(out.header, header_of(kind_file(indexed_kind)));
}

// Transparency painted over a 24-bit original: the original's depth unless 32 is asked, and the
// alpha dropped said in a message.
TEST(GimpPlugin, AlphaOverA24BitOriginalIsDroppedWithAMessageUnless32BitIsAsked) {
    const fs::path& d = session().dir;
    const LayerKind& k = layer_kinds[grey_kind];
    Bytes want = as_rgba(reference_layer(kind_file(grey_kind)), false);
    for (std::uint32_t y = 0; y < 5; ++y) {
        for (std::uint32_t x = 0; x < 5; ++x)
            want[(y * k.width + x) * 4 + 3] = 0;
    }
    const Decoded dropped = decode(output(d, "over_24", ".elg"));
    EXPECT_EQ(reported("over_24"), std::vector<Words>{{"exported"}});
    EXPECT_EQ(dropped.info.depth, 24u);
    EXPECT_EQ(dropped.header, header_of(kind_file(grey_kind)));
    EXPECT_EQ(messages_of(output(d, "over_24", ".elg")),
              std::vector<std::string>{
                  "alpha dropped: its original is 24-bit (export at 32-bit to keep it)"});
    // What the layer holds under the cleared pixels is GIMP's: only the alpha is compared there.
    const Decoded kept = decode(output(d, "over_24_kept", ".elg"));
    EXPECT_EQ(reported("over_24_kept"), std::vector<Words>{{"exported"}});
    EXPECT_EQ(kept.info.depth, 32u);
    ASSERT_EQ(kept.rgba.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        const bool cleared = want[i - i % 4 + 3] == 0;
        if (!cleared || i % 4 == 3) {
            ASSERT_EQ(kept.rgba[i], want[i]) << i;
        }
    }
    EXPECT_EQ(messages_of(output(d, "over_24_kept", ".elg")), std::vector<std::string>{});
}

TEST(GimpPlugin, ThumbnailsAreTheWholeImageForGimpToScale) {
    const LayerKind& k = layer_kinds[thumb_kind];
    EXPECT_EQ(reported("thumb"),
              (std::vector<Words>{{"thumb", std::to_string(k.width), std::to_string(k.height)}}));
}

TEST(GimpPlugin, ExportsThatCannotKeepTheHeaderOrTakeTheLevelFailSayingWhy) {
    const fs::path& d = session().dir;
    for (const std::string name : {"junk", "level_12"}) {
        EXPECT_EQ(reported(name), std::vector<Words>{{"refused"}});
        EXPECT_FALSE(fs::exists(output(d, name, ".elg")));
    }
    EXPECT_EQ(messages_of(output(d, "junk", ".elg")),
              std::vector<std::string>{
                  "the image's elg-header parasite is not the header of an ELG file (detach it "
                  "to export with a new header)"});
    EXPECT_NE(session().gimp.err.find("compression level 12 is not 0 (the default) to 9"),
              std::string::npos)
        << session().gimp.err;
}

// Their pixels are the plain tests' (gimp_layer_tests); here GIMP opens them all in one
// session: no crash, the layer's size and type, the refusals and faults said once each.
TEST(GimpPlugin, HostileFilesOpenOrAreRefusedWithOneReason) {
    const fs::path& d = session().dir;
    const std::vector<Hostile> hostile = hostile_cases();
    int loaded = 0;
    for (std::size_t i = 0; i < hostile.size(); ++i) {
        const std::string name = "hostile_" + std::to_string(i);
        SCOPED_TRACE(name + ": " + hostile[i].what);
        const Bytes& file = hostile[i].file;
        ElgLayer layer;
        const std::string why = load_elg_layer(file, layer);
        const std::vector<std::string> said = messages_of(input(d, name));
        if (!why.empty()) {
            EXPECT_EQ(reported(name), std::vector<Words>{{"refused"}});
            EXPECT_EQ(said, std::vector<std::string>{why});
            continue;
        }
        ++loaded;
        const char* type = layer.has_alpha ? "1" : "0";
        const std::string flags = layer.header.empty() ? "none" : "1";
        EXPECT_EQ(reported(name), (std::vector<Words>{{"loaded", type, std::to_string(layer.width),
                                                       std::to_string(layer.height), flags}}));
        EXPECT_EQ(said, expected_faults(file));
    }
    EXPECT_GT(loaded, 50);
}

TEST(GimpPlugin, OtherFormatsNamedElgAreRefusedAndABmpStillOpensAsABmp) {
    const fs::path& d = session().dir;
    EXPECT_EQ(reported("png_named_elg"), std::vector<Words>{{"refused"}});
    EXPECT_EQ(messages_of(input(d, "png_named_elg")),
              std::vector<std::string>{"not an ELG file: it starts like a PNG"});
    EXPECT_EQ(reported("bmp_named_elg"), std::vector<Words>{{"refused"}});
    EXPECT_EQ(messages_of(input(d, "bmp_named_elg")),
              std::vector<std::string>{"not an ELG file: it starts like a BMP"});
    // The same bytes named .bmp: GIMP's BMP loader, the colour of every pixel.
    EXPECT_EQ(reported("bmp"), (std::vector<Words>{{"loaded", "0", std::to_string(art_width),
                                                    std::to_string(art_height), "none"}}));
    Bytes rgb;
    const Bytes rgba = art_rgba();
    for (std::size_t i = 0; i < rgba.size(); i += 4)
        rgb.insert(rgb.end(), {rgba[i], rgba[i + 1], rgba[i + 2]});
    EXPECT_EQ(read_file(output(d, "bmp", ".raw")), rgb);
}

TEST(GimpPlugin, NewArtExportsWithAShortHeaderAndItsAlphaWhole) {
    EXPECT_EQ(reported("png_art"), std::vector<Words>{{"exported"}});
    const Decoded out = decode(output(session().dir, "png_art", ".elg"));
    EXPECT_EQ(out.header, short_header(32, art_width, art_height));
    EXPECT_EQ(out.rgba, art_rgba());  // colour under transparent pixels included
}

}  // namespace
