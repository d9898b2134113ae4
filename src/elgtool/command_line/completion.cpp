/*
 * Turns the option tables of elgtool's commands into completion scripts for bash, zsh and fish.
 * completion_script picks a writer by shell name; each writer calls a command's rows() and builds
 * the script as one string. What a value may be is decided once, in value_completion, and each
 * shell's code only translates that answer, testing words first, then folders, extensions and any
 * file. Help text is prepared by described for zsh and fish; the bash script shows none. Text from
 * the tables lands inside quoted shell code, so each writer has to keep to its shell's quoting.
 */
#include "elgtool/command_line/completion.hpp"

#include <algorithm>
#include <cctype>
#include <string_view>
#include <utility>

namespace {

// Empty parts are dropped, so "a||b" gives "a" and "b", and empty text gives no parts. The last
// part ends at text.size(), which puts start one past it and ends the loop.
std::vector<std::string> split(std::string_view text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find(separator, start), text.size());
        if (end > start) parts.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// Tells a name that stands for a value ("FILE", "N") from a literal choice: no lower-case letter
// anywhere, and a letter first. So "png" and "24" are both literal choices.
bool is_placeholder(const std::string& part) {
    for (const char c : part)
        if (std::islower(static_cast<unsigned char>(c))) return false;
    return !part.empty() && std::isalpha(static_cast<unsigned char>(part[0]));
}

std::string lower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// A row's help on one line, its default said: what a shell shows beside the option.
std::string description(const OptionRow& row, const std::string& fallback) {
    // A borrowed fallback comes with its {default} already filled in from the row it belongs to,
    // so this row's own default is not shown in it. Only the first {default} is replaced.
    std::string help = row.help.empty() ? fallback : row.help;
    if (const std::size_t at = help.find("{default}"); at != std::string::npos)
        help.replace(at, std::string_view("{default}").size(), row.default_value);
    // The fish script holds one complete command a line, and a zsh option's help sits within one
    // line of _arguments, so a line break in the help must not get through.
    std::replace(help.begin(), help.end(), '\n', ' ');
    return help;
}

// Each row with the help it is shown with: a row listed beside the one before shares its help.
std::vector<std::pair<const ListedOption*, std::string>> described(
    const std::vector<ListedOption>& options) {
    // The pointers lead into `options`, so the caller's vector must outlive the result.
    std::vector<std::pair<const ListedOption*, std::string>> out;
    std::string before;
    for (const ListedOption& option : options) {
        out.emplace_back(&option, description(option.row, before));
        // Keeps the text as shown, not the row's own, so a run of several rows without help all
        // take that of the last row that had one.
        before = out.back().second;
    }
    return out;
}

std::string joined(const std::vector<std::string>& words, const char* between = " ") {
    std::string text;
    for (const std::string& word : words)
        text += (text.empty() ? "" : between) + word;
    return text;
}

// The option's spellings, as the command line takes them: "-o --output".
std::vector<std::string> spellings(const OptionRow& row) {
    // The short spelling comes first, and only where the row has a letter: 0 means it has none.
    std::vector<std::string> names;
    if (row.letter != 0) names.push_back(std::string("-") + row.letter);
    names.push_back(std::string("--") + row.name);
    return names;
}

// ---- bash, over bash-completion's helpers

std::string bash_value_case(const ListedOption& option) {
    // Writes one branch of the script's `case $prev`, labelled with both spellings, as in "-o |
    // --output)". The words go into '...' as they are, so a choice must hold no single quote.
    const OptionRow& row = option.row;
    const ValueCompletion value = value_completion(option);
    std::string action;
    if (!value.words.empty()) {
        action = "COMPREPLY=($(compgen -W '" + joined(value.words) + "' -- \"$cur\"))";
    } else if (value.folders) {
        action = "_filedir -d";
    } else if (!value.extensions.empty()) {
        // For "png bmp" this writes _filedir '@(png|bmp)', an extended glob of the kinds.
        action = "_filedir '@(" + joined(split(value.extensions, ' '), "|") + ")'";
    } else if (value.files) {
        action = "_filedir";
    }
    // The branch returns even when there is nothing to offer: without that, a free value such as a
    // number would be completed with the options or input files below.
    return "        " + joined(spellings(row), " | ") + ")\n" +
           (action.empty() ? "" : "            " + action + "\n") + "            return\n" +
           "            ;;\n";
}

std::string bash_script(std::span<const CommandListing> commands) {
    std::vector<std::string> names;
    for (const CommandListing& command : commands)
        names.emplace_back(command.name);
    // The script takes the first word before the cursor that is a command's name as the command;
    // until there is one, it offers the names and the global options. _init_completion -s splits
    // "--name=value", so that $prev is the option and $cur the value, and sets $split.
    std::string text =
        "# bash completion for elgtool, made by 'elgtool --completion bash' from its options\n"
        "_elgtool() {\n"
        "    local cur prev words cword split\n"
        "    _init_completion -s || return\n"
        "\n"
        "    local i command=\n"
        "    for ((i = 1; i < cword; i++)); do\n"
        "        case ${words[i]} in\n"
        "        " +
        joined(names, " | ") +
        ")\n"
        "            command=${words[i]}\n"
        "            break\n"
        "            ;;\n"
        "        esac\n"
        "    done\n"
        "\n"
        "    case $command in\n"
        "    '')\n"
        "        COMPREPLY=($(compgen -W '" +
        joined(names) +
        " -h --help -V --version' -- \"$cur\"))\n"
        "        ;;\n";
    for (const CommandListing& command : commands) {
        std::string value_cases, options;
        for (const ListedOption& option : command.rows()) {
            options += (options.empty() ? "" : " ") + joined(spellings(option.row));
            // Only options that take a value get a branch; after a plain flag the script goes on
            // to offer options or inputs.
            if (option.row.value != nullptr) value_cases += bash_value_case(option);
        }
        // `$split && return` comes after the value cases: a "--name=" that none of them handled
        // gets no completions, rather than the command's input files.
        text += std::string("    ") + command.name + ")\n" + "        case $prev in\n" +
                value_cases + "        esac\n" + "        $split && return\n" +
                "        if [[ $cur == -* ]]; then\n" + "            COMPREPLY=($(compgen -W '" +
                options + "' -- \"$cur\"))\n" + "        else\n" + "            _filedir '@(" +
                joined(split(command.extensions, ' '), "|") + ")'\n" + "        fi\n" +
                "        ;;\n";
    }
    text += "    esac\n} &&\n    complete -F _elgtool elgtool\n";
    return text;
}

// ---- zsh, over _arguments

// Within '...' and the [...] of an option given to _arguments.
std::string zsh_quoted(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c == '\'') {
            // Nothing can be escaped inside zsh's '...', so the quote is closed, an escaped one is
            // added, and the quoting opens again.
            out += "'\\''";
        } else if (c == '[' || c == ']' || c == ':' || c == '\\') {
            out += std::string("\\") + c;
        } else {
            out += c;
        }
    }
    return out;
}

