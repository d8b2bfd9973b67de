/*
 * Turns a plan that is already made into the text of a dry run; it only reads the plan and the
 * selection. PlanText appends section after section to one string: what stands in the way of the
 * run, the copy order, the schema changes, then the rows of each table and their total. Each
 * section before the total ends with LF, so one that has nothing to say can be left out without
 * disturbing the next. The finished text has no LF at its end, because Console::Out adds it.
 */
#include "PlanText.h"

#include <algorithm>

#include "CommandLine.h"
#include "Console.h"
#include "pump/copy/CharSets.h"
#include "report/StatusLines.h"

namespace cli {

namespace {

// Puts `indent` before each line and LF after it: "A\nB\n" with two blanks gives "  A\n  B\n".
// Breaks at the end go first, or a statement ending in LF would be followed by a line of blanks.
std::string indented(const std::string& text, const std::string& indent) {
    std::string result;
    std::string plain = PlainLineBreaks(text);
    while (!plain.empty() && plain.back() == '\n') plain.pop_back();
    std::size_t start = 0;
    // With "<=" an empty text still gives one line, holding just the indent. After the last line
    // `start` is one past the size, which ends the loop.
    while (start <= plain.size()) {
        auto end = plain.find('\n', start);
        if (end == std::string::npos) end = plain.size();
        result += indent + plain.substr(start, end - start) + "\n";
        start = end + 1;
    }
    return result;
}

// The comparison is exact, so names that differ only in case are shown as a rename.
std::string tableLabel(const std::string& source, const std::string& target) {
    return source == target ? source : source + " -> " + target;
}

// Counts bytes; a text already as wide or wider is returned as it is.
std::string padded(std::string text, std::size_t width) {
    if (text.size() < width) text += std::string(width - text.size(), ' ');
    return text;
}

}  // namespace

std::string PlanText(const pump::TKOVIBDataPumpPlan& plan, const Selection& selection,
                     bool emptiesTargets) {
    std::string text = "Dry run: nothing is changed.\n";
    if (!plan.RecordTable.empty()) {
        text +=
            "Schema changes of an earlier run that did not end, recorded in the target "
            "(table " +
            plan.RecordTable + "):\nPut back first:\n";
        // A step without a statement has nothing to execute and is marked on its own line; the
        // others show their statement beneath.
        for (const auto& step : plan.Recovery)
            text += "  " + step.Description +
                    (step.Statement.empty() ? " (already back)\n"
                                            : "\n" + indented(step.Statement, "    "));
    }
    // This list, ReferringTables and OrderError are also what makes Program::dryRun return
    // kFailed; a new reason for refusal belongs in both places. The account goes on after them, so
    // a reader sees the rest of the plan too.
    if (!plan.CascadedTables.Empty())
        text +=
            "Emptying the chosen tables would delete or change rows of tables outside the run, so the "
            "run would be refused: " +
            plan.CascadedTables.CommaText() + "\n";
    if (!plan.ReferringTables.Empty())
        text +=
            "Rows of tables outside the run refer to tables that emptying would empty, so the run "
            "would be refused: " +
            pump::ReferringText(plan.ReferringTables) + "\n";
    if (!plan.OrderError.empty()) {
        text += "The tables cannot be ordered, so the run would fail:\n" +
                indented(plan.OrderError, "  ");
    } else {
        text += "Copy order:\n";
        // The two lists run in parallel: entry i of the target list is where entry i of the source
        // list goes, so it must be at least as long.
        for (int i = 0; i < plan.OrderedSourceTables.Count(); ++i)
            text += "  " + std::to_string(i + 1) + ". " +
                    tableLabel(plan.OrderedSourceTables[i], plan.OrderedTargetTables[i]) + "\n";
    }
    text += std::string("Target tables emptied first: ") + (emptiesTargets ? "yes" : "no") + "\n";

    // The std::string is needed: "+" cannot join two plain character pointers.
    text += "Foreign keys dropped and re-created:" +
            std::string(plan.ForeignKeys.empty() ? " none\n" : "\n");
    for (const auto& key : plan.ForeignKeys)
        text += "  " + key.Table + "." + key.Constraint + "\n" +
                indented(key.DropStatement, "    ") + indented(key.CreateStatement, "    ");

    text += "Triggers switched off and on again:" +
            std::string(plan.Triggers.empty() ? " none\n" : "\n");
    for (const auto& trigger : plan.Triggers) text += "  " + trigger + "\n";

    // One heading serves both lists, so either of them is enough to print it.
    if (!plan.SetAsideIndexes.empty() || !plan.SetAsideKeys.empty())
        text += "Set aside for the copy and rebuilt after it:\n";
    for (const auto& index : plan.SetAsideIndexes)
        text += "  index " + index.Table + "." + index.Index + "\n";
    for (const auto& key : plan.SetAsideKeys)
        text += "  foreign key " + key.Table + "." + key.Constraint + "\n" +
                indented(key.CreateStatement, "    ");
    if (!plan.SetAsideOff.empty()) text += "Indexes: " + plan.SetAsideOff + "\n";
    if (plan.ForcedWritesOff) text += "The target's forced writes: off for the run\n";

    if (!plan.Checks.empty()) text += "CHECK constraints dropped and re-created:\n";
    for (const auto& check : plan.Checks)
        text += "  " + check.Table + "." + check.Constraint + "\n" +
                indented(check.CreateStatement, "    ");
    // These lines need no heading, as each names its generator and both values.
    for (const auto& generator : plan.Generators)
        text += "Generator " + generator.Name + ": source " +
                std::to_string(generator.SourceValue) + ", target " +
                std::to_string(generator.TargetValue) + "\n";

    // Without tables there is no total to end the text, so the LF of the last section is taken off
    // here. The text is never empty at this point: the "Dry run" line is in it.
    if (plan.Tables.empty()) {
        text.pop_back();
        return text;
    }
    // A first pass over the tables finds the widest label and row count, which must be known
    // before the first line is written. With 5 and 1200 rows the width is 4, and the 5 gets three
    // blanks before it.
    std::size_t labelWidth = 0, rowsWidth = 0;
    std::int64_t total = 0;
    for (const auto& table : plan.Tables) {
        labelWidth = std::max(labelWidth, tableLabel(table.SourceTable, table.TargetTable).size());
        rowsWidth = std::max(rowsWidth, std::to_string(table.Rows).size());
        total += table.Rows;
    }
    text += "Rows to copy:\n";
    for (const auto& table : plan.Tables) {
        std::string rows = std::to_string(table.Rows);
        // The subtraction cannot wrap below zero, since rowsWidth is the maximum over these same
        // counts.
        std::string line = "  " +
                           padded(tableLabel(table.SourceTable, table.TargetTable), labelWidth) +
                           "  " + std::string(rowsWidth - rows.size(), ' ') + rows;
        line += "  " + report::PathName(table.Transfer);
        // Conditions are looked up by the source name, also for a renamed table.
        const std::string& filter = selection.FilterOf(table.SourceTable);
        if (!filter.empty()) line += "  where " + filter;
        text += line + "\n";
        // From here on come the notes on this table, indented below its line, each only when it
        // applies.
        std::string notCopied;
        for (const auto& column : table.ColumnsNotCopied)
            notCopied += (notCopied.empty() ? "" : ", ") + column;
        if (!table.TransferReason.empty())
            text += "    not the server path: " + table.TransferReason + "\n";
        if (!notCopied.empty()) text += "    columns not copied: " + notCopied + "\n";
        if (!table.LossyColumns.empty())
            text += "    values that lose information: " +
                    report::LossyColumnsText(table.LossyColumns) + "\n";
        if (!table.ColumnsFromDefault.empty())
            text += "    filled from its default: " + report::CommaList(table.ColumnsFromDefault) +
                    "\n";
        std::string inSourceCharSet;
        for (const auto& column : table.ColumnsInSourceCharSet)
            inSourceCharSet += (inSourceCharSet.empty() ? "" : ", ") + column;
        if (!inSourceCharSet.empty())
            text += "    NONE text read as " + plan.SourceCharSet + ": " + inSourceCharSet + "\n";
        // The hint is followed by the option's name, taken from the shared constant so that it
        // matches what the command line calls it.
        if (!table.NoneTextColumns.empty())
            text += "    " + pump::NoneTextHint(table.NoneTextReadAs, table.NoneTextColumns) +
                    " (" + kSourceCharSetOption + ")\n";
    }
    text += "Total: " + report::Counted(total, "row", "rows") + " in " +
            report::Counted(static_cast<std::int64_t>(plan.Tables.size()), "table", "tables");
    return text;
}

}  // namespace cli
