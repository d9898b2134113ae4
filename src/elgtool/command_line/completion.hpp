#pragma once

#include <initializer_list>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "elgtool/command_line/option_parser.hpp"

// An option row as completion lists it, with the values it offers where the row's value name
// does not say them ("FORMAT": png, bmp, ...; "N": 1 to 12).
struct ListedOption {
    OptionRow row;
    std::string choices;  // " " between them; empty: those of a value named as a list ("24|32")
};

// `rows` listed, each with its entry of `choices` (by the option's name) where it has one.
std::vector<ListedOption> listed_options(
    std::vector<OptionRow> rows,
    std::initializer_list<std::pair<const char*, std::string>> choices);

// One command of elgtool as its help and shell completion show it.
struct CommandListing {
    const char* name;        // "decode"
    const char* operands;    // as its usage line says them: "INPUT...", "A B"
    const char* summary;     // its line in elgtool's help
    const char* extensions;  // of the files its operands name, " " between them: "png bmp"
    int (*run)(const std::vector<std::string>& args);
    std::vector<ListedOption> (*rows)();  // its option rows, in the order its parser searches them
};

// What completion offers for the value of `row`.
struct ValueCompletion {
    bool takes_value = false;
    std::vector<std::string> words;  // its choices: "png", "bmp", ...
    bool files = false;              // any file
    std::string extensions;          // files of these kinds only ("elg"); folders with them
    bool folders = false;            // folders only
};

ValueCompletion value_completion(const ListedOption& option);

// The completion script for `shell` ("bash", "zsh" or "fish") of elgtool with `commands`, made
// from their option rows; empty for another shell.
std::string completion_script(const std::string& shell, std::span<const CommandListing> commands);
