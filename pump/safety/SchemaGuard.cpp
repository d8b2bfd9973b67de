#include "SchemaGuard.h"

#include <algorithm>
#include <utility>

#include "SchemaRestore.h"
#include "TargetRecord.h"

namespace pump {

using Kind = TPendingChange::TKind;

TSchemaGuard::TSchemaGuard(const ib::TIBDatabase& target, TReports reports, bool trustRecord)
    : target_(target), reports_(std::move(reports)) {
    try {
        record_ = std::make_unique<TTargetRecord>(target_, trustRecord);
    } catch (const ERecordNotAllowed& e) {
        // A login that may not change the schema can still copy rows: the
        // run goes on without the lock, and stops at its first schema
        // change, before it is made.
        noRecord_ = e.Message;
        reports_.Notice(e.Message +
                        ". Without it this run holds no lock on the target: another run may use "
                        "it at the same time.");
    }
}

TSchemaGuard::~TSchemaGuard() = default;

const std::vector<TPendingChange>& TSchemaGuard::Pending() const {
    static const std::vector<TPendingChange> kNone;
    return record_ ? record_->Pending() : kNone;
}

void TSchemaGuard::Change(const TPendingChange& change, const std::string& statement) {
    if (!record_) throw ib::Exception(noRecord_);
    record_->Change(change, statement, reports_.Statement);
}

void TSchemaGuard::Adopt(const std::vector<TPendingChange>& changes, const std::string& journal) {
    if (!record_) throw ib::Exception(noRecord_);
    record_->Adopt(changes, journal);
}

bool TSchemaGuard::Adopted(const std::string& journal) {
    return record_ && record_->Adopted(journal);
}

void TSchemaGuard::ForgetAdopted(const std::string& journal) {
    if (record_) record_->ForgetAdopted(journal);
}

void TSchemaGuard::PutBack(std::exception_ptr runError, TKeys keys) {
    putBack({Kind::KeyDropped, Kind::CheckDropped, Kind::TriggerOff}, runError, keys);
}

void TSchemaGuard::RenewLock() {
    if (record_) record_->RenewLock();
}

void TSchemaGuard::BeginRun(const TRunProgress& run) {
    if (record_) record_->BeginRun(run);
}

void TSchemaGuard::EndRun() {
    if (record_) record_->EndRun();
}

void TSchemaGuard::PutBack(Kind kind) {
    putBack({kind}, nullptr, TKeys::Raise);
}

void TSchemaGuard::putBack(std::initializer_list<Kind> kinds, std::exception_ptr runError,
                           TKeys keys) {
    // Putting the schema back goes on whatever happens to the reports.
    auto deferred = [this](const auto& report) {
        return [this, &report](const auto&... args) {
            try {
                report(args...);
            } catch (...) {
                if (!reportError_) reportError_ = std::current_exception();
            }
        };
    };
    const auto statement = deferred(reports_.Statement);
    const auto notice = deferred(reports_.Notice);
    TPutBackActions actions;
    actions.Undo = [&](const TPendingChange& change, const std::string& text) {
        record_->PutBack(change, text, statement);
        if (!text.empty() && reports_.PutBackOne) reports_.PutBackOne();
    };
    actions.Retired = [&](const TPendingChange& change, const std::string& reason) {
        notice("Cannot " + Describe(change) + ": " + reason +
               "; the change is taken off the target's record of pending schema changes.");
    };
    auto wanted = [&](Kind kind) {
        return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
    };
    TPutBackAll result;
    if (record_) {
        if (wanted(Kind::KeyDropped))
            result.Keys = pump::PutBack(*record_, target_, Kind::KeyDropped, actions);
        if (wanted(Kind::CheckDropped))
            result.Checks = pump::PutBack(*record_, target_, Kind::CheckDropped, actions);
        if (wanted(Kind::TriggerOff))
            result.Triggers = pump::PutBack(*record_, target_, Kind::TriggerOff, actions);
    }
    // A key whose rows do not allow it yet is taken over by the run: it is
    // re-created at its end, once the copy has replaced them.
    TPutBack waiting;
    if (keys == TKeys::WaitForTheRun) waiting = std::exchange(result.Keys, {});
    RaiseLeftChanges(result, runError, std::exchange(reportError_, nullptr));
    for (std::size_t i = 0; i < waiting.Failed.size(); ++i)
        reports_.Notice("Foreign key not re-created yet; this run re-creates it at its end: " +
                        waiting.Failed[i] + " (" + FirstLine(waiting.Errors[i]) + ")");
}

}  // namespace pump
