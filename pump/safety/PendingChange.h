#pragma once
// A change a run makes to its target's schema, held as the facts the
// catalogue gave for it, so that putting it back builds its statement anew
// and never runs text read back from a record.

#include <string>
#include <vector>

namespace pump {

// The object a ForcedWritesOff change names: the database itself.
inline constexpr const char* kForcedWrites = "FORCED WRITES";

struct TPendingChange {
    enum class TKind { TriggerOff, KeyDropped, CheckDropped, IndexOff, ForcedWritesOff };
    TKind Kind = TKind::TriggerOff;
    std::string Table;   // the constraint's or the index's table; empty for a trigger
    std::string Object;  // the trigger, constraint or index name

    // A foreign key's definition.
    std::vector<std::string> Columns;  // in index order
    std::string ReferencedTable;
    std::vector<std::string> ReferencedColumns;  // in index order
    std::string UpdateRule, DeleteRule;          // as the catalogue names them
    std::string IndexName;
    bool Descending = false;

    // A CHECK constraint's source as the catalogue holds it: "CHECK (...)".
    std::string CheckSource;

    bool operator==(const TPendingChange&) const = default;
};

// Why `change` is not one this tool records: a kind's fields it never
// fills, a referential action outside the catalogue's, a check source that
// is more than one CHECK clause. Empty when it is one. A record row or a
// journal line that fails this is never acted on.
std::string WhyNotOurs(const TPendingChange& change);

// The statement that puts `change` back: ALTER TRIGGER ... ACTIVE, ALTER
// INDEX ... ACTIVE, or the constraint's ADD CONSTRAINT. Forced writes come
// back through the services API, not SQL: for them, the words for it.
std::string RestoreStatement(const TPendingChange& change, int dialect);

// The change's putting back in words: "switch trigger T back on",
// "re-create foreign key K on T", "re-create check constraint C on T",
// "rebuild index I on T", "switch the target's forced writes back on".
std::string Describe(const TPendingChange& change);

}  // namespace pump
