#pragma once

#include <string>
#include <vector>

#include "elgtool/command_line/batch_options.hpp"
#include "elgtool/command_line/completion.hpp"
#include "elgtool/command_line/option_parser.hpp"
#include "elgtool/commands/encode_image.hpp"

// What the command line asks of encode beyond the shared options.
struct EncodeRequest {
    BatchOptions batch;
    EncodeSettings settings;
    std::string like_path;
    bool like_missing_given = false, like_missing_plain = false;
    bool form_given = false, aux_given = false, depth_given = false, new_size = false;
};

// encode's own rows, writing into the request given to encode_rows (which they must not
// outlive), in the order the parser searches them and the help lists them.
struct EncodeRows {
    OptionRow depth, level, form, aux1, aux2, like, like_missing, changed, new_size, input_root;
};

EncodeRows encode_rows(EncodeRequest& request);

// encode's table (the shared rows, then its own) and its help.
std::vector<OptionRow> encode_table(const SharedRows& shared, const EncodeRows& own);
// encode's table, for shell completion.
std::vector<ListedOption> encode_option_rows();
std::string encode_help(const SharedRows& shared, const EncodeRows& own);
