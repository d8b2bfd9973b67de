// Writes zqpump's manual page or its bash completion from the option table at
// build time, so that neither lists an option the program lacks or misses one.
//   zqpump_docs man TEMPLATE OUTPUT   fills @VERSION@, @OPTIONS@, @EXIT_STATUS@
//   zqpump_docs bash OUTPUT
#include <cstdio>
#include <exception>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "cli/CommandLine.h"

#ifndef ZQ_VERSION
#error "ZQ_VERSION must name the project version"
#endif

namespace {

using cli::OptionDoc;

// Text as roff reads it: backslashes kept, option dashes as minus signs, no
// line taken for a request.
std::string roff(std::string_view text) {
    std::string out;
    bool inDashes = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // A dash counts as an option dash only at the start of a word or right after another
        // option dash. In "--log-ddl" the first two become \- and the one after "log" stays a
        // plain hyphen, because inDashes went false at the "l".
        const bool wordStart = i == 0 || text[i - 1] == ' ' || text[i - 1] == '(';
        inDashes = c == '-' && (inDashes || wordStart);
        if (c == '\\')
            out += "\\e";
        else if (inDashes)
            out += "\\-";
        else
            out += c;
    }
    // A line that opens with a dot or an apostrophe is a request to roff; the zero-width \& in
    // front makes it text and prints nothing. Only the first character is looked at, so this
    // covers text of a single line.
    if (!out.empty() && (out.front() == '.' || out.front() == '\'')) out.insert(0, "\\&");
    return out;
}

// A heading is written whenever the section differs from that of the option before, so the table
// has to keep the options of a section together; a section that came back later would get a second
// heading.
std::string manOptions() {
    std::string out;
    std::string_view section;
    for (const OptionDoc& doc : cli::OptionDocs()) {
        if (doc.section != section) {
            section = doc.section;
            out += ".SS " + roff(section) + "\n";
        }
        // .TP takes the next line as the tag and what follows as the indented body, so names and
        // value share one line and the text starts a new one.
        out += ".TP\n";
        // A zero shortName means the option has no short form.
        if (doc.shortName) out += "\\fB\\-" + std::string(1, doc.shortName) + "\\fR, ";
        out += "\\fB" + roff("--" + std::string(doc.name)) + "\\fR";
        if (!doc.value.empty()) out += " \\fI" + roff(doc.value) + "\\fR";
        out += "\n" + roff(doc.text) + "\n";
    }
    return out;
}

std::string manExitStatuses() {
    std::string out;
    for (const cli::ExitStatusDoc& exit : cli::ExitStatusDocs())
        out += ".TP\n.B " + std::to_string(exit.status) + "\n" + roff(exit.text) + "\n";
    return out;
}

void replaceAll(std::string& text, std::string_view mark, const std::string& by) {
    bool found = false;
    // The search goes on behind the inserted text, so a mark which that text itself contains is
    // not replaced and cannot keep the loop running for ever.
    for (std::size_t at = text.find(mark); at != std::string::npos;
         at = text.find(mark, at + by.size())) {
        text.replace(at, mark.size(), by);
        found = true;
    }
    // A lost or misspelt mark fails the run instead of giving a page without its options.
    if (!found) throw std::runtime_error("the manual page template lacks " + std::string(mark));
}

std::string manPage(const std::string& templatePath) {
    std::ifstream in(templatePath);
    if (!in) throw std::runtime_error("cannot read " + templatePath);
    std::ostringstream text;
    text << in.rdbuf();
    std::string page = text.str();
    replaceAll(page, "@VERSION@", ZQ_VERSION);
    // The marks stand on lines of their own; the generated text ends its last line.
    replaceAll(page, "@OPTIONS@\n", manOptions());
    replaceAll(page, "@EXIT_STATUS@\n", manExitStatuses());
    return page;
}

// The spellings of an option, as a shell case pattern: --name|-x.
std::string spellings(const OptionDoc& doc) {
    std::string names = "--" + std::string(doc.name);
    if (doc.shortName) names += "|-" + std::string(1, doc.shortName);
    return names;
}

void appendJoined(std::string& list, std::string_view separator, std::string_view item) {
    if (!list.empty()) list += separator;
    list += item;
}

// One arm of the completion's `case $prev in`: the values compgen offers
// after these options (`compgen` arguments; none: offer nothing).
std::string caseArm(const std::string& patterns, const std::string& compgen) {
    std::string arm = "        " + patterns + ")\n";
    // Without arguments the arm only returns, which leaves COMPREPLY empty: after such an option
    // neither option names nor files are offered.
    if (!compgen.empty())
        arm += "            mapfile -t COMPREPLY < <(compgen " + compgen + " -- \"$cur\")\n";
    return arm + "            return ;;\n";
}

std::string bashCompletion() {
    std::string files, folders, freeValues, choiceArms, all;
    for (const OptionDoc& doc : cli::OptionDocs()) {
        appendJoined(all, " ", "--" + std::string(doc.name));
        if (doc.shortName) appendJoined(all, " ", "-" + std::string(1, doc.shortName));
        // A flag needs no arm: the word after it is completed as though the flag were not there.
        if (doc.value.empty()) continue;
        // Choices are tested before the kind of value, so an option with a fixed list offers that
        // list whatever its value is called. The list goes between single quotes in the script, so
        // no choice may hold one.
        if (!doc.choices.empty()) {
            std::string words;
            for (std::string_view choice : doc.choices) appendJoined(words, " ", choice);
            choiceArms += caseArm(spellings(doc), "-W '" + words + "'");
        } else if (doc.value == "FILE") {
            appendJoined(files, "|", spellings(doc));
        } else if (doc.value == "DIR") {
            appendJoined(folders, "|", spellings(doc));
        } else {
            appendJoined(freeValues, "|", spellings(doc));
        }
    }
    std::string out =
        R"(# bash completion for zqpump                               -*- shell-script -*-
# Made from zqpump's option table when zqpump is built.

_zqpump()
{
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}
    # bash splits --name=value at "=".
    if [[ $cur == = ]]; then
        cur=
    elif [[ $prev == = ]] && ((COMP_CWORD >= 2)); then
        prev=${COMP_WORDS[COMP_CWORD-2]}
    fi
    COMPREPLY=()
    case $prev in
)";
    // An arm with no pattern would be a syntax error in bash, so a group without options is left
    // out.
    if (!files.empty()) out += caseArm(files, "-f");
    if (!folders.empty()) out += caseArm(folders, "-d");
    out += choiceArms;
    if (!freeValues.empty()) out += caseArm(freeValues, "");
    out += R"(    esac
    if [[ $cur == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W ')" +
           all + R"(' -- "$cur")
        return
    fi
    # SOURCE, TARGET: database files.
    mapfile -t COMPREPLY < <(compgen -f -- "$cur")
}
complete -o filenames -F _zqpump zqpump
)";
    return out;
}

void write(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    // Closing flushes the buffer, so the one test after it catches a failed open, a failed write
    // and a full disk alike.
    out.close();
    if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    try {
        if (args.size() == 3 && args[0] == "man") {
            write(args[2], manPage(args[1]));
        } else if (args.size() == 2 && args[0] == "bash") {
            write(args[1], bashCompletion());
        } else {
            std::cerr << "usage: zqpump_docs man TEMPLATE OUTPUT | zqpump_docs bash OUTPUT\n";
            return 2;
        }
    } catch (const std::exception& e) {
        std::cerr << "zqpump_docs: " << e.what() << '\n';
        return 1;
    }
    return 0;
}