std::string zsh_files_pattern(const std::string& extensions) {
    const std::vector<std::string> kinds = split(extensions, ' ');
    // One kind stands bare and several are grouped: "png bmp" gives *.(#i)(png|bmp)(-.), where
    // (#i) ignores case and (-.) keeps regular files and links to them. The pattern is put in
    // double quotes because the callers place it inside '...'.
    const std::string alternatives = kinds.size() == 1 ? kinds[0] : "(" + joined(kinds, "|") + ")";
    return "_files -g \"*.(#i)" + alternatives + "(-.)\"";
}

std::string zsh_action(const ListedOption& option) {
    const ValueCompletion value = value_completion(option);
    // The row must take a value, since a null name cannot make a string; zsh_option calls this for
    // no other row.
    const std::string name = option.row.value;
    // The message heads the list of matches: "FORMAT" becomes "format", while a name that is
    // itself a list, such as "24|32", becomes "value".
    const std::string message = name.find('|') == std::string::npos ? lower(name) : "value";
    if (!value.words.empty()) return ":" + message + ":(" + joined(value.words) + ")";
    if (value.folders) return ":folder:_files -/";
    if (!value.extensions.empty()) return ":" + message + ":" + zsh_files_pattern(value.extensions);
    if (value.files) return ":file:_files";
    // An action of a single space makes _arguments show the message and offer no matches.
    return ":" + message + ": ";
}

