/*
 * Turns the table arguments into a Selection in two passes, first against the source catalogue and
 * then against the target's, closing the first connection before opening the second. Selector
 * gathers the result in selection_ step by step, and later steps read what earlier ones stored
 * there, so the order in Run() matters. Names are compared only after resolve() has put them into
 * the catalogue's spelling. A problem ends the work with an exception that carries the text for
 * the user.
 */
#include "TableSelection.h"

#include <algorithm>

#include "common/Text.h"
#include "ib/Exception.h"
#include "ib/SQL.h"
#include "ib/Transaction.h"
#include "pump/OpenFailure.h"
#include "pump/TableNames.h"
#include "pump/copy/TableCopy.h"
#include "pump/sql/Statements.h"

namespace cli {

void OpenDatabase(ib::TIBDatabase& db, const std::string& role) {
    try {
        db.Open();
    } catch (const ib::Exception& e) {
        throw NothingChanged(pump::OpenFailure(role, db, e));
    }
}

namespace {

std::string quoted(const std::string& s) {
    return "'" + s + "'";
}

std::string joined(const std::vector<std::string>& names) {
    std::string text;
    for (const auto& name : names) text += (text.empty() ? "" : ", ") + name;
    return text;
}

// `typed` as the catalogue spells it; `where` says which argument, for messages.
std::string resolve(const ib::TStringList& catalogue, const std::string& typed,
                    const std::string& database, const std::string& where) {
    // `where` is empty for a plain table argument and quotes the whole argument for the option
    // forms, so that the message points at the right one.
    pump::NameMatch match = pump::MatchTableName(catalogue, typed);
    switch (match.kind) {
        case pump::NameMatch::Kind::Found:
            return match.name;
        case pump::NameMatch::Kind::Ambiguous:
            throw UsageProblem("table name " + quoted(typed) + where + " is ambiguous: the " +
                               database + " database has " + joined(match.candidates) +
                               "; give the exact name");
        // Leaves the switch for the throw below, so the function either returns a catalogue name
        // or raises.
        case pump::NameMatch::Kind::Unknown:
            break;
    }
    throw UsageProblem("unknown table " + quoted(typed) + where + ": the " + database +
                       " database has no such table" +
                       common::DidYouMean(common::ClosestNames(catalogue, typed)));
}

// The user tables of `db`; the connection is left open for the caller to close.
ib::TStringList catalogueOf(ib::TIBDatabase& db, const std::string& role) {
    OpenDatabase(db, role);
    return pump::UserTableNames(db);
}

class Selector {
public:
    Selector(const Settings& settings, ib::TIBDatabase& source, ib::TIBDatabase& target)
        : settings_(settings), source_(source), target_(target) {}

    // Serves one call per object, since the result is moved out at the end. The tables come first
    // because byTable() checks each option against them, and the conditions are checked while the
    // source is still open, as preparing them needs the connection.
    Selection Run() {
        const ib::TStringList catalogue = catalogueOf(source_, "source");
        chooseTables(catalogue);
        const Pairs filters = byTable(catalogue, settings_.filters);
        const Pairs renames = byTable(catalogue, settings_.renames);
        for (const auto& [table, pair] : filters) selection_.filters[table] = pair->value;
        checkConditions(filters);
        source_.Close();

        const ib::TStringList targetCatalogue = catalogueOf(target_, "target");
        // The new name is looked up in the target's catalogue, so it may be typed in another
        // letter case. This fills targetNames before requireTargetTables() reads it.
        for (const auto& [table, pair] : renames)
            selection_.targetNames[table] =
                resolve(targetCatalogue, pair->value, "target", " in " + quoted(pair->argument));
        requireTargetTables(targetCatalogue);
        target_.Close();
        return std::move(selection_);
    }

private:
    void chooseTables(const ib::TStringList& catalogue) {
        // No table arguments means the whole catalogue; an empty one is refused rather than
        // treated as a run with nothing to do.
        if (settings_.tables.empty()) {
            if (catalogue.Empty())
                throw UsageProblem("the source database " + quoted(settings_.source) +
                                   " has no user tables to copy");
            selection_.tables.Assign(catalogue);
            return;
        }
        for (const std::string& typed : settings_.tables) {
            std::string name = resolve(catalogue, typed, "source", "");
            // Compares resolved names, so with only ORDERS in the catalogue, typing "orders" and
            // "ORDERS" counts as a repeat.
            if (std::find(selection_.tables.begin(), selection_.tables.end(), name) !=
                selection_.tables.end())
                throw UsageProblem("table " + name + " is named more than once (" + quoted(typed) +
                                   ")");
            selection_.tables.Add(std::move(name));
        }
    }

