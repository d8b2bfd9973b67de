#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "TableOrder.h"
#include "ib/Exception.h"
#include "ib/StringList.h"
#include "pump/copy/CopyTypes.h"
#include "pump/copy/RowError.h"
#include "pump/safety/SchemaRestore.h"
#include "pump/safety/TargetRecord.h"
#include "pump/stop/RunStop.h"

// The access layer's connection, transaction and statement are only declared
// here: a front end that uses more than pointers to them includes their headers.
namespace ib {
class TIBDatabase;
class TIBSQL;
class TIBTransaction;
class TIBXSQLVAR;
struct TColumnType;
}  // namespace ib

namespace pump {

class TSchemaGuard;
struct TNotPutBack;

enum TKOVIBDataPumpOption : std::uint8_t {
    dpSortDependencies = 0,             // copy parents first, by the target's foreign keys
    dpDisableTriggers = 1,              // switch the target's user triggers off for the run
    dpEmptyTargetTables = 2,            // delete every target row before the copy
    dpIgnoreDuplicates = 3,             // skip rows that violate a unique key, silently
    dpResolveCircularDependencies = 4,  // drop two-table foreign-key cycles for the run
    dpSingleTransaction = 5,            // empty and copy in one target transaction, committed once
    dpDeferChecks = 6,     // drop the copied tables' CHECKs for the run, then count breaches
    dpSyncGenerators = 7,  // after the copy, set the target's generators to the source's values
    // For a large emptied table: its plain indexes off and its foreign keys to
    // emptied tables dropped for the copy, each rebuilt once, sorted, after it.
    dpDeferIndexes = 8,
    // The target's forced writes off for the run and back on at its end:
    // faster writes, but a machine that crashes meanwhile may cost the
    // whole target. For a target that can be made again.
    dpForcedWritesOff = 9
};

// A set of options; each option's bit is 2 to the power of its ordinal.
class TKOVIBDataPumpOptions {
public:
    using TBits = std::uint32_t;
    constexpr TKOVIBDataPumpOptions() = default;
    constexpr TKOVIBDataPumpOptions(std::initializer_list<TKOVIBDataPumpOption> options) {
        for (auto o : options) Include(o);
    }
    static constexpr TKOVIBDataPumpOptions FromBits(TBits bits) {
        TKOVIBDataPumpOptions o;
        o.bits_ = bits;
        return o;
    }
    constexpr TBits Bits() const { return bits_; }
    constexpr bool Contains(TKOVIBDataPumpOption o) const { return bits_ & bit(o); }
    constexpr TKOVIBDataPumpOptions& Include(TKOVIBDataPumpOption o) {
        bits_ |= bit(o);
        return *this;
    }
    constexpr TKOVIBDataPumpOptions& Exclude(TKOVIBDataPumpOption o) {
        bits_ &= ~bit(o);
        return *this;
    }
    constexpr bool operator==(const TKOVIBDataPumpOptions&) const = default;

private:
    static constexpr TBits bit(TKOVIBDataPumpOption o) { return TBits{1} << o; }
    TBits bits_ = 0;
};
// The last option must fit the set, or it would do nothing: name a new last one here.
static_assert(dpForcedWritesOff < sizeof(TKOVIBDataPumpOptions::TBits) * 8);

class TKOVIBDataPump;
class TTableCopy;
class TTextConversion;
struct TRun;
struct TTableCopySetup;
struct TTableEvent;
struct TTableReport;

// What a run would do, read from both databases without changing either.
struct TKOVIBDataPumpPlan {
    struct TForeignKey {
        std::string Table;
        std::string Constraint;
        std::string DropStatement;
        std::string CreateStatement;
        std::string ReferencedTable;
        std::vector<std::string> Columns;            // in index order
        std::vector<std::string> ReferencedColumns;  // in index order
        std::string UpdateRule, DeleteRule;          // as the catalogue names them
        std::string IndexName;
        bool Descending = false;
    };
    struct TTableRows {
        std::string SourceTable;
        std::string TargetTable;
        std::int32_t Rows = 0;  // rows of the source query, after OnGetFilter
        // Source columns the copy leaves out (no target column of that name,
        // or a computed one) and columns whose values lose something.
        std::vector<std::string> ColumnsNotCopied;
        std::vector<TKOVIBDataPumpLossyColumn> LossyColumns;
        // Target columns the source lacks: they take their defaults.
        std::vector<std::string> ColumnsFromDefault;
        // The path the table would take (never tmAuto).
        TKOVIBDataPumpTransferMode Transfer = tmRows;
        std::string TransferReason;  // as TransferReason() would say
        // Source columns of character set NONE whose bytes are read as text
        // of SourceCharSet.
        std::vector<std::string> ColumnsInSourceCharSet;
        // Without SourceCharSet: NONE text going into columns of a declared
        // set, and that set (NoneTextColumns, NoneTextReadAs).
        std::vector<std::string> NoneTextColumns;
        std::string NoneTextReadAs;
    };
    // The copy order, as a run would take it (with the keys of ForeignKeys gone).
    ib::TStringList OrderedSourceTables;
    ib::TStringList OrderedTargetTables;
    // The ordering's error when the tables cannot be ordered; Tables is then empty.
    std::string OrderError;
    std::vector<TForeignKey> ForeignKeys;  // dropped and re-created (dpResolveCircularDependencies)
    std::vector<std::string> Triggers;     // switched off and on again (dpDisableTriggers)
    struct TCheckConstraint {
        std::string Table;
        std::string Constraint;
        std::string Condition;  // the text in parentheses after CHECK
        std::string Source;     // "CHECK (...)" as the catalogue holds it
        std::string DropStatement;
        std::string CreateStatement;
    };
    std::vector<TCheckConstraint> Checks;  // dropped and re-created (dpDeferChecks)
    // Set aside for the copy and rebuilt after it (dpDeferIndexes): plain
    // indexes switched off, and foreign keys dropped.
    struct TIndex {
        std::string Table;
        std::string Index;
    };
    std::vector<TIndex> SetAsideIndexes;
    std::vector<TForeignKey> SetAsideKeys;
    // Why nothing is set aside though dpDeferIndexes asks it; empty otherwise.
    std::string SetAsideOff;
    bool ForcedWritesOff = false;  // switched off for the run (dpForcedWritesOff)
    // Target tables outside the run whose rows emptying would delete or
    // change through ON DELETE rules; a run refuses to start while any is.
    ib::TStringList CascadedTables;
    // Target tables outside the run with rows that refer to a table emptying
    // would empty, through a key without a cascading action (ReferringTables);
    // a run refuses to start while any is.
    ib::TStringList ReferringTables;
    // A generator in both databases (or behind an identity column of a
    // copied table, matched by table and column) and the statement that sets
    // the target's to the source's value.
    struct TGenerator {
        std::string Name;  // the target's generator; "T.C" for an identity column
        std::int64_t SourceValue = 0;
        std::int64_t TargetValue = 0;
        std::string Statement;  // ALTER SEQUENCE ... / ALTER TABLE ... RESTART WITH
    };
    std::vector<TGenerator> Generators;  // set by dpSyncGenerators; else those behind the source
    std::vector<TTableRows> Tables;      // in copy order
    std::string SourceCharSet;  // SourceCharSet as the source's catalogue names it; empty: none

