/*
 * Turns zqpump's arguments into settings, a usage error, or a request for help or the version. One
 * constant table of options drives parsing, the help text and the options replayed on a resumed
 * run. The parser walks the arguments once: each option's function writes into a shared Settings,
 * and the option is also noted there by its long name. Operands are only collected on the way and
 * judged after the last argument, because what they may be depends on whether --resume or
 * --recover stood anywhere on the line.
 */
#include "CommandLine.h"

#include <algorithm>
#include <cctype>
#include <iterator>

#include "Program.h"
#include "common/Text.h"

namespace cli {

namespace {

using report::TRunChoices;

// What an option does to the settings; returns an error message or "".
using Apply = std::string (*)(Settings&, std::string_view value, std::string_view option);

// One row of the option table, joining what the help shows with the function that carries the
// option out. A row that leaves out withResume is refused beside --resume, so a new option has to
// be marked on purpose.
struct KnownOption {
    OptionDoc doc;
    Apply apply;
    // Whether --resume takes it: it changes only the login, how fast the run
    // goes or how it is shown, never what the resumed run copies.
    bool withResume = false;

    // The placeholder shown in the help doubles as the switch: "N" makes --commit-every take a
    // value, and "" makes --quiet a plain flag.
    bool takesValue() const { return !doc.value.empty(); }
};

std::string quoted(std::string_view s) {
    return "'" + std::string(s) + "'";
}

// Only a length of zero is refused; a value of blanks alone passes. As with the apply functions,
// "" means no error.
std::string nonEmpty(std::string_view value, std::string_view option) {
    return value.empty() ? "option " + std::string(option) + " needs a non-empty value" : "";
}

// TABLE=VALUE with both parts present; the table part loses surrounding blanks.
std::string splitPair(std::string_view value, std::string_view option, std::string_view form,
                      bool trimValue, TablePair& pair) {
    // The first '=' divides the pair, so the second part may hold more of them: "T=A=1" gives
    // table T and "A=1".
    const auto eq = value.find('=');
    // Built before the checks because all of them fail with this same message.
    const std::string bad =
        "invalid " + std::string(option) + " " + quoted(value) + ": expected " + std::string(form);
    if (eq == std::string_view::npos) return bad;
    std::string_view table = common::TrimBlanks(value.substr(0, eq));
    std::string_view rest = value.substr(eq + 1);
    // The second part is tested without its blanks even where it is stored with them, so "T=  " is
    // refused for a condition too.
    if (table.empty() || common::TrimBlanks(rest).empty()) return bad;
    // The views are copied into strings here. With trimValue " A = B " becomes "A" and "B";
    // without it the second part stays " B ". The third part keeps the option and the whole value
    // as given, such as "--where T=A=1".
    pair = {std::string(table), std::string(trimValue ? common::TrimBlanks(rest) : rest),
            std::string(option) + " " + std::string(value)};
    return "";
}

// The rules of a whole-number choice; a choice without any does not compile.
constexpr const report::TNumberChoice& numberChoice(std::int32_t TRunChoices::*choice) {
    for (const report::TNumberChoice& number : report::kNumberChoices)
        if (number.Choice == choice) return number;
    // A throw cannot be part of a constant expression, so reaching it while setCount's constexpr
    // reference is initialized stops the build instead of raising an error at run time.
    throw std::logic_error("a whole-number choice missing from report::kNumberChoices");
}

// A whole number into a choice, held to its rules.
template <std::int32_t TRunChoices::*Choice>
std::string setCount(Settings& s, std::string_view value, std::string_view) {
    // Being constexpr, the reference forces the look-up to happen at compile time, once for each
    // choice the template is used with.
    static constexpr const report::TNumberChoice& number = numberChoice(Choice);
    return report::ReadNumber(number, value, s.choices.*Choice);
}

// The names of --transfer, beside the paths they choose.
constexpr std::string_view kTransferNames[] = {"auto", "server", "blocks", "rows"};
// Matched to kTransferNames by position, so an entry must be added, moved or removed in both
// arrays together.
constexpr pump::TKOVIBDataPumpTransferMode kTransferModes[] = {pump::tmAuto, pump::tmServer,
                                                               pump::tmBlocks, pump::tmRows};
// Catches arrays of different length, but not entries in a different order.
static_assert(std::size(kTransferNames) == std::size(kTransferModes));

// The name must match exactly, case included: "Auto" is refused. On a refusal the transfer choice
// keeps its earlier value.
std::string applyTransfer(Settings& s, std::string_view value, std::string_view option) {
    for (std::size_t i = 0; i < std::size(kTransferNames); ++i) {
        if (value != kTransferNames[i]) continue;
        s.choices.Transfer = kTransferModes[i];
        return "";
    }
    std::string expected;
    for (std::size_t i = 0; i < std::size(kTransferNames); ++i) {
        // Commas go between the names except before the last, which gets "or". With four names, i
        // = 3 makes i + 1 equal to the size, giving "auto, server, blocks or rows".
        if (i > 0) expected += i + 1 < std::size(kTransferNames) ? ", " : " or ";
        expected += kTransferNames[i];
    }
    return "invalid " + std::string(option) + " " + quoted(value) + ": expected " + expected;
}

// The condition keeps its blanks as typed. Each use adds one more filter, and a pair that could
// not be split adds none.
std::string applyWhere(Settings& s, std::string_view value, std::string_view option) {
    TablePair pair;
    std::string error = splitPair(value, option, "TABLE=CONDITION", false, pair);
    if (error.empty()) s.filters.push_back(std::move(pair));
    return error;
}

// Unlike a condition, the target name loses its surrounding blanks, since both parts are table
// names.
std::string applyRename(Settings& s, std::string_view value, std::string_view option) {
    TablePair pair;
    std::string error = splitPair(value, option, "SOURCE=TARGET", true, pair);
    if (error.empty()) s.renames.push_back(std::move(pair));
    return error;
}

// The member pointer is a template argument, so each field gets a function of its own with the
// plain signature that Apply demands. A later use of the option replaces the earlier text.
template <auto Member>
std::string setText(Settings& s, std::string_view value, std::string_view option) {
    std::string error = nonEmpty(value, option);
    if (error.empty()) s.*Member = std::string(value);
    return error;
}

// The value to store is fixed in the table row, so both text arguments are ignored and the
// function cannot fail.
template <auto Member, bool Value>
std::string setFlag(Settings& s, std::string_view, std::string_view) {
    s.*Member = Value;
    return "";
}

// Does for the nested choices what setText does for the settings. Nothing but emptiness is checked
// here; Operands has the choices judged together once all options are read.
template <auto Choice>
std::string setChoiceText(Settings& s, std::string_view value, std::string_view option) {
    std::string error = nonEmpty(value, option);
    if (error.empty()) s.choices.*Choice = std::string(value);
    return error;
}

// Two opposite options, such as --log-ddl and --no-log-ddl, write the same field with different
// values, so the one given last decides.
template <auto Choice, bool Value>
std::string setChoice(Settings& s, std::string_view, std::string_view) {
    s.choices.*Choice = Value;
    return "";
}

// Serves --help and --version: Run recognizes them by name right after they are applied and
// returns at once, so there is nothing to store.
std::string noAction(Settings&, std::string_view, std::string_view) {
    return "";
}

constexpr std::size_t kHelpWidth = 80;
// Counts the characters before the text, so an option's description starts after 29 of them.
constexpr std::size_t kHelpTextColumn = 29;

// Appends text and a line end, breaking lines between words before kHelpWidth;
// `column` is where the text starts on the current line, `indent` where it
// starts on the next ones.
void appendWrapped(std::string& out, std::string_view text, std::size_t column,
                   std::size_t indent) {
    // The first word is written without a blank or a line break, even when it is wider than the
    // line.
    bool first = true;
    while (!text.empty()) {
        const std::size_t blank = text.find(' ');
        const std::string_view word = text.substr(0, blank);
        // The last word needs this test: npos + 1 wraps round to 0, so the same word would be cut
        // off again and again without end.
        text = blank == std::string_view::npos ? std::string_view() : text.substr(blank + 1);
        // The 1 is the blank before the word. From column 70 a word of 9 letters ends at exactly
        // 80 and stays; one of 10 letters would reach 81 and moves to the next line.
        if (!first && column + 1 + word.size() > kHelpWidth) {
            out += '\n';
            out.append(indent, ' ');
            column = indent;
        } else if (!first) {
            out += ' ';
            ++column;
        }
        out += word;
        column += word.size();
        first = false;
    }
    // Written even for an empty text, so the caller's line is ended in every case.
    out += '\n';
}

// The help starts a heading whenever the section changes from one option to the next, so the
// options of a section must stand together in kOptions or its heading appears twice.
constexpr std::string_view kLogin = "Login";
constexpr std::string_view kRun = "Run";
constexpr std::string_view kCharSets = "Character sets";
constexpr std::string_view kJournal = "Pending schema changes";
constexpr std::string_view kOutput = "Output";
// Gives the bare true at the end of a table row a readable name.
constexpr bool kWithResume = true;

// In the order --help lists them.
constexpr KnownOption kOptions[] = {
    {{"user", 'u', "NAME", kLogin, "user for both databases (default: $ISC_USER)"},
     setText<&Settings::user>,
     kWithResume},
    {{"password-file", 0, "FILE", kLogin,
      "read the password from the first line of FILE; else $ISC_PASSWORD; else, with a user "
      "and a terminal, a prompt"},
     setText<&Settings::passwordFile>,
     kWithResume},

    {{"no-empty", 0, "", kRun, "do not empty the target tables first"},
     setChoice<&TRunChoices::EmptyTargetTables, false>},
    {{"ignore-duplicates", 0, "", kRun, "skip rows whose unique key is already there"},
     setChoice<&TRunChoices::IgnoreDuplicates, true>},
    {{"no-resolve-circular", 0, "", kRun, "keep the foreign keys that form two-table cycles"},
     setChoice<&TRunChoices::ResolveCircularDependencies, false>},
    {{"no-sort", 0, "", kRun, "copy in the order given, not parents first"},
     setChoice<&TRunChoices::SortDependencies, false>},
    {{"keep-triggers", 0, "", kRun, "leave the target's triggers switched on"},
     setChoice<&TRunChoices::DisableTriggers, false>},
    {{"commit-every", 0, "N", kRun, "commit every N rows (default 1000; 0: once a table)"},
     setCount<&TRunChoices::CommitRecords>,
     kWithResume},
    {{"parallel", 0, "N", kRun,
      "copy up to N tables at the same time, each on connections of its own, a table once the "
      "tables it refers to are copied (default 1: one after the other)"},
     setCount<&TRunChoices::Parallel>,
     kWithResume},
    {{"transfer", 0, "HOW", kRun,
      "how rows travel: auto (default), server (the target's engine reads the source), blocks "
      "(many rows per statement) or rows (one per statement)",
      kTransferNames},
     applyTransfer},
    {{"where", 0, "TABLE=CONDITION", kRun,
      "copy only the rows of TABLE that meet CONDITION, one SQL expression"},
     applyWhere},
    {{"rename", 0, "SOURCE=TARGET", kRun, "copy source table SOURCE into target table TARGET"},
     applyRename},
    {{"stop-on-error", 0, "", kRun,
      "end the run at the first error in a table's rows (default: report it, leave out the "
      "value, row or table, and go on)"},
     setChoice<&TRunChoices::StopOnError, true>},
    {{"single-transaction", 0, "", kRun,
      "empty and copy every table in one transaction, committed at the end: a run that fails "
      "or is stopped leaves the target's rows as they were"},
     setChoice<&TRunChoices::SingleTransaction, true>},
    {{"lock-timeout", 0, "SECONDS", kRun,
      "wait at most this long for a row that another transaction holds (default 60; 0: do "
      "not wait)"},
     setCount<&TRunChoices::LockTimeout>,
     kWithResume},
    {{"defer-checks", 0, "", kRun,
      "drop the copied tables' CHECK constraints for the run, then name the rows that break "
      "them (exit status 3)"},
     setChoice<&TRunChoices::DeferChecks, true>},
    {{"sync-generators", 0, "", kRun,
      "after the copy, set the target's generators and identity columns to where the "
      "source's stand (default: name those left behind)"},
     setChoice<&TRunChoices::SyncGenerators, true>},
    {{"defer-indexes", 0, "", kRun,
      "for each emptied table of at least 20000 rows, switch its plain indexes off and drop its "
      "foreign keys to emptied tables for the copy, then rebuild each once, sorted (default)"},
     setChoice<&TRunChoices::DeferIndexes, true>},
    {{"no-defer-indexes", 0, "", kRun, "keep every index and key active during the copy"},
     setChoice<&TRunChoices::DeferIndexes, false>},
    {{"no-forced-writes", 0, "", kRun,
      "switch the target's forced writes off for the run and back on at its end: faster, but "
      "a machine crash (not a killed program) during the run can cost the whole target, so "
      "only for a target that can be made again; refused while other programs are connected "
      "to it"},
     setChoice<&TRunChoices::ForcedWritesOff, true>},
    {{"dry-run", 0, "", kRun, "show what a run would do and change nothing"},
     setFlag<&Settings::dryRun, true>},
    {{"verify", 0, "", kRun,
      "after the copy, compare each table's rows and values between source and target"},
     setChoice<&TRunChoices::Verify, true>,
     kWithResume},

    {{"source-charset", 0, "CS", kCharSets,
      "read the source's text of character set NONE as text of CS (such as WIN1252); the "
      "engine converts it into each target column's set (default: its bytes go unchanged)"},
     setChoiceText<&TRunChoices::SourceCharSet>},
    {{"charset", 0, "CS", kCharSets, "the connection character set of both databases"},
     setChoiceText<&TRunChoices::ConnectionCharSet>},
    {{"replacement-char", 0, "C", kCharSets,
      "put C in place of a character that cannot be converted (a byte CS leaves without a "
      "character, a character the target's set lacks) and count them (default: report it as "
      "an error)"},
     setChoiceText<&TRunChoices::ReplacementCharacter>},

    {{"recover", 0, "", kJournal,
      "put back what a run that did not end left changed on TARGET (triggers off, keys or "
      "checks dropped), as the target's own record holds it; a run on TARGET does this first "
      "by itself"},
     setFlag<&Settings::recover, true>},
    {{"resume", 0, "", kJournal,
      "finish the run on TARGET that was stopped or failed: with that run's choices, tables, "
      "conditions and names, copy again each table it did not complete (complete ones stay as "
      "they are, their keys to the tables copied again set aside meanwhile); a run ended "
      "before it recorded its choices changed no row: its schema changes are put back and "
      "nothing is left to copy. Of this command line it takes only the options that change "
      "the login, how fast the run goes or how it is shown:"},
     setFlag<&Settings::resume, true>,
     kWithResume},
    {{"trust-record", 0, "", kJournal,
      "act on a target's record that another login could have written (its owner, the "
      "database's owner, a login granted writes or RDB$ADMIN): its pending changes, and with "
      "--resume its run; without it those logins are named and nothing is changed"},
     setChoice<&TRunChoices::TrustRecord, true>,
     kWithResume},
    {{"journal-dir", 0, "DIR", kJournal,
      "where earlier versions kept their schema journal files, taken over by the first run "
      "on each target (default: $XDG_STATE_HOME/zqdatapump/journals, else "
      "~/.local/state/zqdatapump/journals)"},
     setChoiceText<&TRunChoices::JournalFolder>,
     kWithResume},

    {{"log", 'l', "FILE", kOutput,
      "append the status lines to FILE instead of standard output, after a first line with the "
      "time, the databases and the choices that differ from the defaults, and before a last "
      "line with the summary"},
     setText<&Settings::logFile>,
     kWithResume},
    {{"log-ddl", 0, "", kOutput, "list schema statements (default)"},
     setChoice<&TRunChoices::LogDDL, true>,
     kWithResume},
    {{"no-log-ddl", 0, "", kOutput, "do not list schema statements"},
     setChoice<&TRunChoices::LogDDL, false>,
     kWithResume},
    {{"log-dml", 0, "", kOutput, "list data statements, one line per row"},
     setChoice<&TRunChoices::LogDML, true>,
     kWithResume},
    {{"quiet", 'q', "", kOutput,
      "no status lines or summary on standard output; errors, rows that break a deferred "
      "CHECK and --verify's tables that differ still go to standard error"},
     setFlag<&Settings::quiet, true>,
     kWithResume},
    {{"help", 0, "", kOutput, "show the usage, the options and the exit statuses"},
     noAction,
     kWithResume},
    {{"version", 0, "", kOutput, "show the version"}, noAction, kWithResume},
};

constexpr ExitStatusDoc kExitStatuses[] = {
    {kAllCopied, "every row of every table was copied (dry run: the run can go ahead)"},
    {kFailed,
     "the run failed or was stopped by a signal: the target's triggers and keys are put back "
     "and its work since the last commit is undone; or it could not start (dry run: the tables "
     "cannot be ordered); or "
     "changes are left in the target's record of pending schema changes (named in the message; "
     "--recover: not all came back); or another run holds the target"},
    {kUsageError,
     "nothing was changed: a usage error, a database that cannot be opened, a table the target "
     "lacks, or a run refused before its first change (having put back what an earlier run "
     "left pending, it says what)"},
    {kSkipped,
     "the run completed, but rows or tables were skipped (errors let pass, or duplicates "
     "skipped by --ignore-duplicates), or copied rows break a CHECK that --defer-checks "
     "deferred (the rows stay in the target, named by their keys), or a unique index or "
     "foreign key set aside for the copy that the rows break (it stays pending, named)"},
    {kDiffers, "--verify: a table differs between source and target after the run"},
};

// The help of --defer-indexes names the line.
static_assert(pump::TKOVIBDataPump::kDeferIndexesFromRows == 20000);

// --resume's text ends with the options it takes, as the table marks them.
OptionDoc docOf(const KnownOption& option) {
    // Works on a copy, since the table is constant; options other than --resume get their text
    // back as it stands there.
    OptionDoc doc = option.doc;
    if (doc.name != "resume") return doc;
    // The doc holds only a view of its text, so the joined string must outlive this call. Being
    // static, it is built at the first call and shared by later ones.
    static const std::string text = [&doc] {
        std::string names;
        for (const KnownOption& other : kOptions)
            if (other.withResume && other.doc.name != "resume" && other.doc.name != "help" &&
                other.doc.name != "version")
                names += (names.empty() ? " --" : ", --") + std::string(other.doc.name);
        // The names begin with a blank and follow the colon that ends the table's text: " --user,
        // --password-file, --commit-every" and so on. They come from the withResume marks, so the
        // help and the check in Operands cannot disagree.
        return std::string(doc.text) + names + "; any other option is refused";
    }();
    doc.text = text;
    return doc;
}

// Takes the name without its dashes and wants it whole: a shortened name finds nothing. The result
// points into the constant table, so it stays valid, and is null when there is no such option.
const KnownOption* findLong(std::string_view name) {
    auto it = std::find_if(std::begin(kOptions), std::end(kOptions),
                           [&](const KnownOption& o) { return o.doc.name == name; });
    return it == std::end(kOptions) ? nullptr : it;
}

// Options without a short form hold 0 there, so a search for 0 would hit the first of them; the
// caller must pass a real letter.
const KnownOption* findShort(char c) {
    auto it = std::find_if(std::begin(kOptions), std::end(kOptions),
                           [&](const KnownOption& o) { return o.doc.shortName == c; });
    return it == std::end(kOptions) ? nullptr : it;
}

// Firebird's own tools take -user NAME and -password PW, each also cut
// short to three letters or more (-use, -pas) and in any case: the long
// name meant, else none.
std::optional<std::string_view> firebirdToolName(std::string_view arg) {
    // Four characters are the dash and three letters. Anything shorter, such as -u, is left to the
    // short options, and a second dash to the long ones.
    if (arg.size() < 4 || arg[0] != '-' || arg[1] == '-') return std::nullopt;
    const std::string_view word = arg.substr(1);
    for (std::string_view name : {"user", "password"}) {
        // A longer word cannot be a shortened name, and the comparison below would read past the
        // end of the name. So "-username" is no match here and is later read as -u with the value
        // "sername".
        if (word.size() > name.size()) continue;
        // Only the typed letters are lowered, since the names are in lower case already: "-USE"
        // gives user and "-pass" gives password. The cast is needed because tolower is undefined
        // for negative characters.
        if (std::equal(word.begin(), word.end(), name.begin(), [](char a, char b) {
                return std::tolower(static_cast<unsigned char>(a)) == b;
            }))
            return name;
    }
    return std::nullopt;
}

// Names only the option: what follows "=" could be a password typed by mistake.
std::string unknownOption(std::string_view name) {
    // The long and short parsers cut the argument down to its name before calling this, so "-pabc"
    // is reported as '-p' alone. The spellings firebirdToolName knows get the same advice.
    if (name == "--password" || name == "-p" || firebirdToolName(name) == "password")
        return "unknown option " + quoted(name) +
               ": a password is never taken on the command line; use --password-file FILE or "
               "ISC_PASSWORD";
    // The dashes are put on because the typed name still carries its own when the two are
    // compared.
    std::vector<std::string> longNames;
    for (const KnownOption& option : kOptions)
        longNames.push_back("--" + std::string(option.doc.name));
    return "unknown option " + quoted(name) +
           common::DidYouMean(common::ClosestNames(longNames, name));
}

// Reads one command line. The position i_ is shared between the loop in Run and nextValue, which
// moves it past an option's value, and settings_ gathers what the options say until Operands
// completes it. Options may stand before, between or after the operands.
class Parser {
public:
    explicit Parser(const std::vector<std::string_view>& args) : args_(args) {}

