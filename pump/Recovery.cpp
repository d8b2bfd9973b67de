// The target's record of pending schema changes: locking the target for a
// run, taking over an earlier version's journal file, putting back what the
// record holds (at the end of a run, and at the start of the next one after
// a run that did not end), and telling what is left.
#include <system_error>
#include <utility>

#include "Journal.h"
#include "KOVIBDataPump.h"
#include "SchemaRestore.h"
#include "Statements.h"
#include "TestPoint.h"
#include "common/TryFinally.h"
#include "ib/Database.h"
#include "ib/SQL.h"
#include "ib/Transaction.h"

namespace pump {

using Kind = TPendingChange::TKind;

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

void TKOVIBDataPump::LockTarget() {
    noRecord_.clear();
    try {
        record_ = std::make_unique<TTargetRecord>(target());
    } catch (const ERecordNotAllowed& e) {
        // A login that may not change the schema can still copy rows: the
        // run goes on without the lock, and stops at its first schema
        // change, before it is made.
        noRecord_ = e.Message;
        notice(e.Message +
               ". Without it this run holds no lock on the target: another run "
               "may use it at the same time.");
    }
}

void TKOVIBDataPump::TakeOverJournal() {
    namespace fs = std::filesystem;
    fs::path folder = journalFolder_;
    if (folder.empty()) {
        try {
            folder = TSchemaJournal::DefaultFolder();
        } catch (const ib::Exception&) {
            return;  // no home folder, so no journal of an earlier version in it
        }
    }
    const fs::path path = TSchemaJournal::PathFor(folder, JournalKey(target()));
    std::error_code error;
    if (!fs::exists(fs::symlink_status(path, error))) return;
    if (!record_)
        throw ib::Exception("Schema journal " + path.string() +
                            " of an earlier version: it cannot be taken over by a login that may "
                            "not make the target's record of pending schema changes.");
    if (const std::string why = TSchemaJournal::Untrusted(path); !why.empty()) {
        notice("Schema journal " + path.string() + " not taken over: " + why + ".");
        return;
    }
    std::vector<TPendingChange> changes;
    try {
        for (const TJournalEntry& entry : TSchemaJournal::ReadPending(path))
            changes.push_back(FactsOf(entry, target().SQLDialect()));
    } catch (ib::Exception& e) {
        e.Message = "Schema journal " + path.string() + " of an earlier version: " + e.Message +
                    ". Put back by hand what it records, then remove the file.";
        throw;
    }
    record_->Adopt(changes);
    fs::remove(path, error);
    if (error)
        throw ib::Exception("Cannot remove the schema journal " + path.string() +
                            ", whose changes are now in the target's record: " + error.message());
    notice("Schema journal " + path.string() +
           " of an earlier version taken over: " + std::to_string(changes.size()) +
           " change(s) now in the target's record of pending schema changes; the file is "
           "removed.");
}

TPutBack TKOVIBDataPump::putBack(Kind kind) {
    if (!record_) return {};
    TPutBackActions actions;
    actions.Undo = [&](const TPendingChange& change, const std::string& statement) {
        record_->PutBack(change, statement,
                         [&](const std::string& text) { logSchemaStatement(target().Name, text); });
        if (!statement.empty()) TestPoint("restoring");
    };
    actions.Retired = [&](const TPendingChange& change, const std::string& reason) {
        notice("Cannot " + Describe(change) + ": " + reason +
               "; the change is taken off the target's record of pending schema changes.");
    };
    return PutBack(*record_, target(), kind, actions);
}

void TKOVIBDataPump::raiseLeftChanges(const TPutBackAll& result, std::exception_ptr runError) {
    RaiseLeftChanges(result, runError, std::exchange(deferredReportError_, nullptr));
}

TPutBackAll TKOVIBDataPump::putBackAll() {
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

void TKOVIBDataPump::restoreSchema(std::exception_ptr runError) {
    raiseLeftChanges(putBackAll(), runError);
}

void TKOVIBDataPump::RecoverSchema() {
    const std::size_t pending = record_ ? record_->Pending().size() : 0;
    if (pending == 0) return;
    // What is put back is said before it is done, so a front end can show it
    // before the run changes anything else.
    std::string steps;
    for (const TRecoveryStep& step : RecoverySteps(target(), record_->Pending()))
        steps += (steps.empty() ? "" : "; ") + step.Description;
    notice(std::to_string(pending) +
           " schema change(s) left on the target by an earlier run that did not end; putting "
           "them back: " +
           steps + ".");
    TPutBackAll result = putBackAll();
    // A key whose rows do not allow it yet is taken over by this run:
    // re-created at its end, once the copy has replaced them. Nothing is
    // changed while a trigger or a CHECK of an earlier run is still missing.
    const TPutBack keys = std::exchange(result.Keys, {});
    raiseLeftChanges(result, nullptr);
    for (std::size_t i = 0; i < keys.Failed.size(); ++i)
        notice("Foreign key not re-created yet; this run re-creates it at its end: " +
               keys.Failed[i] + " (" + FirstLine(keys.Errors[i]) + ")");
}

void TKOVIBDataPump::Recover() {
    ib::TIBDatabase& dst = target();
    const bool opened = !dst.Connected();
    connect(dst);
    common::TryFinally(
        [&] {
            LockTarget();
            TakeOverJournal();
            if (record_->Pending().empty()) {
                notice("No schema changes of an earlier run are pending on " + dst.DatabaseName +
                       ".");
                return;
            }
            notice(std::to_string(record_->Pending().size()) +
                   " schema change(s) to put back, from the target's record (table " +
                   sql::kRecordTable + ").");
            restoreSchema(nullptr);
            notice("The target's triggers and foreign keys are back as they were before the run.");
        },
        [&] {
            record_.reset();
            if (opened) disconnect(dst);
        });
}

void TKOVIBDataPump::readRecovery(TKOVIBDataPumpPlan& plan) {
    const auto changes = TTargetRecord::Read(target());
    if (changes.empty()) return;
    plan.RecordTable = sql::kRecordTable;
    plan.Recovery = RecoverySteps(target(), changes);
}

}  // namespace pump