    // What an earlier run left changed on the target, from the target's
    // record, and what recovery (at the start of the run) would do.
    using TRecoveryStep = pump::TRecoveryStep;
    std::string RecordTable;  // the target's record table; set when it holds changes
    std::vector<TRecoveryStep> Recovery;
};

// The entries of ReferringTables, read out: "A (K refers to B); C (...)".
std::string ReferringText(const ib::TStringList& referring);

// A deferred CHECK (dpDeferChecks) that copied rows break: the engine does
// not test the rows already there when it re-creates the constraint.
struct TKOVIBDataPumpCheckBreach {
    std::string Constraint;
    std::string Table;      // the target table
    std::int64_t Rows = 0;  // rows that break it
    std::string FirstKeys;  // "ID=3; ID=7": the first five by key; empty without a key
    // "CHECK C on T: 2 row(s) break it; first: ID=3; ID=7", the run's notice.
    std::string Text() const;
};

// An index or foreign key a run set aside (dpDeferIndexes) or dropped that
// the copied rows refuse: a duplicate value for a unique index, a row that
// refers to none for a key. It stays inactive or dropped, in the target's
// record of pending changes, and the next run or a recovery puts it back
// once the rows allow it.
struct TKOVIBDataPumpSchemaLeft {
    std::string Table;
    std::string Object;  // the index or the key
    std::string Reason;  // the engine's words, with the first value that breaks it
    bool Key = false;    // a foreign key; else an index
    // Other programs' connections to the target seen during the run, whose
    // rows may be the ones that break it; empty when none was seen.
    std::string OtherWriters;
    // "index IX_T_NAME on T stays inactive: ...", the run's notice.
    std::string Text() const;
};

// What a run left of one chosen table in the target, counting only what it
// committed.
struct TKOVIBDataPumpTableState {
    enum TKind { tsAsItWas, tsEmptied, tsPartly, tsCopied };
    std::string SourceTable;
    std::string TargetTable;
    bool Emptied = false;            // the run's emptying of it committed
    bool Copied = false;             // its copy ran to its end and committed
    std::int64_t RowsCommitted = 0;  // rows this run committed into it; -1: copied before
    std::int64_t SourceRows = -1;    // the rows its copy had to copy; -1: not counted