    // The first error, --help or --version ends the reading, so whichever comes first on the line
    // decides the result.
    CommandLine Run() {
        std::vector<std::string_view> operands;
        bool optionsEnded = false;
        for (i_ = 0; i_ < args_.size(); ++i_) {
            std::string_view arg = args_[i_];
            // An empty argument and a lone "-" count as operands. The length test also makes
            // arg[0] and arg[1] valid in the branches below.
            if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
                operands.push_back(arg);
            } else if (arg == "--") {
                // The marker itself is dropped, and whatever follows is an operand even with a
                // dash in front, which lets a file name start with one.
                optionsEnded = true;
            } else if (const auto name = firebirdToolName(arg)) {
                // This branch has to come before the short options, or "-user" would be taken as
                // -u with the value "ser".
                if (*name == "password") return UsageError{unknownOption(arg)};
                std::string error;
                // These spellings have no inline value, so the next argument is used. The returned
                // pointer is not needed: a failure shows in the error text.
                applyValue(findLong(*name), std::nullopt, arg, "--user", error);
                if (!error.empty()) return UsageError{error};
            } else {
                std::string error;
                const KnownOption* known =
                    arg[1] == '-' ? longOption(arg, error) : shortOption(arg, error);
                // The option pointer is null only when an error is set, so this return must stay
                // ahead of the lines that use it.
                if (!error.empty()) return UsageError{error};
                // Answered before the operands are looked at, so --help works without any database
                // names.
                if (known->doc.name == "help") return HelpRequest{};
                if (known->doc.name == "version") return VersionRequest{};
            }
        }
        return Operands(operands);
    }

private:
    // --name, --name=value or --name value.
    const KnownOption* longOption(std::string_view arg, std::string& error) {
        // Only the first '=' counts: "--where=T=A=1" has the name "--where" and the value "T=A=1".
        const auto eq = arg.find('=');
        std::string_view name = arg.substr(0, eq);
        const KnownOption* known = findLong(name.substr(2));
        if (!known) {
            error = unknownOption(name);
            return nullptr;
        }
        // The presence of '=' is what matters, so "--quiet=" is refused although nothing follows
        // it.
        if (eq != std::string_view::npos && !known->takesValue()) {
            error = "option " + std::string(name) + " takes no value";
            return nullptr;
        }
        if (!known->takesValue()) {
            error = known->apply(settings_, {}, name);
            note(*known, {});
            return known;
        }
        // Keeps an empty value apart from none at all: "--log=" passes "" on and is refused as
        // empty, while "--log" takes the next argument.
        std::optional<std::string_view> inlineValue;
        if (eq != std::string_view::npos) inlineValue = arg.substr(eq + 1);
        return applyValue(known, inlineValue, name, name, error);
    }

