#pragma once
// What a run set aside in its target for the copy (plain indexes switched
// off, foreign keys dropped) and not yet brought back, by table: each
// table's share comes back as soon as its copy, and for a key the copy of
// the table it refers to, is done. Shared by the copies of tables at once;
// its mutex guards everything in it.

#include <mutex>
#include <string>
#include <vector>

#include "PendingChange.h"

namespace pump {

class TSetAside {
public:
    void Add(TPendingChange change);
    bool Empty() const;
    // Everything set aside in the run, brought back or not.
    std::vector<TPendingChange> All() const;
    // The changes set aside for `table`'s copy, oldest first.
    std::vector<TPendingChange> Of(const std::string& table) const;

    // `table` stays as it is (complete before the run): for its keys it
    // counts as copied.
    void Kept(const std::string& table);
    // `table` is copied: takes and returns what can come back now, its
    // indexes and every key whose two tables are both copied.
    std::vector<TPendingChange> Copied(const std::string& table);

    // Of what Copied returned, what a stop kept from coming back: the
    // stopped run leaves it pending, and the next run or a recovery brings
    // it back.
    void KeepForStop(const std::vector<TPendingChange>& changes);
    std::vector<TPendingChange> KeptByStop() const;

private:
    mutable std::mutex mutex_;
    std::vector<TPendingChange> all_, waiting_, keptByStop_;
    std::vector<std::string> copied_;
};

}  // namespace pump