    using Pairs = std::map<std::string, const TablePair*>;

    // --where or --rename arguments by source table; each must name a table
    // that is copied, and at most once.
    Pairs byTable(const ib::TStringList& catalogue, const std::vector<TablePair>& pairs) const {
        // The values point into the settings' own vectors, which must stay unchanged while the map
        // is in use.
        Pairs result;
        for (const TablePair& pair : pairs) {
            std::string name =
                resolve(catalogue, pair.table, "source", " in " + quoted(pair.argument));
            if (std::find(selection_.tables.begin(), selection_.tables.end(), name) ==
                selection_.tables.end())
                throw UsageProblem(quoted(pair.argument) + " names table " + name +
                                   ", which is not copied");
            // A second entry for the same table is not stored; `it` then points at the first one,
            // which lets the message quote both arguments.
            auto [it, added] = result.emplace(name, &pair);
            if (!added)
                throw UsageProblem(quoted(pair.argument) + " and " + quoted(it->second->argument) +
                                   " both name table " + name);
        }
        return result;
    }

    // Each condition is one expression (the engine's check, in its words)
    // and is prepared on the source as the run will send it, so that a
    // mistyped one stops the program before any change.
    void checkConditions(const Pairs& filters) {
        if (filters.empty()) return;
        for (const auto& [table, pair] : filters) pump::RequireOneCondition(table, pair->value);
        ib::TIBTransaction transaction(&source_);
        // A read-only transaction is enough, because the statements are prepared and never
        // executed.
        transaction.Params = {"read", "read_committed", "rec_version"};
        transaction.StartTransaction();
        for (const auto& [table, pair] : filters) {
            ib::TIBSQL query(&source_);
            query.SetTransaction(&transaction);
            query.SQL.SetText(pump::sql::SelectAll(table) + pump::sql::WhereClause(pair->value));
            try {
                query.Prepare();
            } catch (const ib::EIBInterBaseError& e) {
                throw UsageProblem("invalid condition in " + quoted(pair->argument) + ": " +
                                   e.Message);
            }
        }
        transaction.Rollback();
    }

    // The run would fail at the first table that the target lacks, after
    // earlier tables were already copied: refuse before anything changes.
    void requireTargetTables(const ib::TStringList& targetCatalogue) const {
        for (const std::string& table : selection_.tables) {
            // Renamed tables were already resolved against this catalogue in Run(), which raises
            // if the name is missing.
            if (selection_.targetNames.count(table)) continue;
            if (std::find(targetCatalogue.begin(), targetCatalogue.end(), table) !=
                targetCatalogue.end())
                continue;
            std::string message = "the target database has no table " + table;
            // The exact name was not found above, so a match here differs in letter case. For
            // source ORDERS and target Orders the message suggests --rename ORDERS=Orders; the run
            // does not assume it. Several such names give no hint.
            pump::NameMatch near = pump::MatchTableName(targetCatalogue, table);
            if (near.kind == pump::NameMatch::Kind::Found)
                message +=
                    " (it has " + near.name + ": use --rename " + table + "=" + near.name + ")";
            throw NothingChanged(message);
        }
    }

    const Settings& settings_;
    ib::TIBDatabase& source_;
    ib::TIBDatabase& target_;
    Selection selection_;
};

}  // namespace

const std::string& Selection::FilterOf(const std::string& sourceTable) const {
    // Static because the function returns a reference, which must stay valid after the call for
    // tables without a filter.
    static const std::string none;
    auto it = filters.find(sourceTable);
    return it == filters.end() ? none : it->second;
}

const std::string& Selection::TargetOf(const std::string& sourceTable) const {
    auto it = targetNames.find(sourceTable);
    // Without a rename this returns the caller's own argument by reference, so the result must not
    // be kept longer than the string passed in.
    return it == targetNames.end() ? sourceTable : it->second;
}

Selection SelectTables(const Settings& settings, ib::TIBDatabase& source, ib::TIBDatabase& target) {
    return Selector(settings, source, target).Run();
}

}  // namespace cli