std::string zsh_option(const ListedOption& option, const std::string& help) {
    const OptionRow& row = option.row;
    const bool value = row.value != nullptr;
    const std::string what = "[" + zsh_quoted(help) + "]" + (value ? zsh_action(option) : "");
    // "=" lets the value follow in the same word after an equals sign or as the next word; "+"
    // after the short option lets it be attached or be the next word.
    const std::string long_name = std::string("--") + row.name + (value ? "=" : "");
    if (row.letter == 0) return "'" + long_name + what + "'";
    const std::string short_name = std::string("-") + row.letter + (value ? "+" : "");
    // Gives '(-o --output)'{-o+,--output=}'[help]...'. The braces stay outside the quotes so that
    // zsh expands them into one specification for each spelling, and the list in parentheses stops
    // either being offered once one is used.
    return std::string("'(-") + row.letter + " --" + row.name + ")'{" + short_name + "," +
           long_name + "}'" + what + "'";
}

std::string zsh_script(std::span<const CommandListing> commands) {
    std::string text =
        "#compdef elgtool\n"
        "# zsh completion for elgtool, made by 'elgtool --completion zsh' from its options\n"
        "\n"
        "_elgtool() {\n"
        "    local curcontext=$curcontext state line ret=1\n"
        "    typeset -A opt_args\n"
        "    _arguments -C \\\n"
        "        '(- *)'{-h,--help}'[this text]' \\\n"
        "        '(- *)'{-V,--version}'[the version]' \\\n"
        "        '1:command:->command' \\\n"
        "        '*::argument:->argument' && ret=0\n"
        "    case $state in\n"
        "    command)\n"
        "        local -a commands=(\n";
    // _describe splits each entry at its first unescaped colon, so the one after the name is bare
    // and those in the summary are escaped by zsh_quoted.
    for (const CommandListing& command : commands)
        text +=
            std::string("            '") + command.name + ":" + zsh_quoted(command.summary) + "'\n";
    text +=
        "        )\n"
        "        _describe -t commands 'elgtool command' commands && ret=0\n"
        "        ;;\n"
        "    argument)\n"
        "        curcontext=${curcontext%:*:*}:elgtool-$line[1]:\n"
        "        case $line[1] in\n";
    for (const CommandListing& command : commands) {
        text +=
            std::string("        ") + command.name + ")\n" + "            _arguments -s -S \\\n";
        // Held in a variable because described gives pointers into it; passing command.rows()
        // straight to it would leave them dangling in the loop.
        const std::vector<ListedOption> options = command.rows();
        for (const auto& [option, help] : described(options))
            text += "                " + zsh_option(*option, help) + " \\\n";
        // Ends the _arguments command: every option line before it closes with a backslash, and
        // this one must not.
        text += "                '*:input:" + zsh_files_pattern(command.extensions) +
                "' && ret=0\n" + "            ;;\n";
    }
    text +=
        "        esac\n"
        "        ;;\n"
        "    esac\n"
        "    return ret\n"
        "}\n"
        "\n"
        "_elgtool \"$@\"\n";
    return text;
}

// ---- fish, over complete

std::string fish_quoted(const std::string& text) {
    std::string out = "'";
    for (const char c : text) {
        // Inside fish's '...' a backslash escapes just the quote and itself, so these two are all
        // that need one.
        if (c == '\'' || c == '\\') out += '\\';
        out += c;
    }
    return out + "'";
}

std::string fish_files(const std::string& extensions) {
    // The single quotes keep fish from running the substitution when the script is loaded; it runs
    // when completions are asked for. The extensions stay unquoted within, so that "png bmp"
    // arrives as two arguments.
    return "'(__elgtool_files " + extensions + ")'";
}

std::string fish_line(const std::string& condition, const ListedOption& option,
                      const std::string& help) {
    const OptionRow& row = option.row;
    // `condition` must come already quoted for fish, since it is added as it stands.
    std::string line = "complete -c elgtool -n " + condition;
    if (row.letter != 0) line += std::string(" -s ") + row.letter;
    line += std::string(" -l ") + row.name;
    if (row.value != nullptr) {
        const ValueCompletion value = value_completion(option);
        if (!value.words.empty()) {
            line += " -x -a " + fish_quoted(joined(value.words));
        } else if (value.folders) {
            line += " -x -a '(__fish_complete_directories)'";
        } else if (!value.extensions.empty()) {
            line += " -x -a " + fish_files(value.extensions);
        } else if (value.files) {
            // The script turns file completion off for elgtool as a whole, so -F is needed to
            // bring it back for this value; -r says a value is required, and -x elsewhere adds
            // that no files are offered.
            line += " -r -F";
        } else {
            line += " -x";
        }
    }
    return line + " -d " + fish_quoted(help) + "\n";
}