    TKind Kind() const noexcept {
        if (Copied) return tsCopied;
        if (RowsCommitted > 0) return tsPartly;
        return Emptied ? tsEmptied : tsAsItWas;
    }
};

// The parameters of a run's target transaction: a statement waits at most
// `lockTimeout` seconds for a row that another transaction holds, or, at 0
// or less, not at all. The pump gives them to the transaction it makes; a
// caller that gives the target its own default transaction gives them to it.
ib::TStringList RunTransactionParams(std::int32_t lockTimeout);

using TKOVDataPumpNotifyEvent = std::function<void(TKOVIBDataPump& DataPump)>;
using TKOVDataPumpErrorEvent =
    std::function<void(TKOVIBDataPump& DataPump, TKOVIBDataPumpErrorType ErrorType,
                       ib::Exception& E, bool& IgnoreError)>;
using TKOVGetFilterEvent = std::function<void(TKOVIBDataPump& DataPump,
                                              const std::string& TableName, std::string& Filter)>;
using TKOVGetTableNameEvent = std::function<void(TKOVIBDataPump& DataPump, std::string& TableName)>;
using TKOVLogSQLEvent =
    std::function<void(TKOVIBDataPump& DataPump, const std::string& DBName,
                       TKOVIBDataPumpSQLType SQLType, const std::string& SQLStmt)>;
using TKOVProgressEvent =
    std::function<void(TKOVIBDataPump& DataPump, std::int32_t PercentComplete)>;
using TKOVNoticeEvent = std::function<void(TKOVIBDataPump& DataPump, const std::string& Text)>;
using TKOVEmptyTableEvent =
    std::function<void(TKOVIBDataPump& DataPump, const std::string& TableName, std::int64_t Rows)>;

// A table being copied while tables are copied at once, as far as its copy
// has come (OnTablesRunning).
struct TKOVIBDataPumpRunningTable {
    std::string SourceTable;
    std::string TargetTable;
    std::int32_t RecordsInput = 0;  // 0 until its rows are counted
    std::int32_t RecordsOutput = 0;
    bool operator==(const TKOVIBDataPumpRunningTable&) const = default;
    // Of RecordsInput, 0 to 100; 0 until the rows are counted.
    std::int32_t PercentDone() const noexcept {
        if (RecordsInput <= 0) return 0;
        const std::int64_t percent = static_cast<std::int64_t>(RecordsOutput) * 100 / RecordsInput;
        return static_cast<std::int32_t>(percent < 100 ? percent : 100);
    }
};
using TKOVTablesRunningEvent = std::function<void(
    TKOVIBDataPump& DataPump, const std::vector<TKOVIBDataPumpRunningTable>& Tables)>;

// Copies the rows of the tables named in TableNames from SourceDatabase into
// the same tables of TargetDatabase, reporting through its events.
//
// A run (Execute) connects both databases, switches the target's user
// triggers off, drops foreign keys that form two-table cycles, orders the
// tables parents first, empties the target tables and copies every row
// on the path each table takes (the server's copy, blocks of rows, or one
// INSERT a row), committing every CommitRecords rows and after each table
// (the server's copy commits after each piece of a key's order, or once, at
// the end of a table without such a key).
// Whatever happens, the triggers and keys are put back before Execute
// returns or raises; each such change is recorded in the target itself, in
// the transaction that makes it, so that even when the process dies the
// next run (or Recover), by whatever name it reaches the target, puts back
// what it left. One run at a time uses a target: a lock in the target
// refuses a second.
//
// Errors that a handler of OnError may let pass: a table whose source cannot
// be read (dpeTableIntegrity), a value that cannot be assigned
// (dpeFieldValue), an insert that fails (dpeOther).
//
// Not re-entrant: a handler must not start another run of the same pump.
class TKOVIBDataPump {
public:
    TKOVIBDataPump();
    virtual ~TKOVIBDataPump();
    TKOVIBDataPump(const TKOVIBDataPump&) = delete;
    TKOVIBDataPump& operator=(const TKOVIBDataPump&) = delete;

    std::string Name;

    // Rows inserted between intermediate commits; 0 or less: none. The
    // server's copy commits after each of its pieces instead.
    std::int32_t CommitRecords() const noexcept { return commitRecords_; }
    void SetCommitRecords(std::int32_t value) noexcept { commitRecords_ = value; }
    TKOVIBDataPumpOptions Options() const noexcept { return options_; }
    void SetOptions(TKOVIBDataPumpOptions value) noexcept { options_ = value; }
    // Not owned; must outlive the pump while assigned.
    ib::TIBDatabase* SourceDatabase() const noexcept { return sourceDatabase_; }
    void SetSourceDatabase(ib::TIBDatabase* value) noexcept { sourceDatabase_ = value; }
    ib::TIBDatabase* TargetDatabase() const noexcept { return targetDatabase_; }
    void SetTargetDatabase(ib::TIBDatabase* value) noexcept { targetDatabase_ = value; }
    // Source table names in the caller's order; may be filled in place.
    ib::TStringList& TableNames() noexcept { return tableNames_; }
    void SetTableNames(const ib::TStringList& value) { tableNames_.Assign(value); }
    // Seconds a statement of the run's target transaction waits for a row
    // that another transaction has locked; 0 or less: it does not wait.
    // Applies to the transaction the pump makes (the target has no default);
    // see RunTransactionParams.
    std::int32_t LockTimeout() const noexcept { return lockTimeout_; }
    void SetLockTimeout(std::int32_t seconds) noexcept { lockTimeout_ = seconds; }
    // Tables copied at the same time, each on a connection pair of its own
    // (1: one after the other, the default). A table starts once every
    // chosen table it refers to by the target's foreign keys is copied. A run
    // in a single transaction, or with BeforePost or AfterPost assigned,
    // copies one table after the other. The events reach the caller's
    // thread, one table's together: from its OnTableBegin to its OnTableEnd
    // no other table's event is fired. The others' wait while their copies
    // go on; of those waiting, only the latest OnProgress and OnTableCommit
    // of a table fire. An event without a handler is not made at all (a
    // step overridden for it is not called), nor, with LogDML off, a
    // statement of rows.
    std::int32_t Parallel() const noexcept { return parallel_; }
    void SetParallel(std::int32_t tables) noexcept { parallel_ = tables < 1 ? 1 : tables; }
    // Where earlier versions kept their schema journal files, for the
    // take-over only; empty: TSchemaJournal::DefaultFolder().
    const std::string& JournalFolder() const noexcept { return journalFolder_; }
    void SetJournalFolder(std::string folder) { journalFolder_ = std::move(folder); }
    // The run as the front end would make it again (its choices, in its own
    // words), kept in the target's record with the run's tables until the
    // run ends well, so that a later run can finish what it left.
    const std::string& RunDescription() const noexcept { return runDescription_; }
    void SetRunDescription(std::string text) { runDescription_ = std::move(text); }
    // Source tables of TableNames that an unfinished run completed (see
    // UnfinishedRun): a run leaves them as they are, neither emptied nor
    // copied, and counts them complete.
    ib::TStringList& CompleteTables() noexcept { return completeTables_; }
    // What the target's record holds of the last run on it that did not end
    // well: its description, its tables and those complete; none when it
    // ended well. Reads the target only.
    std::optional<TRunProgress> UnfinishedRun() const;
    // Whether the target's record holds schema changes an earlier run left
    // (Recover puts them back). Reads the target only.
    bool HasPendingChanges() const;
    // The unfinished run this run finishes (UnfinishedRun's, set with
    // CompleteTables): a run, or its plan, whose source is not that run's, or
    // that cannot tell (an earlier version's record), is refused before
    // anything changes. None: a run of its own.
    const std::optional<TRunProgress>& ResumedRun() const noexcept { return resumedRun_; }
    void SetResumedRun(std::optional<TRunProgress> run) { resumedRun_ = std::move(run); }
    // Whether pending changes in a target's record that another login could
    // have written (see TTargetRecord) are put back. Off: the run or the
    // recovery names those logins and changes nothing.
    bool TrustRecord() const noexcept { return trustRecord_; }
    void SetTrustRecord(bool value) noexcept { trustRecord_ = value; }
    // dpDeferIndexes sets aside the indexes and keys of an emptied table
    // whose source holds at least this many rows: below it, switching them
    // off and rebuilding them costs more than the copy saves.
    static constexpr std::int64_t kDeferIndexesFromRows = 20000;
    std::int64_t DeferIndexesFromRows() const noexcept { return deferIndexesFromRows_; }
    void SetDeferIndexesFromRows(std::int64_t rows) noexcept { deferIndexesFromRows_ = rows; }

