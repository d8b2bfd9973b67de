// The target's record of pending schema changes: locking the target for a
// run, taking over an earlier version's journal file, putting back what the
// record holds (at the end of a run, and at the start of the next one after
// a run that did not end), and telling what is left.
#include <algorithm>
#include <system_error>
#include <utility>

#include "KOVIBDataPump.h"
#include "common/TryFinally.h"
#include "ib/Database.h"
#include "ib/SQL.h"
#include "ib/Transaction.h"
#include "pump/Run.h"
#include "pump/safety/Journal.h"
#include "pump/safety/RunHold.h"
#include "pump/safety/SchemaGuard.h"
#include "pump/safety/SchemaRestore.h"
#include "pump/safety/TestPoint.h"
#include "pump/sql/Statements.h"

namespace pump {

void TKOVIBDataPump::DoNotice(const std::string& Text) {
    if (OnNotice) OnNotice(*this, Text);
}

void TKOVIBDataPump::LockTarget() {
    TSchemaGuard::TReports reports;
    reports.Statement = [this](const std::string& text) { DoLogSQL(target().Name, dpsDDL, text); };
    reports.Notice = [this](const std::string& text) { DoNotice(text); };
    reports.PutBackOne = [] { TestPoint("restoring"); };
    run().Guard = std::make_unique<TSchemaGuard>(target(), std::move(reports), trustRecord_);
}

void TKOVIBDataPump::HoldDatabases() {
    run().Hold = std::make_unique<TRunHold>(source(), target());
    if (const std::string other = run().Hold->OtherRun(); !other.empty()) throw ECheckError(other);
    if (const std::string others = AttachmentsText(run().Hold->OtherPrograms()); !others.empty())
        DoNotice("Other programs are connected to the target " + target().DatabaseName + " (" +
                 others +
                 "). Rows they write during the run skip the triggers it switches off, and may "
                 "break the keys and indexes it sets aside; close them before a run.");
}

namespace {
void removeJournal(const std::filesystem::path& path) {
    std::error_code error;
    std::filesystem::remove(path, error);
    if (error)
        throw ib::Exception("Cannot remove the schema journal " + path.string() +
                            ", whose changes are now in the target's record: " + error.message());
}
}  // namespace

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
    const fs::path path = TSchemaJournal::Find(folder, JournalKey(target()));
    if (path.empty()) return;
    if (!run().Guard->Recording())
        throw ib::Exception("Schema journal " + path.string() +
                            " of an earlier version: it cannot be taken over by a login that may "
                            "not make the target's record of pending schema changes.");
    if (const std::string why = TSchemaJournal::Untrusted(path); !why.empty()) {
        DoNotice("Schema journal " + path.string() + " not taken over: " + why + ".");
        return;
    }
    // A run that ended between taking the file over and removing it left
    // both: the record has its changes, which may since have been put back.
    const std::string journal = TSchemaJournal::Identity(path);
    if (run().Guard->Adopted(journal)) {
        removeJournal(path);
        run().JournalTakenOver = path.string();
        run().Guard->ForgetAdopted(journal);
        DoNotice("Schema journal " + path.string() +
                 " of an earlier version was taken over already; the file is removed.");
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
    run().Guard->Adopt(changes, journal);
    TestPoint("journal-taken");
    removeJournal(path);
    run().JournalTakenOver = path.string();
    run().Guard->ForgetAdopted(journal);
    DoNotice("Schema journal " + path.string() +
             " of an earlier version taken over: " + std::to_string(changes.size()) +
             " change(s) now in the target's record of pending schema changes; the file is "
             "removed.");
}

void TKOVIBDataPump::RecoverSchema() {
    const std::size_t pending = run().Guard->Pending().size();
    if (pending == 0) return;
    // What is put back is said before it is done, so a front end can show it
    // before the run changes anything else.
    std::string steps;
    for (const TRecoveryStep& step : RecoverySteps(target(), run().Guard->Pending()))
        steps += (steps.empty() ? "" : "; ") + step.Description;
    DoNotice(std::to_string(pending) +
             " schema change(s) left on the target by an earlier run that did not end; putting "
             "them back: " +
             steps + ".");
    // Nothing is changed while a trigger or a CHECK of an earlier run is
    // still missing; a key waits for the rows this run copies.
    run().Recovering = run().Guard->Pending();
    run().Guard->PutBack(nullptr, TSchemaGuard::TKeys::WaitForTheRun);
}

void TKOVIBDataPump::noteRecovered(ECheckError& refusal) const {
    // A key that waited for the run's rows came back, or stayed pending, as
    // the refusal put back what the run held: what is pending was not put back.
    const std::vector<TPendingChange> left =
        run().Guard ? run().Guard->Pending() : std::vector<TPendingChange>{};
    for (const TPendingChange& change : run().Recovering)
        if (std::find(left.begin(), left.end(), change) == left.end())
            refusal.PutBack.push_back(Describe(change));
    refusal.JournalTakenOver = run().JournalTakenOver;
}

void TKOVIBDataPump::Recover(std::stop_token stop) {
    ib::TIBDatabase& dst = target();
    TRunScope scope(*this, std::move(stop));
    const bool opened = !dst.Connected();
    connect(dst);
    common::TryFinally(
        [&] {
            LockTarget();
            TakeOverJournal();
            if (run().Guard->Pending().empty()) {
                DoNotice("No schema changes of an earlier run are pending on " + dst.DatabaseName +
                         ".");
                return;
            }
            DoNotice(std::to_string(run().Guard->Pending().size()) +
                     " schema change(s) to put back, from the target's record (table " +
                     sql::kRecordTable + ").");
            run().Guard->PutBack();
            DoNotice(
                "The target's triggers and foreign keys are back as they were before the run.");
        },
        [&] {
            run().Guard.reset();
            if (opened) disconnect(dst);
        });
}

bool TKOVIBDataPump::HasPendingChanges() const {
    return !TTargetRecord::Read(target()).empty();
}

void TKOVIBDataPump::readRecovery(TKOVIBDataPumpPlan& plan) {
    const auto changes = TTargetRecord::Read(target());
    if (changes.empty()) return;
    plan.RecordTable = sql::kRecordTable;
    plan.Recovery = RecoverySteps(target(), changes);
}

}  // namespace pump
