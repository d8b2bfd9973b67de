// The schema journal of the target: opening it for a run, putting back what
// it records (at the end of a run, and at the start of the next one after a
// run that did not end), and telling what is left.
#include <algorithm>
#include <cctype>
#include <utility>

#include "KOVIBDataPump.h"
#include "PrivateConnection.h"
#include "QueryRows.h"
#include "Statements.h"
#include "TestPoint.h"
#include "common/TryFinally.h"
#include "ib/Database.h"
#include "ib/SQL.h"
#include "ib/Transaction.h"

namespace pump {

namespace {

using Kind = TJournalEntry::TKind;

// The server part of a connection string, lower case; empty for a file the
// embedded engine opens, and for this machine's own server, which opens the
// same files.
std::string serverOf(const std::string& databaseName) {
    std::string host;
    if (auto scheme = databaseName.find("://"); scheme != std::string::npos) {
        auto start = scheme + 3;
        host = databaseName.substr(start, databaseName.find_first_of(":/", start) - start);
    } else if (auto colon = databaseName.find(':'); colon != std::string::npos && colon > 1) {
        host = databaseName.substr(0, colon);
        host = host.substr(0, host.find('/'));  // host/port
    }
    std::transform(host.begin(), host.end(), host.begin(), [](unsigned char c) { return std::tolower(c); });
    if (host == "localhost" || host == "127.0.0.1" || host == "::1" || host == "[::1]") host.clear();
    return host;
}

std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

std::string describe(const TJournalEntry& entry) {
    switch (entry.Kind) {
        case Kind::TriggerOff: return "switch trigger " + entry.Object + " back on";
        case Kind::KeyDropped: return "re-create foreign key " + entry.Object + " on " + entry.Table;
        case Kind::CheckDropped: break;
    }
    return "re-create check constraint " + entry.Object + " on " + entry.Table;
}

// Whether the catalogue still shows the change: the trigger exists and is
// inactive, or the constraint is missing. Read in a transaction of its own, so it
// sees what the schema statements just committed.
bool stillChanged(TPrivateConnection& own, const TJournalEntry& entry) {
    ib::TIBSQL& query = own.Statement;
    const bool trigger = entry.Kind == Kind::TriggerOff;
    query.SQL.SetText(trigger ? sql::kTriggerInactive : sql::kConstraintCount);
    own.Transaction.Params = {"read", "read_committed", "rec_version"};
    own.Transaction.StartTransaction();
    bool changed = false;
    common::TryFinally(
        [&] {
            query.Prepare();
            query.ParamByName(trigger ? "TRIGGERNAME" : "CONSTRAINTNAME").SetAsString(entry.Object);
            ForEachRow(query, [&](ib::TIBSQL& row) {
                changed = trigger ? !row.Fields(0).IsNull() && row.Fields(0).AsInteger() != 0
                                  : row.Fields(0).AsInteger() == 0;
                return false;
            });
        },
        [&] {
            query.FreeHandle();
            own.Transaction.EndSilently();
        });
    return changed;
}

}  // namespace

void TKOVIBDataPump::DoNotice(const std::string& Text) {
    if (OnNotice) OnNotice(*this, Text);
}

void TKOVIBDataPump::notice(const std::string& text) {
    if (!deferReports_) {
        DoNotice(text);
        return;
    }
    try {
        DoNotice(text);
    } catch (...) {
        if (!deferredReportError_) deferredReportError_ = std::current_exception();
    }
}

std::string TKOVIBDataPump::targetKey() {
    // The file as the engine names it, not as the user typed it: an alias, a
    // relative path or the server's name for this machine find one journal.
    ib::TIBDatabase& db = target();
    ib::TIBTransaction transaction(&db);
    transaction.Params = {"read", "read_committed", "rec_version"};
    ib::TIBSQL query(&db);
    query.SetTransaction(&transaction);
    query.SQL.SetText(sql::kDatabaseFile);
    transaction.StartTransaction();
    std::string file;
    common::TryFinally(
        [&] {
            query.Prepare();
            ForEachRow(query, [&](ib::TIBSQL& row) {
                file = row.Fields(0).AsTrimString();
                return false;
            });
        },
        [&] {
            query.FreeHandle();
            transaction.EndSilently();
        });
    const std::string server = serverOf(db.DatabaseName);
    return server.empty() ? file : server + ":" + file;
}

std::filesystem::path TKOVIBDataPump::journalPath(const std::string& key) const {
    return TSchemaJournal::PathFor(
        journalFolder_.empty() ? TSchemaJournal::DefaultFolder() : std::filesystem::path(journalFolder_), key);
}

void TKOVIBDataPump::OpenJournal() {
    const std::string key = targetKey();
    journal_ = std::make_unique<TSchemaJournal>(journalPath(key), key);
}

TKOVIBDataPump::TPutBack TKOVIBDataPump::putBack(Kind kind) {
    TPutBack result;
    if (!journal_) return result;
    std::vector<TJournalEntry> entries;
    for (const auto& entry : journal_->Pending())
        if (entry.Kind == kind) entries.push_back(entry);
    if (entries.empty()) return result;

    auto fail = [&](const TJournalEntry& entry) {
        result.Failed.push_back(entry.Undo);
        try {
            throw;
        } catch (const std::exception& e) {
            result.Errors.push_back(e.what());
        }
        if (!result.FirstError) result.FirstError = std::current_exception();
    };
    // A connection of its own: the run's may be lost, cancelled or in the
    // middle of a transaction that must not see these reads.
    TPrivateConnection own(target());
    try {
        own.Database.Open();
    } catch (const std::exception&) {
        for (const auto& entry : entries) fail(entry);
        return result;
    }
    for (const auto& entry : entries) {
        try {
            if (stillChanged(own, entry)) {
                ExecDDL(target(), entry.Undo);
                TestPoint("restoring");
            }
        } catch (const std::exception&) {
            fail(entry);
            continue;
        }
        try {
            journal_->RecordUndone(kind, entry.Object);
        } catch (...) {
            // The change is back; only its record is missing, and recovery
            // checks the catalogue before it undoes anything.
            if (!deferredReportError_) deferredReportError_ = std::current_exception();
        }
    }
    try {
        own.Database.Close();
    } catch (const std::exception&) {
        // Nothing of ours is open on it any more.
    }
    return result;
}

void TKOVIBDataPump::raiseLeftChanges(const TPutBackAll& result, std::exception_ptr runError) {
    const auto& [keys, checks, triggers] = result;
    std::string left;
    auto list = [&](const TPutBack& part, const char* heading) {
        if (part.Failed.empty()) return;
        left += heading;
        for (const auto& statement : part.Failed) left += "\n" + statement;
    };
    list(keys, "\nForeign keys not re-created:");
    list(checks, "\nCheck constraints not re-created:");
    list(triggers, "\nTriggers not switched back on:");
    if (!left.empty() && journal_)
        left += "\nThey stay in the schema journal " + journal_->Path().string() +
                "; the next run on this target, or a recovery, puts them back once the rows allow it.";

    std::exception_ptr report = std::exchange(deferredReportError_, nullptr);
    std::exception_ptr travelling = runError;
    for (const TPutBack* part : {&keys, &checks, &triggers})
        if (!travelling) travelling = part->FirstError;
    if (!travelling) travelling = report;
    if (!travelling) return;
    try {
        std::rethrow_exception(travelling);
    } catch (ib::Exception& e) {
        e.Message += left;
        throw;
    }
}

TKOVIBDataPump::TPutBackAll TKOVIBDataPump::putBackAll() {
    deferReports_ = true;
    TPutBackAll result;
    common::TryFinally(
        [&] {
            result.Keys = putBack(Kind::KeyDropped);
            result.Checks = putBack(Kind::CheckDropped);
            result.Triggers = putBack(Kind::TriggerOff);
        },
        [&] { deferReports_ = false; });
    return result;
}

void TKOVIBDataPump::restoreSchema(std::exception_ptr runError) { raiseLeftChanges(putBackAll(), runError); }

void TKOVIBDataPump::RecoverSchema() {
    const std::size_t pending = journal_->Pending().size();
    if (pending == 0) return;
    notice("Schema journal " + journal_->Path().string() + ": " + std::to_string(pending) +
           " change(s) left on the target by an earlier run that did not end; putting them back.");
    TPutBackAll result = putBackAll();
    // A key whose rows do not allow it yet is taken over by this run:
    // re-created at its end, once the copy has replaced them. Nothing is
    // changed while a trigger or a CHECK of an earlier run is still missing.
    const TPutBack keys = std::exchange(result.Keys, {});
    raiseLeftChanges(result, nullptr);
    for (std::size_t i = 0; i < keys.Failed.size(); ++i)
        notice("Foreign key not re-created yet; this run re-creates it at its end: " + keys.Failed[i] + " (" +
               firstLine(keys.Errors[i]) + ")");
}

void TKOVIBDataPump::Recover() {
    ib::TIBDatabase& dst = target();
    const bool opened = !dst.Connected();
    connect(dst);
    common::TryFinally(
        [&] {
            OpenJournal();
            if (journal_->Pending().empty()) {
                notice("No schema changes of an earlier run are pending on " + dst.DatabaseName + ".");
                return;
            }
            notice("Schema journal " + journal_->Path().string() + ": " +
                   std::to_string(journal_->Pending().size()) + " change(s) to put back.");
            restoreSchema(nullptr);
            notice("The target's triggers and foreign keys are back as they were before the run.");
        },
        [&] {
            journal_.reset();
            if (opened) disconnect(dst);
        });
}

void TKOVIBDataPump::readRecovery(TKOVIBDataPumpPlan& plan) {
    const auto path = journalPath(targetKey());
    const auto entries = TSchemaJournal::ReadPending(path);
    if (entries.empty()) return;
    plan.JournalFile = path.string();
    TPrivateConnection own(target());
    own.Database.Open();
    for (const auto& entry : entries)
        plan.Recovery.push_back({describe(entry), stillChanged(own, entry) ? entry.Undo : std::string()});
    own.Database.Close();
}

}  // namespace pump