    // -x, -xVALUE or -x VALUE; short options are not bundled.
    const KnownOption* shortOption(std::string_view arg, std::string& error) {
        std::string_view name = arg.substr(0, 2);
        const KnownOption* known = findShort(arg[1]);
        if (!known) {
            error = unknownOption(name);
            return nullptr;
        }
        // The apply function gets the long name for its messages, whichever form was typed.
        const std::string longName = "--" + std::string(known->doc.name);
        if (!known->takesValue()) {
            // Letters after a flag are refused rather than read as further flags, so "-qu" is an
            // error.
            if (arg.size() > 2) {
                error = "option " + std::string(name) + " takes no value";
                return nullptr;
            }
            error = known->apply(settings_, {}, longName);
            note(*known, {});
            return known;
        }
        std::optional<std::string_view> inlineValue;
        // Everything after the letter belongs to the value, an '=' included.
        if (arg.size() > 2) inlineValue = arg.substr(2);
        return applyValue(known, inlineValue, name, longName, error);
    }

    // Applies an option's value: the one written with it, else the next argument.
    const KnownOption* applyValue(const KnownOption* known, std::optional<std::string_view> value,
                                  std::string_view typed, std::string_view longName,
                                  std::string& error) {
        // Asked for only when no value was written with the option, because the call uses up an
        // argument. That argument is taken as it is, even with a dash in front: "--log --quiet"
        // names a file "--quiet".
        if (!value) value = nextValue();
        if (!value) {
            // Names the option as it was typed, while errors about the value itself use the long
            // name.
            error = "option " + std::string(typed) + " needs a value";
            return nullptr;
        }
        error = known->apply(settings_, *value, longName);
        note(*known, *value);
        return known;
    }

