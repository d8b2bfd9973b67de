/*
 * Builds the lines that open and close a run in the log; it only returns text and writes nothing
 * itself. The opening line walks a table of phrase makers and joins the phrases of the choices
 * that differ from the defaults, while the closing lines fold a message of several lines into one.
 * Both the defaults and the table are constants set up at program start, so RunStartLine must not
 * be called from another file's static initialiser.
 */
#include "RunLog.h"

#include <ctime>
#include <functional>
#include <string_view>
#include <type_traits>
#include <utility>

#include "StatusLines.h"
#include "common/Text.h"

namespace report {

namespace {

// The one home of the defaults: a choice is named only where it differs.
const TRunChoices kDefaults{};

// The phrase of one choice as made; empty when it is as in kDefaults.
using TChoicePhrase = std::function<std::string(const TRunChoices&)>;

// Ties a member of TRunChoices to the wording of its value. The function returned compares the
// member with the same one in kDefaults and calls `text` only when they differ.
// std::type_identity_t keeps the second parameter out of deduction: T comes from the member
// pointer alone, so a lambda can be passed as it is.
template <typename T>
TChoicePhrase phrase(T TRunChoices::*choice,
                     std::type_identity_t<std::function<std::string(const T&)>> text) {
    return [choice, text = std::move(text)](const TRunChoices& choices) {
        return choices.*choice == kDefaults.*choice ? std::string() : text(choices.*choice);
    };
}

// A switch names the side chosen, so the phrase stays true whichever side
// the default is on.
TChoicePhrase phrase(bool TRunChoices::*choice, std::string on, std::string off) {
    // A member and one callable are two arguments, so this call goes to the template above with T
    // = bool and not back to this overload.
    return phrase(choice, [on = std::move(on), off = std::move(off)](const bool& value) {
        return value ? on : off;
    });
}

// For a choice whose empty value has a meaning of its own: the folder "/j" gives "journal folder
// /j", an empty one gives `whenEmpty` alone.
std::string orElse(const std::string& value, const std::string& phraseOfValue,
                   const char* whenEmpty) {
    return value.empty() ? std::string(whenEmpty) : phraseOfValue + value;
}

// In the order of TRunChoices; a new choice is one row.
const TChoicePhrase kChoicePhrases[] = {
    phrase(&TRunChoices::SortDependencies, "tables in dependency order",
           "tables in the order given"),
    phrase(&TRunChoices::DisableTriggers, "triggers switched off", "triggers left on"),
    phrase(&TRunChoices::EmptyTargetTables, "target tables emptied", "target tables not emptied"),
    phrase(&TRunChoices::IgnoreDuplicates, "duplicates skipped", "duplicates are errors"),
    phrase(&TRunChoices::ResolveCircularDependencies, "two-table key cycles dropped for the copy",
           "two-table key cycles kept"),
    phrase(&TRunChoices::SingleTransaction, "single transaction", "commits during the run"),
    phrase(&TRunChoices::DeferChecks, "checks deferred", "checks tested as rows arrive"),
    phrase(&TRunChoices::SyncGenerators, "generators synchronised", "generators left as they are"),
    phrase(&TRunChoices::DeferIndexes, "indexes of large tables rebuilt after the copy",
           "indexes kept during the copy"),
    phrase(&TRunChoices::ForcedWritesOff, "target's forced writes off for the run",
           "target's forced writes as they are"),
    phrase(&TRunChoices::CommitRecords,
           [](const std::int32_t& rows) {
               // Asked only for a value other than the default 1000: 0 gives "commit once a
               // table", 500 gives "commit every 500 rows".
               return rows == 0 ? "commit once a table"
                                : "commit every " + std::to_string(rows) + " rows";
           }),
    phrase(&TRunChoices::LockTimeout,
           [](const std::int32_t& seconds) {
               return seconds == 0 ? "no waiting for locks"
                                   : "lock time-out " + std::to_string(seconds) + " s";
           }),
    phrase(&TRunChoices::Parallel,
           [](const std::int32_t& tables) {
               return tables <= 1 ? "one table at a time"
                                  : std::to_string(tables) + " tables at once";
           }),
    phrase(&TRunChoices::JournalFolder,
           [](const std::string& folder) {
               return orElse(folder, "journal folder ", "journal in the user's state folder");
           }),
    phrase(&TRunChoices::Transfer,
           [](const pump::TKOVIBDataPumpTransferMode& path) {
               return "transfer " + (path == pump::tmAuto ? "auto" : PathName(path));
           }),
    phrase(&TRunChoices::SourceCharSet,
           [](const std::string& set) {
               return orElse(set, "source character set ", "source text as bytes");
           }),
    phrase(&TRunChoices::ConnectionCharSet,
           [](const std::string& set) {
               return orElse(set, "connection character set ",
                             "connection character set as configured");
           }),
    phrase(&TRunChoices::ReplacementCharacter,
           [](const std::string& character) {
               return character.empty() ? "characters that cannot be converted are errors"
                                        : "replacement character \"" + character + "\"";
           }),
    phrase(&TRunChoices::LogDDL, "schema statements listed", "schema statements not listed"),
    phrase(&TRunChoices::LogDML, "data statements listed", "data statements not listed"),
    phrase(&TRunChoices::StopOnError, "stop at the first error", "errors let pass"),
    phrase(&TRunChoices::Verify, "verify", "no verify"),
};

std::string choicesText(const TRunChoices& choices) {
    std::string text;
    // A choice left at its default yields an empty part and is passed over, and the comma goes in
    // front of a part only once there is text, so no stray separator appears.
    for (const auto& phraseOf : kChoicePhrases)
        if (std::string part = phraseOf(choices); !part.empty())
            text += (text.empty() ? "" : ", ") + part;
    return text.empty() ? "default choices" : text;
}

// ISO-like, to the second, as the clock on the user's wall reads.
std::string localTime(std::chrono::system_clock::time_point when) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    // localtime_r fills this struct of the caller's own, so the result does not sit in a buffer
    // that other threads share.
    std::tm local{};
    ::localtime_r(&seconds, &local);
    // The format takes 19 characters for a four-digit year, plus the closing null.
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

// What joins two lines of a message: one that ends in a colon or a comma
// already runs on into the next.
const char* joint(char lastOfLine) {
    return lastOfLine == ':' || lastOfLine == ',' || lastOfLine == ';' ? " " : "; ";
}

// The engine's messages run over several lines; the log's closing line is one.
std::string oneLine(std::string_view text) {
    std::string line;
    for (;;) {
        // Cuts at a CR or an LF, whichever comes first, so a CR LF pair leaves an empty part
        // between the two, which adds neither text nor a joint. "lock conflict", "at table:" and
        // "ORDERS" on three lines become "lock conflict; at table: ORDERS".
        const std::size_t end = text.find_first_of("\r\n");
        const std::string_view part = common::TrimBlanks(text.substr(0, end));
        // The joint depends on the last character gathered so far, so it has to be added before
        // the part itself.
        if (!part.empty() && !line.empty()) line += joint(line.back());
        line += part;
        // Tested after the part is added, since the last line of a message has no break after it
        // and would otherwise be lost.
        if (end == std::string_view::npos) return line;
        // Drops the break as well. A text that ends in a break leaves an empty view, in which the
        // next search finds nothing, and the loop ends.
        text.remove_prefix(end + 1);
    }
}

}  // namespace

std::string RunStartLine(const std::string& source, const std::string& target,
                         const TRunChoices& choices, std::chrono::system_clock::time_point when) {
    return "Run " + localTime(when) + ": " + source + " -> " + target + "; " + choicesText(choices);
}

std::string FailedSummaryLine(const std::string& message) {
    return "Summary: the run failed: " + oneLine(message);
}

std::string StoppedSummaryLine(const ib::Exception& e) {
    // StoppedText works from the exception itself; its result is folded too, so that the closing
    // line stays one line.
    return "Summary: the run was stopped: " + oneLine(StoppedText(e));
}

}  // namespace report