std::string fish_script(std::span<const CommandListing> commands) {
    std::vector<std::string> names;
    for (const CommandListing& command : commands)
        names.emplace_back(command.name);
    // The pattern passes through two levels of escaping: the four backslashes before the dot here
    // are two in the script, which fish reads as one, leaving a literal dot. The optional tail
    // after a tab lets through candidates that carry a description.
    std::string text =
        "# fish completion for elgtool, made by 'elgtool --completion fish' from its options\n"
        "complete -c elgtool -f\n"
        "\n"
        "# The files of these kinds (\"elg\", \"png bmp\"), in any case, and folders: fish's own\n"
        "# search lists the files of one kind first, then every other file.\n"
        "function __elgtool_files\n"
        "    __fish_complete_suffix .$argv[1] |\n"
        "        string match -ir -- '^.*(?:/|\\\\.(?:'(string join '|' $argv)'))(?:\\t.*)?$'\n"
        "end\n"
        "\n"
        "complete -c elgtool -n __fish_use_subcommand -s h -l help -d 'this text'\n"
        "complete -c elgtool -n __fish_use_subcommand -s V -l version -d 'the version'\n";
    for (const CommandListing& command : commands) {
        text += std::string("complete -c elgtool -n __fish_use_subcommand -a ") + command.name +
                " -d " + fish_quoted(command.summary) + "\n";
    }
    for (const CommandListing& command : commands) {
        const std::string condition =
            std::string("'__fish_seen_subcommand_from ") + command.name + "'";
        const std::vector<ListedOption> options = command.rows();
        for (const auto& [option, help] : described(options))
            text += fish_line(condition, *option, help);
        text +=
            "complete -c elgtool -n " + condition + " -a " + fish_files(command.extensions) + "\n";
    }
    return text;
}

}  // namespace

std::vector<ListedOption> listed_options(
    std::vector<OptionRow> rows,
    std::initializer_list<std::pair<const char*, std::string>> choices) {
    std::vector<ListedOption> listed;
    for (OptionRow& row : rows) {
        // The row is moved from here, so the loop below must read its name from listed.back().
        // Names are compared without dashes, and an entry of `choices` that matches no row has no
        // effect.
        listed.push_back({std::move(row), ""});
        for (const auto& [name, words] : choices)
            if (std::string_view(name) == listed.back().row.name) listed.back().choices = words;
    }
    return listed;
}

ValueCompletion value_completion(const ListedOption& option) {
    const OptionRow& row = option.row;
    ValueCompletion value;
    if (row.value == nullptr) return value;
    value.takes_value = true;
    // Given choices replace whatever the value's name says: the name is not looked at.
    if (!option.choices.empty()) {
        value.words = split(option.choices, ' ');
        return value;
    }
    // A value named as a list says its choices ("24|32"), and the kinds of path it takes
    // ("ELG|DIR": an ELG file or a folder of them).
    for (const std::string& part : split(row.value, '|')) {
        // A placeholder that none of these branches knows, such as "N", adds nothing: the value is
        // then required but has no completions.
        if (!is_placeholder(part)) {
            value.words.push_back(part);
        } else if (part == "DIR") {
            value.folders = true;
        } else if (part == "FILE") {
            value.files = true;
        } else if (part == "ELG" || part == "PNG" || part == "BMP") {
            value.extensions += (value.extensions.empty() ? "" : " ") + lower(part);
        }
    }
    // Each shell's code tests folders before extensions, so with both left set "ELG|DIR" would
    // offer folders and no ELG files.
    if (!value.extensions.empty()) value.folders = false;  // the files' search offers folders too
    return value;
}

std::string completion_script(const std::string& shell, std::span<const CommandListing> commands) {
    if (shell == "bash") return bash_script(commands);
    if (shell == "zsh") return zsh_script(commands);
    if (shell == "fish") return fish_script(commands);
    // Each script starts with a fixed header, so an empty result can only mean an unknown shell,
    // even when there are no commands.
    return "";
}
