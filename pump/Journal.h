#pragma once
// The journal of the schema changes a run makes on its target. A change and
// the statement that undoes it are on disk before the change is made, so
// that whatever ends the process, the next run (or a recovery) can put the
// target back. One file per target, locked while a run uses it.

#include <filesystem>
#include <string>
#include <vector>

#include "ib/Exception.h"

namespace pump {

// Another process (or another pump of this one) holds the target's journal.
class EJournalInUse : public ib::Exception {
public:
    using ib::Exception::Exception;
};

// One change the journal records, with the statement that undoes it.
struct TJournalEntry {
    enum class TKind { TriggerOff, KeyDropped, CheckDropped };
    TKind Kind = TKind::TriggerOff;
    std::string Table;   // the constraint's table; empty for a trigger
    std::string Object;  // the trigger or the constraint name
    std::string Undo;    // ALTER TRIGGER ... ACTIVE / ALTER TABLE ... ADD CONSTRAINT ...

    bool operator==(const TJournalEntry&) const = default;
};

class TSchemaJournal {
public:
    // $XDG_STATE_HOME/zqdatapump/journals, else ~/.local/state/zqdatapump/journals.
    static std::filesystem::path DefaultFolder();
    // The journal file of the target that `databaseKey` identifies.
    static std::filesystem::path PathFor(const std::filesystem::path& folder,
                                         const std::string& databaseKey);
    // The changes not yet undone in the journal at `path`, read without
    // taking the lock (for a dry run); none when there is no such file.
    static std::vector<TJournalEntry> ReadPending(const std::filesystem::path& path);

    // Opens the journal at `path`, creating it and its folder when missing,
    // and locks it for this object's lifetime. Raises EJournalInUse when
    // another holder has it, ib::Exception when it cannot be created.
    TSchemaJournal(std::filesystem::path path, const std::string& databaseKey);
    ~TSchemaJournal();  // unlocks; a journal with nothing pending is removed
    TSchemaJournal(const TSchemaJournal&) = delete;
    TSchemaJournal& operator=(const TSchemaJournal&) = delete;

    const std::filesystem::path& Path() const noexcept { return path_; }
    // Changes recorded and not yet undone, oldest first.
    const std::vector<TJournalEntry>& Pending() const noexcept { return pending_; }
    bool HasPending(TJournalEntry::TKind kind, const std::string& object) const;

    // Writes the change to disk (fsync) before the caller makes it.
    void RecordChange(const TJournalEntry& entry);
    // Records that the change to `object` has been undone.
    void RecordUndone(TJournalEntry::TKind kind, const std::string& object);

private:
    void append(const std::string& line);

    std::filesystem::path path_;
    int fd_ = -1;
    std::vector<TJournalEntry> pending_;
};

}  // namespace pump