    // --- character sets ----------------------------------------------------
    // Text is read in the set each source column declares and written into
    // the set of its target column; the engine converts it.
    // The set in which the source's text of character set NONE is to be
    // read (a name or alias the source's catalogue knows); empty: its bytes
    // go unchanged, as NONE text does.
    const std::string& SourceCharSet() const noexcept { return sourceCharSet_; }
    void SetSourceCharSet(std::string name) { sourceCharSet_ = std::move(name); }
    // The connection character set (lc_ctype) that a run sets in the
    // parameters of both databases before it connects them; empty: as set.
    const std::string& ConnectionCharSet() const noexcept { return connectionCharSet_; }
    void SetConnectionCharSet(std::string name) { connectionCharSet_ = std::move(name); }
    // A value that cannot be converted (a byte that SourceCharSet leaves
    // without a character, a character the target column's set lacks) is a
    // field error (dpeFieldValue). With a replacement character (one
    // character, UTF-8) each such character is replaced by it instead,
    // counted in CharactersReplaced and its row named in ReplacedRows. One
    // that is no character of SourceCharSet (U+FFFD) is taken where every
    // target column receiving that set's text can hold it (UTF8).
    const std::string& ReplacementCharacter() const noexcept { return replacementCharacter_; }
    void SetReplacementCharacter(std::string character) {
        replacementCharacter_ = std::move(character);
    }

    TKOVDataPumpNotifyEvent AfterPost;
    TKOVDataPumpNotifyEvent BeforePost;
    TKOVDataPumpErrorEvent OnError;
    TKOVGetFilterEvent OnGetFilter;
    TKOVGetTableNameEvent OnGetTableName;
    TKOVLogSQLEvent OnLogSQL;
    TKOVProgressEvent OnProgress;
    TKOVDataPumpNotifyEvent OnTableBegin;
    TKOVDataPumpNotifyEvent OnTableCommit;
    TKOVDataPumpNotifyEvent OnTableEnd;
    // Lines about the run that are not statements: schema changes an earlier
    // run left and their recovery, keys that cannot come back yet.
    TKOVNoticeEvent OnNotice;
    // A target table is about to be emptied, and the rows it holds now.
    TKOVEmptyTableEvent OnEmptyTable;
    // Tables at once: every table being copied now, in the order they began,
    // whenever one of them moved on, also while its own events wait their
    // turn. An event of the run, not of a table: it may come between
    // another table's OnTableBegin and OnTableEnd. After a run's last copy
    // ended well, one comes with no table. Not fired when tables are copied
    // one after the other.
    TKOVTablesRunningEvent OnTablesRunning;

    // Read by handlers during a run; keep the last table's values afterwards.
    const std::string& SourceTableName() const noexcept;
    const std::string& TargetTableName() const noexcept;
    std::int32_t RecordsInput() const noexcept;
    std::int32_t RecordsOutput() const noexcept;
    // Of the last Execute, whatever ended it: each chosen table in the copy
    // order and what the target holds of it as committed. Empty when the run
    // ended before it ordered the tables (nothing was changed then).
    const std::vector<TKOVIBDataPumpTableState>& TableStates() const noexcept {
        return tableStates_;
    }
    // The copy order of the last run: source names and their target names.
    const ib::TStringList& OrderedSourceTables() const noexcept { return orderedSourceTables_; }
    const ib::TStringList& OrderedTargetTables() const noexcept { return orderedTargetTables_; }
    // Of the last Execute: each deferred CHECK that copied rows break, in the
    // order the run re-created them; empty when the run ended before it
    // counted them (or did not defer checks). The rows stay in the target.
    const std::vector<TKOVIBDataPumpCheckBreach>& CheckBreaches() const noexcept {
        return checkBreaches_;
    }
    // Of the last Execute that ended well: each index or key the rows refused
    // (see TKOVIBDataPumpSchemaLeft); a run that leaves any copied not everything.
    const std::vector<TKOVIBDataPumpSchemaLeft>& SchemaLeft() const noexcept { return schemaLeft_; }