    // Records the table's name rather than the typed one, so -u, -use and --user all become
    // "user"; a flag gets an empty value. Operands checks this list against --resume, and
    // ApplyResumeOptions replays it in order.
    void note(const KnownOption& known, std::string_view value) {
        settings_.given.emplace_back(known.doc.name, value);
    }

    // Moves i_ onto the argument it returns, so the loop in Run goes on behind it. At the end of
    // the line it returns nothing and i_ stays put.
    std::optional<std::string_view> nextValue() {
        if (i_ + 1 >= args_.size()) return std::nullopt;
        return args_[++i_];
    }

    CommandLine Operands(const std::vector<std::string_view>& operands) {
        // Checked here and not while parsing, because --resume may come after the option it rules
        // out, as in "--no-sort --resume A B". The noted names come from the table, so findLong
        // finds each of them.
        if (settings_.resume)
            for (const auto& [name, value] : settings_.given)
                if (!findLong(name)->withResume)
                    return UsageError{"option --" + name +
                                      " cannot go with --resume, which finishes the run with "
                                      "that run's own tables, conditions, names and choices; "
                                      "give it to a new run instead"};
        // Waits until every option has been applied, since a choice may be overridden by a later
        // one. It applies to --recover as well.
        if (const std::string problem = report::ChoicesProblem(settings_.choices); !problem.empty())
            return UsageError{problem};
        // Must return before the checks that ask for two databases. --recover together with
        // --resume does not get this far, as --recover is not marked withResume.
        if (settings_.recover) {
            if (operands.size() != 1 || operands[0].empty())
                return UsageError{"--recover takes exactly one operand: the TARGET database name"};
            settings_.target = operands[0];
            return settings_;
        }
        // These two size checks come before any use of operands[0] and operands[1] below.
        if (operands.empty()) return UsageError{"missing SOURCE and TARGET database names"};
        if (operands.size() < 2) return UsageError{"missing TARGET database name"};
        if (settings_.resume && operands.size() > 2)
            return UsageError{"--resume copies the tables of the run it finishes: name no TABLE"};
        if (operands[0].empty()) return UsageError{"the SOURCE database name is empty"};
        if (operands[1].empty()) return UsageError{"the TARGET database name is empty"};
        settings_.source = operands[0];
        settings_.target = operands[1];
        for (std::size_t k = 2; k < operands.size(); ++k) {
            // A blank name is an error and not simply skipped: skipping the only one would leave
            // the list empty, and the help gives that the meaning of every user table.
            if (common::TrimBlanks(operands[k]).empty()) return UsageError{"a TABLE name is empty"};
            settings_.tables.emplace_back(common::TrimBlanks(operands[k]));
        }
        return settings_;
    }

