/*
 * Keeps the run's set-aside changes in two lists: everything ever added, and what still waits for
 * its tables to be copied. Add fills both, Kept and Copied note finished tables, and Copied alone
 * takes changes out of the waiting list and hands them to its caller. Each method holds the one
 * mutex throughout and the readers return copies, so a caller can use a result while other threads
 * go on.
 */
#include "SetAside.h"

#include <algorithm>

namespace pump {

void TSetAside::Add(TPendingChange change) {
    std::lock_guard lock(mutex_);
    all_.push_back(change);
    waiting_.push_back(std::move(change));
}

std::vector<TPendingChange> TSetAside::All() const {
    std::lock_guard lock(mutex_);
    return all_;
}

bool TSetAside::Empty() const {
    std::lock_guard lock(mutex_);
    return waiting_.empty();
}

std::vector<TPendingChange> TSetAside::Of(const std::string& table) const {
    std::lock_guard lock(mutex_);
    std::vector<TPendingChange> of;
    for (const auto& change : waiting_)
        if (change.Table == table) of.push_back(change);
    return of;
}

void TSetAside::Kept(const std::string& table) {
    std::lock_guard lock(mutex_);
    copied_.push_back(table);
}

std::vector<TPendingChange> TSetAside::Copied(const std::string& table) {
    std::lock_guard lock(mutex_);
    copied_.push_back(table);
    auto isCopied = [&](const std::string& name) {
        return std::find(copied_.begin(), copied_.end(), name) != copied_.end();
    };
    std::vector<TPendingChange> ready;
    // A key from A to B stays waiting when A finishes first, and the later call for B returns it.
    std::erase_if(waiting_, [&](const TPendingChange& change) {
        const bool back =
            isCopied(change.Table) &&
            (change.Kind != TPendingChange::TKind::KeyDropped || isCopied(change.ReferencedTable));
        if (back) ready.push_back(change);
        return back;
    });
    return ready;
}

void TSetAside::KeepForStop(const std::vector<TPendingChange>& changes) {
    std::lock_guard lock(mutex_);
    keptByStop_.insert(keptByStop_.end(), changes.begin(), changes.end());
}

std::vector<TPendingChange> TSetAside::KeptByStop() const {
    std::lock_guard lock(mutex_);
    return keptByStop_;
}

}  // namespace pump