    // --- copy path ---------------------------------------------------------
    TKOVIBDataPumpTransferMode TransferMode() const noexcept { return transferMode_; }
    void SetTransferMode(TKOVIBDataPumpTransferMode value) noexcept { transferMode_ = value; }
    // Whether a handler of OnLogSQL wants every row's DML statement (the
    // default: true). With OnLogSQL assigned and this on, tmAuto copies every
    // table through the rows path so that each row's INSERT is logged; a
    // front end that shows no DML sets it off to let the faster paths run.
    bool LogDML() const noexcept { return logDML_; }
    void SetLogDML(bool value) noexcept { logDML_ = value; }
    // The path the current (or last) table took; readable in OnTableEnd.
    // A server-path table that failed and was copied again reads tmBlocks
    // (or tmRows) with TransferFellBack() set.
    TKOVIBDataPumpTransferMode TableTransfer() const noexcept;
    bool TransferFellBack() const noexcept;
    // The server's error that made the table fall back (empty otherwise).
    const std::string& TransferFallBackReason() const noexcept;
    // Why the current (or last) table did not take the engine's own copy:
    // "array column A", "the target's engine cannot open the source itself";
    // empty when it did, or when TransferMode chose its path.
    const std::string& TransferReason() const noexcept;
    // Of the current (or last) table, known from OnTableBegin on: source
    // columns left out and lossy assignments.
    const std::vector<std::string>& ColumnsNotCopied() const noexcept;
    const std::vector<TKOVIBDataPumpLossyColumn>& LossyColumns() const noexcept;
    // Of the current (or last) table: what the run set aside for the copy
    // (dpDeferIndexes) and brought back after it, in words ("indexes rebuilt
    // after the copy: IX_A, IX_B (2.1 s)"); empty when nothing.
    const std::string& RebuiltAfterCopy() const noexcept;
    // Of the current (or last) table: characters replaced by
    // ReplacementCharacter in the rows that arrived.
    std::int64_t CharactersReplaced() const noexcept;
    // Of the current (or last) table: values a field error let pass left out
    // (the field went in as NULL), and values the target's columns hold
    // otherwise than the source (LossyColumns that lost something: 2.675
    // into NUMERIC(15,2)), counted after the copy by comparing those columns
    // of the rows as Verify does; values left out count only in rows that
    // arrived.
    std::int64_t ValuesLeftOut() const noexcept;
    // Of the current (or last) table, readable in OnTableEnd, without a
    // SourceCharSet: source columns of character set NONE whose bytes go into
    // target columns of a declared set, read as that set (UTF8, say) whatever
    // program wrote them; and that set's name. Naming the source's set
    // (SourceCharSet) is what converts them.
    const std::vector<std::string>& NoneTextColumns() const noexcept;
    const std::string& NoneTextReadAs() const noexcept;
    std::int64_t ValuesChanged() const noexcept;
    // Of the current (or last) table, readable in OnTableEnd: the first rows
    // whose values the target holds otherwise ("ID=2: PRICE"), and the
    // target's columns that the source lacks, filled from their defaults.
    const std::vector<std::string>& ChangedRows() const noexcept;
    const std::vector<std::string>& ColumnsFromDefault() const noexcept;
    // Of the current (or last) table: the first kReplacedRowsNamed rows that
    // arrived with characters replaced, and how many such rows there were.
    const std::vector<TKOVIBDataPumpReplacedRow>& ReplacedRows() const noexcept;
    std::int64_t RowsWithReplacements() const noexcept;
    // Raises, naming the table, when a table's filter (OnGetFilter) has input
    // parameters (a marker such as :X that nothing would bind). Needs both
    // databases connected with their transactions started; changes nothing.
    void CheckFilters();

    // One complete run. Returns when every table was handled and both run
    // transactions committed; otherwise raises the error that ended the run
    // after rolling back to the last commit and restoring the target's schema.
    // Each of Execute, Plan, Verify and Recover is a run of its own, which
    // Cancel() stops, and so does `stop`: a front end's stop for the runs it
    // makes (one already asked stops the run at its first step).
    void Execute(std::stop_token stop = {});

    // Reads what Execute would do, with the same options, names, filters and
    // target names, and changes nothing in either database. Connects and
    // disconnects as Execute does; raises what Execute would raise before
    // its first change (a connection that fails, a source table that cannot
    // be read). Fires no event but OnGetTableName and OnGetFilter.
    TKOVIBDataPumpPlan Plan(std::stop_token stop = {});