    // Only a reference, so the caller's vector must live as long as the parser.
    const std::vector<std::string_view>& args_;
    std::size_t i_ = 0;
    Settings settings_;
};

}  // namespace

// Each call uses a fresh parser, so nothing carries over from one command line to the next.
CommandLine ParseCommandLine(const std::vector<std::string_view>& args) {
    return Parser(args).Run();
}

// Lays the options of this command line over the settings of the run being resumed. Only options
// really given are replayed, so without --commit-every the resumed run keeps its own number
// instead of falling back to the default. The list must come from ParseCommandLine: its names are
// looked up without a null check, and the errors are ignored because the same values have already
// been accepted by the same functions.
void ApplyResumeOptions(const Settings& given, Settings& resumed) {
    for (const auto& [name, value] : given.given) {
        const KnownOption* option = findLong(name);
        if (option->withResume) option->apply(resumed, value, "--" + name);
    }
}

// Goes through docOf, so the text of --resume includes its list of options here as well.
std::vector<OptionDoc> OptionDocs() {
    std::vector<OptionDoc> docs;
    for (const KnownOption& option : kOptions) docs.push_back(docOf(option));
    return docs;
}

// The span refers to a constant array with static lifetime, so callers may keep it.
std::span<const ExitStatusDoc> ExitStatusDocs() {
    return kExitStatuses;
}

