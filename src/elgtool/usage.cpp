#include "elgtool/usage.hpp"

#include <cstdio>

const char* main_usage() {
    return "usage: elgtool info [--json] [--max-pixels N] INPUT...\n"
           "       elgtool decode [options] INPUT...\n"
           "       elgtool encode [options] INPUT...   (PNG or BMP files or folders to ELG)\n"
           "       elgtool -h | --version\n"
           "INPUT is an ELG file, a folder (searched for *.elg, any case) or - (standard "
           "input).\n"
           "'elgtool decode -h' lists the options of decode, 'elgtool encode -h' those of "
           "encode.\n";
}

const char* info_usage() {
    return "usage: elgtool info [--json] [--max-pixels N] INPUT...\n"
           "Prints one line per file: header form, size, depth, aux1, aux2, chunks, payload\n"
           "bytes and how each plane's stream ends. --json: one JSON object per line.\n"
           "--max-pixels N: refuse larger images (default 268435456; 0: no limit).\n"
           "Exit status 1 when a file cannot be read or is not a supported ELG file.\n";
}

const char* decode_usage() {
    return "usage: elgtool decode [options] INPUT...\n"
           "Converts ELG images; each output goes beside its input unless -o says otherwise.\n"
           "  --to FORMAT       png (default), bmp (as rastify writes), bmp5 (BMP with alpha),\n"
           "                    pam (netpbm P7)\n"
           "  -o PATH           a folder (inputs mirrored below it, as found under their folder\n"
           "                    argument) or, for one input, the output file\n"
           "  -j N              threads (default 0: every core); the files in flight hold at\n"
           "                    most half the memory together (a larger one runs alone)\n"
           "  --max-pixels N    refuse larger images (default 268435456, 1 GiB of RGBA;\n"
           "                    0: no limit)\n"
           "  -f, --force       replace existing outputs (default: skip them)\n"
           "  --level N         PNG compression, 1 fastest to 12 smallest (default 1; a build\n"
           "                    on zlib, as for Windows, takes 10 to 12 as 9)\n"
           "  --strict          a stream that runs out or is damaged fails the file (default:\n"
           "                    a warning); a terminator is a proper ending\n"
           "  --stdout          write the output of the one input to standard output\n"
           "  --preserve-time   give each output the modification time of its input\n"
           "  --progress        show the progress line (default: when stderr is a terminal)\n"
           "  --no-progress     never show it\n"
           "  -q, --quiet       say failures only\n"
           "  -v, --verbose     also say what else is done (stale temporary files removed)\n"
           "  -h, --help        this text; --version: the version\n"
           "Exit status: 0 nothing failed, 1 some file failed, 2 usage error.\n";
}

int usage_error(const std::string& what, const char* usage) {
    std::fprintf(stderr, "elgtool: %s\n%s", what.c_str(), usage);
    return 2;
}