    // Compares each table of TableNames (resolved as a run resolves them)
    // between source (its OnGetFilter rows) and target, every column the copy
    // writes, value by value: numbers by exact value (a float-backed one as
    // doubles, bit for bit), dates and times by instant, CHAR without its
    // trailing blanks, blobs and arrays by content, NULL apart from every
    // value. Text that the copy moves into another character set is compared
    // as characters (both sides cast to UTF8). Rows pair up by the target's
    // primary key, else a unique key of NOT NULL columns; a table with
    // neither is compared as a multiset, held in memory. Connects and
    // disconnects as Execute does and changes nothing.
    std::vector<TKOVIBDataPumpTableCheck> Verify(std::stop_token stop = {});

    // Puts back what the target records as changed by an earlier run that
    // did not end (triggers switched off, keys and checks dropped),
    // reporting through OnNotice and OnLogSQL. Only the target is used.
    // Raises, naming them, when changes remain (a key whose rows do not allow
    // it yet); they stay in the target's record. Raises ETargetInUse while
    // a run holds the target.
    void Recover(std::stop_token stop = {});

    // Asks the live run to stop: it stops at its next row, block or commit;
    // a statement that runs on for half a second (the server's copy, an
    // emptying, a wait for a lock) is cancelled (pump/stop/RunStop.h). The
    // target is put back, and the run ends with EPumpStopped. Without a live
    // run it does nothing: a stop belongs to its run (a front end that must
    // stop a run about to start passes a stop_token). Callable from any
    // thread (not from a signal handler); never waits on the run or a handler.
    void Cancel() noexcept;

protected:
    // Operations meant to be overridden; an override that adds to one calls
    // the inherited one, which does what its comment says.
    virtual void DoAfterExecute();   // ends a run (or a read): disconnects, drops what the run made
    virtual void DoAfterPost();      // a row was inserted: fires AfterPost
    virtual void DoBeforeExecute();  // starts a run (or a read): transactions and connections
    virtual void DoBeforePost();     // a row is about to be inserted: fires BeforePost
    virtual void DoExecute();        // the run between the two above: schema steps and copy
    virtual void DoGetFilter(std::string& Filter);  // the current table's filter, from OnGetFilter
    virtual void DoGetTableName(std::string& TableName);    // a target name, from OnGetTableName
    virtual void DoProgress(std::int32_t PercentComplete);  // fires OnProgress
    virtual void DoTableBegin();                            // fires OnTableBegin
    virtual void DoTableCommit();  // the current table's rows are committed: fires OnTableCommit
    virtual void DoTableEnd();     // fires OnTableEnd, whether the table copied or failed
    virtual void DoNotice(const std::string& Text);  // fires OnNotice
    virtual void DoTablesRunning(
        const std::vector<TKOVIBDataPumpRunningTable>& Tables);  // fires OnTablesRunning
    virtual void DoEmptyTable(const std::string& TableName,
                              std::int64_t Rows);  // fires OnEmptyTable

    // Step: offers an error to OnError, which may let it pass; raises the stop after Cancel().
    void DoError(TKOVIBDataPumpErrorType ErrorType, ib::Exception& E, bool& IgnoreError);
    // Step: hands a statement to OnLogSQL.
    void DoLogSQL(const std::string& DBName, TKOVIBDataPumpSQLType SQLType,
                  const std::string& SQLStmt);

    // Run frame.
    void
    EmptyTargetTables();  // Step: dpEmptyTargetTables deletes the rows of the copy, children first.
    void EmptyTable(const std::string& TableName);  // Step: deletes one target table's rows.
    void CommitAndRestart(
        ib::TIBDatabase& Database);  // Step: commits its default transaction, starts another.

    // Table order and target names.
    void SortTables();  // Step: the copy order, by dependencies (dpSortDependencies) or as given.
    void MapTableNames(ib::TStringList& List);  // Step: the target name of each chosen table.
    // Step: orders parents first by the target's foreign keys, but for links
    // made only by `ignoredKeys` (keys a run drops before it orders).
    void SortByDependencies(const std::vector<TKOVIBDataPumpPlan::TForeignKey>& ignoredKeys = {});

    // Table copy. Each table is copied by a TTableCopy of its own (its
    // columns, statements, counters and path); the steps below act on the
    // current table's.
    void PumpTables();  // Step: copies every table in the copy order.
    void PumpTable();   // Step: copies the current table, between OnTableBegin and OnTableEnd.
    // Step: counts the current table's rows; false when that failed and
    // OnError let it pass (the table is skipped, the source reconnected).
    bool CountSourceRecords();
    void ReconnectSource();        // Step: reopens the source and its transaction.
    void BuildFieldMap();          // Step: pairs the current table's source and target columns.
    std::string BuildInsertSQL();  // Step: the rows path's INSERT for the current table.
    void AssignParams();  // Step: copies the current source row into the INSERT's parameters.
    // Step: commits when CommitRecords rows have arrived since the last commit.
    void CheckCommit();
    void CheckProgress();  // Step: fires OnProgress every hundredth of the table's rows.
    void CommitWork();     // Step: commits the target's work, but in a single transaction.

    // Schema statements, triggers and circular foreign keys.
    // Step: runs a schema statement on a connection of its own, committed at once, tried twice.
    void ExecDDL(ib::TIBDatabase& Database, const std::string& Statement);
    void SetTriggersActive(bool Active);  // Step: switches the recorded triggers off or back on.
    void DropCircularConstraints();  // Step: drops (and records) the keys between copied tables.
    void RestoreConstraints();       // Step: re-creates the keys the record holds as dropped.
    // Step: the columns of an index, in index order.
    std::vector<std::string> GetIndexFields(ib::TIBDatabase& Database,
                                            const std::string& IndexName);