std::string HelpText() {
    std::string out = R"(Usage: zqpump [options] SOURCE TARGET [TABLE ...]
       zqpump [options] --recover TARGET
       zqpump [options] --resume SOURCE TARGET

Copies the rows of the named tables (without any: every user table of SOURCE)
from the SOURCE database into the tables of the same name in TARGET.
A database is a file path (opened by the embedded engine), or host:/path or
host/port:/path (through a server). TABLE is matched against the source's
tables: the exact name first, else the one name that differs only in case.
)";
    // Starts out empty, which no section name is, so the first option gets a heading too.
    std::string_view section;
    for (const KnownOption& option : kOptions) {
        const OptionDoc doc = docOf(option);
        if (doc.section != section) {
            section = doc.section;
            out += "\n" + std::string(section) + ":\n";
        }
        // Both forms are 8 characters wide up to the long name, so the names line up whether or
        // not there is a short letter.
        std::string name = doc.shortName ? std::string("  -") + doc.shortName + ", --" : "      --";
        name += doc.name;
        if (option.takesValue()) name += " " + std::string(doc.value);
        out += name;
        // A name too long for its column keeps two blanks before its text.
        const std::size_t gap =
            name.size() + 2 <= kHelpTextColumn ? kHelpTextColumn - name.size() : 2;
        // "  -u, --user NAME" is 17 characters and gets 12 blanks, reaching column 29. "
        // --where TABLE=CONDITION" fills all 29, so it gets 2 and its text starts at column 31.
        out.append(gap, ' ');
        // The real starting column is passed so that the first line wraps correctly after a long
        // name; the following lines return to the common column.
        appendWrapped(out, doc.text, name.size() + gap, kHelpTextColumn);
    }
    out += "\nExit status:\n";
    for (const ExitStatusDoc& exit : kExitStatuses) {
        const std::string status = "  " + std::to_string(exit.status) + "  ";
        out += status;
        // The same width serves as start and indent, so further lines stand under the first word:
        // 5 characters for a one-digit status.
        appendWrapped(out, exit.text, status.size(), status.size());
    }
    return out;
}

}  // namespace cli
