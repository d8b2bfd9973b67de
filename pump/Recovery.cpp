// The schema journal of the target: opening it for a run, putting back what
// it records (at the end of a run, and at the start of the next one after a
// run that did not end), and telling what is left.
#include <utility>

#include "KOVIBDataPump.h"
#include "SchemaRestore.h"
#include "TestPoint.h"
#include "common/TryFinally.h"
#include "ib/Database.h"
#include "ib/SQL.h"
#include "ib/Transaction.h"

namespace pump {

using Kind = TJournalEntry::TKind;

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

std::filesystem::path TKOVIBDataPump::journalPath(const std::string& key) const {
    return TSchemaJournal::PathFor(journalFolder_.empty() ? TSchemaJournal::DefaultFolder()
                                                          : std::filesystem::path(journalFolder_),
                                   key);
}

void TKOVIBDataPump::OpenJournal() {
    const std::string key = JournalKey(target());
    journal_ = std::make_unique<TSchemaJournal>(journalPath(key), key);
}

TPutBack TKOVIBDataPump::putBack(Kind kind) {
    if (!journal_) return {};
    return PutBack(
        *journal_, target(), kind,
        [&](const std::string& statement) {
            ExecDDL(target(), statement);
            TestPoint("restoring");
        },
        deferredReportError_);
}

void TKOVIBDataPump::raiseLeftChanges(const TPutBackAll& result, std::exception_ptr runError) {
    RaiseLeftChanges(result, journal_.get(), runError,
                     std::exchange(deferredReportError_, nullptr));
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
    const std::size_t pending = journal_->Pending().size();
    if (pending == 0) return;
    // What is put back is said before it is done, so a front end can show it
    // before the run changes anything else.
    std::string steps;
    for (const TRecoveryStep& step : RecoverySteps(target(), journal_->Pending()))
        steps += (steps.empty() ? "" : "; ") + step.Description;
    notice("Schema journal " + journal_->Path().string() + ": " + std::to_string(pending) +
           " change(s) left on the target by an earlier run that did not end; putting them "
           "back: " +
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
            OpenJournal();
            if (journal_->Pending().empty()) {
                notice("No schema changes of an earlier run are pending on " + dst.DatabaseName +
                       ".");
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
    const auto path = journalPath(JournalKey(target()));
    const auto entries = TSchemaJournal::ReadPending(path);
    if (entries.empty()) return;
    plan.JournalFile = path.string();
    plan.Recovery = RecoverySteps(target(), entries);
}

}  // namespace pump
