#include "SchemaGuard.h"

#include <algorithm>
#include <functional>
#include <future>
#include <thread>
#include <utility>

#include "SchemaRestore.h"
#include "TargetRecord.h"
#include "TestPoint.h"
#include "ib/Exception.h"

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

std::vector<TPendingChange> TSchemaGuard::Pending() const {
    return record_ ? record_->Pending() : std::vector<TPendingChange>{};
}

void TSchemaGuard::Change(const TPendingChange& change, const std::string& statement) {
    if (!record_) throw ib::Exception(noRecord_);
    record_->Change(change, statement, reports_.Statement);
}

void TSchemaGuard::ChangeBy(const TPendingChange& change, const std::function<void()>& make) {
    if (!record_) throw ib::Exception(noRecord_);
    record_->Change(change, "", reports_.Statement);
    try {
        make();
    } catch (...) {
        // The record goes again, and what `make` did before it failed is undone.
        try {
            putBack({change.Kind}, nullptr, TKeys::Raise);
        } catch (const std::exception&) {
            // It stays in the record; the error that stopped the change travels.
        }
        throw;
    }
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

std::vector<TNotPutBack> TSchemaGuard::PutBack(std::exception_ptr runError, TKeys keys,
                                               const std::vector<TPendingChange>& setAside,
                                               const std::vector<TPendingChange>& leave) {
    return putBack({Kind::IndexOff, Kind::KeyDropped, Kind::CheckDropped, Kind::TriggerOff,
                    Kind::ForcedWritesOff},
                   runError, keys, setAside, leave);
}

namespace {

std::vector<TNotPutBack> notPutBack(const TPutBack& part) {
    std::vector<TNotPutBack> left;
    for (std::size_t i = 0; i < part.Changes.size(); ++i)
        left.push_back({part.Changes[i], OneLine(part.Errors[i]), part.ByRows[i]});
    return left;
}

// Takes the failures the rows caused out of `part`, of those changes that
// `reportable` accepts.
std::vector<TNotPutBack> takeRefusedByRows(
    TPutBack& part, const std::function<bool(const TPendingChange&)>& reportable) {
    std::vector<TNotPutBack> refused;
    TPutBack rest;
    for (std::size_t i = 0; i < part.Changes.size(); ++i) {
        if (part.ByRows[i] && reportable(part.Changes[i])) {
            refused.push_back({part.Changes[i], OneLine(part.Errors[i]), true});
            continue;
        }
        rest.Failed.push_back(part.Failed[i]);
        rest.Errors.push_back(part.Errors[i]);
        rest.Changes.push_back(part.Changes[i]);
        rest.ByRows.push_back(false);
        rest.Causes.push_back(part.Causes[i]);
        if (!rest.FirstError) rest.FirstError = part.Causes[i];
    }
    part = std::move(rest);
    return refused;
}

// Why a change a stop kept from coming back is not back: on a table's path
// line, and where the stopped run names what is left.
constexpr const char* kStoppedFirst = "the run was stopped before it began";
constexpr const char* kStoppedFirstLeft =
    "the run was stopped before it began; nothing needs mending";

bool sameChange(const TPendingChange& a, const TPendingChange& b) {
    return a.Kind == b.Kind && a.Object == b.Object;
}

bool anyFailed(const TPutBackAll& result) {
    return !result.Indexes.Failed.empty() || !result.Keys.Failed.empty() ||
           !result.Checks.Failed.empty() || !result.Triggers.Failed.empty() ||
           !result.ForcedWrites.Failed.empty();
}

}  // namespace

std::vector<TNotPutBack> TSchemaGuard::PutBackNow(const std::vector<TPendingChange>& changes,
                                                  const TSchemaStatement::Log& log,
                                                  const std::function<bool()>& stopped) {
    if (!record_ || changes.empty()) return {};
    // Every statement is told first, on the calling thread, whose handlers
    // they reach; then the changes are made on as many threads as the
    // machine has cores: an index is built from its table's rows alone, so
    // the builds of one table need not wait for one another.
    const int dialect = target_.SQLDialect();
    for (const auto& change : changes) log(RestoreStatement(change, dialect));
    const std::size_t lanes =
        std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, changes.size());
    std::vector<std::vector<TPendingChange>> shares(lanes);
    for (std::size_t i = 0; i < changes.size(); ++i) shares[i % lanes].push_back(changes[i]);
    auto putBackShare = [this, &stopped](const std::vector<TPendingChange>& share) {
        std::vector<TNotPutBack> left;
        TPutBackActions actions;
        actions.Undo = [&](const TPendingChange& change, const std::string& text) {
            record_->PutBack(change, text, [](const std::string&) {});
            if (!text.empty()) TestPoint("rebuilding");
        };
        actions.Retired = [&](const TPendingChange& change, const std::string& reason) {
            left.push_back({change, reason + "; taken off the target's record", false});
        };
        // One change at a time, so that a stop keeps the builds not begun
        // from holding the run: an index takes as long as its table's rows.
        for (const TPendingChange& change : share) {
            if (stopped && stopped()) {
                left.push_back({change, kStoppedFirst, false, true});
                continue;
            }
            for (auto& failed : notPutBack(pump::PutBack({change}, target_, actions)))
                left.push_back(std::move(failed));
        }
        return left;
    };
    std::vector<std::future<std::vector<TNotPutBack>>> others;
    for (std::size_t i = 1; i < lanes; ++i)
        others.push_back(std::async(std::launch::async, putBackShare, std::cref(shares[i])));
    std::vector<TNotPutBack> left = putBackShare(shares[0]);
    for (auto& other : others)
        for (auto& failed : other.get()) left.push_back(std::move(failed));
    return left;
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

std::vector<TNotPutBack> TSchemaGuard::putBack(std::initializer_list<Kind> kinds,
                                               std::exception_ptr runError, TKeys keys,
                                               const std::vector<TPendingChange>& setAside,
                                               const std::vector<TPendingChange>& leave) {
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
        const int dialect = target_.SQLDialect();
        auto putBackKind = [&](Kind kind) {
            if (!wanted(kind)) return TPutBack{};
            std::vector<TPendingChange> pending = PendingOf(*record_, kind), left;
            std::erase_if(pending, [&](const TPendingChange& change) {
                const bool leaveIt = std::any_of(leave.begin(), leave.end(), [&](const auto& l) {
                    return sameChange(l, change);
                });
                if (leaveIt) left.push_back(change);
                return leaveIt;
            });
            TPutBack part = pump::PutBack(pending, target_, actions);
            // Named with what is left; the error that travels is the run's.
            for (const TPendingChange& change : left) {
                part.Failed.push_back(RestoreStatement(change, dialect));
                part.Errors.push_back(kStoppedFirstLeft);
                part.Changes.push_back(change);
                part.ByRows.push_back(false);
                part.Causes.push_back(std::make_exception_ptr(ib::Exception(kStoppedFirstLeft)));
                if (!part.FirstError) part.FirstError = part.Causes.back();
            }
            return part;
        };
        result.Indexes = putBackKind(Kind::IndexOff);
        result.Keys = putBackKind(Kind::KeyDropped);
        result.Checks = putBackKind(Kind::CheckDropped);
        result.Triggers = putBackKind(Kind::TriggerOff);
        result.ForcedWrites = putBackKind(Kind::ForcedWritesOff);
    }
    // At a run's end, an index or key set aside that the rows refuse stays
    // pending, named, with the rows as the run left them; only when nothing
    // else failed, so that a failure's message still names everything left.
    // A key of a cycle the rows refuse fails the run, as it always did.
    if (keys == TKeys::Report && !runError && !reportError_) {
        auto reportable = [&](const TPendingChange& change) {
            return change.Kind == Kind::IndexOff ||
                   std::any_of(setAside.begin(), setAside.end(), [&](const TPendingChange& c) {
                       return c.Kind == change.Kind && c.Object == change.Object;
                   });
        };
        TPutBackAll rest = result;
        std::vector<TNotPutBack> refused = takeRefusedByRows(rest.Indexes, reportable);
        for (auto& key : takeRefusedByRows(rest.Keys, reportable))
            refused.push_back(std::move(key));
        if (!anyFailed(rest)) return refused;
    }
    // An index or key whose rows do not allow it yet is taken over by the
    // run: it comes back at its end, once the copy has replaced them.
    TPutBack waitingIndexes, waitingKeys;
    if (keys == TKeys::WaitForTheRun) {
        waitingIndexes = std::exchange(result.Indexes, {});
        waitingKeys = std::exchange(result.Keys, {});
    }
    RaiseLeftChanges(result, runError, std::exchange(reportError_, nullptr));
    auto tell = [&](const TPutBack& waiting, const std::string& what) {
        for (std::size_t i = 0; i < waiting.Failed.size(); ++i)
            reports_.Notice(what + waiting.Failed[i] + " (" + FirstLine(waiting.Errors[i]) + ")");
    };
    tell(waitingIndexes, "Index not rebuilt yet; this run rebuilds it at its end: ");
    tell(waitingKeys, "Foreign key not re-created yet; this run re-creates it at its end: ");
    return {};
}

}  // namespace pump