    // Step: marks the source as read and the target as written for the run;
    // refuses (ECheckError) when another run writes the source or reads the
    // target, and names other programs' connections to the target by OnNotice.
    void HoldDatabases();

    // The target's record and recovery.
    void LockTarget();       // Step: takes the target's run lock; raises when another run holds it.
    void TakeOverJournal();  // Step: moves an earlier version's journal file into the record.
    void RecoverSchema();    // Step: puts back what the record holds from an earlier run.
    // Tells `refusal` what the two steps above put back before it.
    void noteRecovered(ECheckError& refusal) const;
    void RequireKeysSatisfied();  // Step: single transaction: every dropped key holds for the
                                  // copied rows.
    void DropCheckConstraints();  // Step: dpDeferChecks: the copied tables' CHECKs go for the run.
    void ReportCheckBreaches();   // Step: after they are back: rows that break them, by OnNotice.
    // Step: dpForcedWritesOff: the target's forced writes go off for the run
    // (recorded); refused while a connection of another process uses it.
    void SwitchForcedWritesOff();
    // Step: dpDeferIndexes: the plain indexes of the large emptied tables go
    // off and their keys to emptied tables are dropped, each recorded.
    void SetIndexesAside();
    // Step: after the copy, dpSyncGenerators sets the target's generators to
    // the source's values; without it, those left behind are named by OnNotice.
    void SyncGenerators();

    // Checks made before a run changes anything. Both connections must be
    // open; each reads the catalogues in a read-only transaction of its own,
    // changes nothing and raises ECheckError. SourceNames and TargetNames
    // pair up entry by entry; but for ResolveTableNames they must be spelt
    // as the catalogues spell them (that is, resolved first).
    //
    // Step: replaces each entry of SourceNames by the source's spelling of
    // that user table and each entry of TargetNames by the target's
    // (MatchTableName); an unknown or ambiguous name raises, naming it, and
    // leaves both lists unchanged.
    void ResolveTableNames(ib::TStringList& SourceNames, ib::TStringList& TargetNames);
    // Step: raises, naming the first one, when a name the run would write
    // into a statement for a database below dialect 3 needs quotes there: a
    // chosen table of either side, and on the target the copied columns, the
    // user triggers that dpDisableTriggers switches and the keys that
    // dpResolveCircularDependencies drops.
    void RequireDialectNames(const ib::TStringList& SourceNames,
                             const ib::TStringList& TargetNames);
    // Step: with dpEmptyTargetTables, the target tables outside the run
    // whose rows emptying TargetNames would delete or change through ON
    // DELETE CASCADE, SET NULL or SET DEFAULT keys, also through tables
    // reached so (a table seen to be empty is left out); without it, none.
    // A complete table (CompleteTables) is not emptied, and its rows are the
    // run's: see runTables.
    ib::TStringList CascadedTables(const ib::TStringList& TargetNames);
    // Step: raises, naming them, when CascadedTables is not empty.
    void RequireNoCascadedTables(const ib::TStringList& TargetNames);
    // Step: with dpEmptyTargetTables, the target tables outside the run
    // that hold rows and have a foreign key without a cascading action to one
    // of TargetNames it empties ("ORDERS (FK_ORDERS_CUSTOMER refers to
    // CUSTOMER)"): emptying would fail on their rows; without it, none.
    ib::TStringList ReferringTables(const ib::TStringList& TargetNames);
    // Step: raises, naming them, when ReferringTables is not empty.
    void RequireNoReferringRows(const ib::TStringList& TargetNames);
    // Step: raises when the source and the target are one database, whatever
    // names reach it (a path and a symbolic link to it, the server's names
    // for this machine): a run would empty the tables it is to read. Seen
    // through a mark the source's attachment sets and the target's
    // monitoring tables show, and by the file's name and creation time.
    // Keeps the source's name and time for the target's record, and raises
    // when the source is not that of the ResumedRun.
    void RequireDistinctDatabases();
    // Step: every check above, on the chosen names, once per run.
    void CheckBeforeChanges();

private:
    class TCopyEvents;
    class TRunScope;

    ib::TIBDatabase& source() const;
    ib::TIBDatabase& target() const;
    // The live run; raises when there is none.
    TRun& run() const;
    void discardTargetWork() noexcept;
    void renewTargetLock() noexcept;
    // Keeps and tells what the rows refused at the run's end.
    void reportSchemaLeft(const std::vector<TNotPutBack>& refused);
    // The table states of the run: set from the copy order, then told what
    // committed (the emptying, table `k`'s copy, a single transaction).
    void startTableStates();
    void noteEmptied();
    void noteTableEnded(int k, const TTableReport& report);
    void noteRunCommitted();
    // The run's tables in the target's record, and whether the run keeps them there.
    void beginRunRecord();
    bool keepsRunRecord() const;
    bool isComplete(int k) const;
    // Of TargetNames (the run's target tables, in TableNames' order): those
    // the run empties, and those whose rows count as the run's (see
    // runTables in Cascades.cpp).
    struct TRunTables {
        ib::TStringList Emptied;
        ib::TStringList Run;
    };
    TRunTables runTables(const ib::TStringList& TargetNames) const;
    void rollbackRun() noexcept;
    void readPlan(TKOVIBDataPumpPlan& plan);
    // Connects as a run does, calls `read` with both run transactions
    // started, rolls them back and disconnects: for what changes nothing.
    void readOnly(const std::function<void()>& read);
    // How the table `source` is copied into `target` on the run's connections.
    TTableCopySetup tableSetup(const std::string& source, const std::string& target) const;
    // Tables at once (Parallel): the copy order's tables, each as soon as
    // the chosen tables it refers to are copied.
    void pumpTablesAtOnce();
    // Fires one event of a copy running at once, on the run's thread.
    void fireTableEvent(TTableEvent& e);
    // Each table's copy set-up with its filter, asked of OnGetFilter in the
    // copy order.
    std::vector<TTableCopySetup> setupsWithFilters();
    // Per table of the copy order: the positions of the chosen tables it
    // refers to by the target's foreign keys.
    std::vector<std::vector<int>> chosenParents();
    // Makes a copy of source table `source` into target table `target` the
    // current table, whose events are reported.
    TTableCopy& currentTable(const std::string& source, const std::string& target);
    TTableCopy& table() const;  // the current table's copy; raises when there is none
    // The current table's copy, or none.
    const TTableCopy* liveTable() const noexcept;
    TKOVIBDataPumpTableCheck verifyTable();
    // The copied columns as Verify reads them on each side, and the key it
    // pairs the rows by.

