/*
 * Writes a run's recipe as lines of text and reads it back. DescribeRun and apply walk the same
 * tables of flags, numbers and texts, so a choice listed there is written and read under one name;
 * the transfer mode, tables, filters and renames are spelled out in both and must be kept in step
 * by hand. ReadRun splits the text, unescapes each value, lets apply set it, and at the end holds
 * the whole to ChoicesProblem. A setting absent from the text keeps its default.
 */
#include "RunRecipe.h"

#include <charconv>
#include <cstdint>

#include "ib/Exception.h"

namespace report {

namespace {

struct TFlag {
    const char* Name;
    bool TRunChoices::*Choice;
};
// These names are the stored format: after a change of one, ReadRun refuses a text written under
// the former name.
constexpr TFlag kFlags[] = {
    {"sort", &TRunChoices::SortDependencies},
    {"triggers-off", &TRunChoices::DisableTriggers},
    {"empty", &TRunChoices::EmptyTargetTables},
    {"ignore-duplicates", &TRunChoices::IgnoreDuplicates},
    {"resolve-circular", &TRunChoices::ResolveCircularDependencies},
    {"single-transaction", &TRunChoices::SingleTransaction},
    {"defer-checks", &TRunChoices::DeferChecks},
    {"sync-generators", &TRunChoices::SyncGenerators},
    {"defer-indexes", &TRunChoices::DeferIndexes},
    {"forced-writes-off", &TRunChoices::ForcedWritesOff},
    {"stop-on-error", &TRunChoices::StopOnError},
    {"verify", &TRunChoices::Verify},
};

struct TText {
    const char* Name;
    std::string TRunChoices::*Choice;
};
constexpr TText kTexts[] = {
    {"source-charset", &TRunChoices::SourceCharSet},
    {"charset", &TRunChoices::ConnectionCharSet},
    {"replacement-char", &TRunChoices::ReplacementCharacter},
};

// Keeps a value on one line, since ReadRun splits at line breaks. The backslash is doubled as
// well; otherwise a value holding a backslash followed by an n would read back as a line break.
std::string escaped(const std::string& value) {
    std::string text;
    for (char c : value) {
        if (c == '\\')
            text += "\\\\";
        else if (c == '\n')
            text += "\\n";
        else
            text += c;
    }
    return text;
}

std::string unescaped(const std::string& text) {
    std::string value;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A backslash at the very end has nothing to escape and is kept as it stands, which also
        // keeps the ++i below inside the text.
        if (text[i] != '\\' || i + 1 == text.size()) {
            value += text[i];
            continue;
        }
        // The condition is complete before either branch is evaluated, so text[i] is already the
        // character after the backslash: an n gives a line break, anything else stands for itself.
        value += text[++i] == 'n' ? '\n' : text[i];
    }
    return value;
}

// Takes the whole of `value` as a number or raises; `line` serves the message only. Ranges are
// tested elsewhere: in apply for the transfer mode, in ChoicesProblem for the rest.
std::int32_t numberOf(const std::string& line, const std::string& value) {
    std::int32_t n = 0;
    const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
    if (ec != std::errc() || end != value.data() + value.size())
        throw ib::Exception(
            "The unfinished run's choices hold a line this version does not read: " + line);
    return n;
}

// Sets the setting `name` of `recipe`; false when there is none of that name.
bool apply(TRunRecipe& recipe, const std::string& name, const std::string& value,
           const std::string& line) {
    TRunChoices& c = recipe.Choices;
    for (const TFlag& flag : kFlags)
        if (name == flag.Name) {
            c.*flag.Choice = value == "1";
            return true;
        }
    for (const TNumberChoice& number : kNumberChoices)
        if (name == number.Name) {
            c.*number.Choice = numberOf(line, value);
            return true;
        }
    for (const TText& text : kTexts)
        if (name == text.Name) {
            c.*text.Choice = value;
            return true;
        }
    if (name == "transfer") {
        const int mode = numberOf(line, value);
        // Tested before the cast, so that Transfer takes no number outside tmAuto to tmRows; false
        // makes ReadRun raise with the line.
        if (mode < pump::tmAuto || mode > pump::tmRows) return false;
        c.Transfer = static_cast<pump::TKOVIBDataPumpTransferMode>(mode);
    } else if (name == "table") {
        recipe.Tables.push_back(value);
    } else if (name == "where-table") {
        // A filter takes two lines. This one opens the pair with an empty condition and
        // where-condition fills in the latest pair, so the order of lines matters, and a condition
        // before any table is refused. Renames work the same way.
        recipe.Filters.emplace_back(value, "");
    } else if (name == "where-condition" && !recipe.Filters.empty()) {
        recipe.Filters.back().second = value;
    } else if (name == "rename-source") {
        recipe.Renames.emplace_back(value, "");
    } else if (name == "rename-target" && !recipe.Renames.empty()) {
        recipe.Renames.back().second = value;
    } else {
        return false;
    }
    return true;
}

}  // namespace

std::string DescribeRun(const TRunRecipe& recipe) {
    const TRunChoices& c = recipe.Choices;
    std::string text;
    auto line = [&](const std::string& name, const std::string& value) {
        text += name + "=" + escaped(value) + "\n";
    };
    for (const TFlag& flag : kFlags) line(flag.Name, c.*flag.Choice ? "1" : "0");
    for (const TNumberChoice& number : kNumberChoices)
        line(std::string(number.Name), std::to_string(c.*number.Choice));
    for (const TText& t : kTexts) line(t.Name, c.*t.Choice);
    line("transfer", std::to_string(static_cast<int>(c.Transfer)));
    for (const std::string& table : recipe.Tables) line("table", table);
    for (const auto& [table, condition] : recipe.Filters) {
        line("where-table", table);
        line("where-condition", condition);
    }
    for (const auto& [source, target] : recipe.Renames) {
        line("rename-source", source);
        line("rename-target", target);
    }
    return text;
}

TRunRecipe ReadRun(const std::string& text) {
    TRunRecipe recipe;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        // The last line may lack its break; it then runs to the end of the text, and `start` moves
        // past the end, which stops the loop.
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        // The first equals sign parts name from value, so a condition such as QTY=5 keeps its own.
        const std::size_t equals = line.find('=');
        const std::string name = line.substr(0, equals);
        const std::string value =
            equals == std::string::npos ? "" : unescaped(line.substr(equals + 1));
        if (equals == std::string::npos || !apply(recipe, name, value, line))
            throw ib::Exception(
                "The unfinished run's choices hold a line this version does not read: " + line);
    }
    // Held to the rules of a choice made now: a run cannot take what no
    // front end would let it be given.
    if (const std::string problem = ChoicesProblem(recipe.Choices); !problem.empty())
        throw ib::Exception("The unfinished run's choices hold one that no run takes: " + problem);
    return recipe;
}

}  // namespace report