    void prepareTableNames();
    std::vector<std::string> activeUserTriggers();
    std::vector<TKOVIBDataPumpPlan::TForeignKey> keysToDrop(const ib::TStringList& copied);
    // What dpDeferIndexes sets aside for the copy order's tables, and the
    // keys of complete tables to emptied ones, with the keys of `dropped`
    // (the cycles') left out; or why nothing is.
    struct TSetAsidePlan {
        std::vector<TKOVIBDataPumpPlan::TIndex> Indexes;
        std::vector<TKOVIBDataPumpPlan::TForeignKey> Keys;
        std::string Off;
    };
    TSetAsidePlan setAsidePlan(const std::vector<TKOVIBDataPumpPlan::TForeignKey>& dropped);
    // The table's AfterCopy: brings back what the run set aside and can come
    // back once `targetTable` is copied; empty when the run set nothing aside.
    std::function<std::string(const std::function<void(const std::string&)>& log)> rebuildAfterCopy(
        const std::string& targetTable) const;
    // Raises EPumpStopped once the run was asked to stop (its thread has
    // then seen the stop: the stop leaves its connections alone).
    void throwIfStopped();
    // Opens `database` and registers it with the run's stop, or withdraws
    // it and closes it.
    void connect(ib::TIBDatabase& database);
    void disconnect(ib::TIBDatabase& database);
    void readRecovery(TKOVIBDataPumpPlan& plan);
    std::vector<TKOVIBDataPumpPlan::TCheckConstraint> checksToDefer(const ib::TStringList& copied);
    std::vector<TKOVIBDataPumpPlan::TGenerator> generators();
    bool rowsNeededOneAtATime() const;
    std::string externalSourceName() const;
    // Character sets.
    void applyConnectionCharSet(ib::TIBDatabase& database) const;
    void prepareCharSets();  // once per run: the text conversion of the run
    // Refuses (ECheckError) a replacement outside SourceCharSet that a
    // target column receiving text read in that set cannot hold.
    void requireReplacementHeld();

    // Settings.
    ib::TIBDatabase* targetDatabase_ = nullptr;
    ib::TIBDatabase* sourceDatabase_ = nullptr;
    ib::TStringList tableNames_;
    TKOVIBDataPumpOptions options_;
    std::int32_t commitRecords_ = 0;
    std::int32_t lockTimeout_ = 60;
    std::string journalFolder_;
    bool trustRecord_ = false;
    std::string runDescription_;
    ib::TStringList completeTables_;
    std::optional<TRunProgress> resumedRun_;
    TKOVIBDataPumpTransferMode transferMode_ = tmAuto;
    bool logDML_ = true;
    std::string sourceCharSet_;
    std::string connectionCharSet_;
    std::string replacementCharacter_;
    std::int32_t parallel_ = 1;
    std::int64_t deferIndexesFromRows_ = kDeferIndexesFromRows;

    // The target table of each entry of tableNames_, as OnGetTableName and
    // the target's catalogue name it; set once at the start of a run.
    ib::TStringList targetNames_;
    // What the last run leaves readable: its copy order and its last table.
    ib::TStringList orderedSourceTables_;
    ib::TStringList orderedTargetTables_;
    std::vector<TKOVIBDataPumpTableState> tableStates_;
    std::vector<TKOVIBDataPumpCheckBreach> checkBreaches_;  // set by ReportCheckBreaches
    std::vector<TKOVIBDataPumpSchemaLeft> schemaLeft_;      // set at a run's end
    // Single transaction: what each table's copy had made when it ended.
    std::vector<TTableReport> uncommitted_;
    // The table whose event fires when it is not the run's current table (a
    // copy at once, as it stood then; the last one after the run); else nullptr.
    const TTableReport* shown_ = nullptr;
    std::unique_ptr<TTableReport> lastShown_;
    // A table copy's events, through the component's steps.
    std::unique_ptr<TCopyEvents> copyEvents_;

    // The live run, from the start of Execute (Plan, Verify, Recover) to its
    // end. runMutex_ guards the pointer, for Cancel() from other threads.
    std::mutex runMutex_;
    std::unique_ptr<TRun> run_;
};

}  // namespace pump
