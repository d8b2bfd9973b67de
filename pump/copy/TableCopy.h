#pragma once
// One table's copy: its source query, its column pairs, the path its rows
// take (the target's server, blocks of rows, or one INSERT a row), its
// commits, counters and recoverable errors.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CopyTypes.h"
#include "RowError.h"
#include "TextConversion.h"
#include "ib/SQL.h"
#include "ib/XSQLVar.h"
#include "pump/sql/Statements.h"

namespace ib {
class TIBDatabase;
}

namespace pump {

// What a table's copy asks of the run that holds it: the events its caller
// sees and the stop. Called on the thread that runs the copy.
class TTableEvents {
public:
    virtual void GetFilter(std::string& filter) = 0;
    virtual void BeforePost() = 0;
    virtual void AfterPost() = 0;
    virtual void Progress(std::int32_t percent) = 0;
    virtual void TableCommit() = 0;
    virtual void LogSQL(const std::string& database, TKOVIBDataPumpSQLType type,
                        const std::string& statement) = 0;
    // Offers an error that a handler may let pass (`ignore`).
    virtual void Error(TKOVIBDataPumpErrorType type, ib::Exception& e, bool& ignore) = 0;
    // Raises the stop once one was asked.
    virtual void ThrowIfStopped() = 0;
    // Closes and opens `database` (one of the copy's) again, and starts its
    // default transaction: while it does, no stop may reach it.
    virtual void Reconnect(ib::TIBDatabase& database) = 0;

protected:
    ~TTableEvents() = default;
};

// How one table is to be copied, and on which connections.
struct TTableCopySetup {
    // Connected, each with its default transaction started; used by this
    // copy alone while it runs.
    ib::TIBDatabase* Source = nullptr;
    ib::TIBDatabase* Target = nullptr;
    std::string SourceTable;
    std::string TargetTable;
    TKOVIBDataPumpTransferMode Transfer = tmAuto;  // as asked; the copy chooses for tmAuto
    std::int32_t CommitRecords = 0;                // rows between commits; 0 or less: none
    bool SingleTransaction = false;                // commit nothing: the run commits once
    bool IgnoreDuplicates = false;                 // a row breaking a unique key is skipped
    bool RowsOneAtATime = false;                   // a handler watches each row
    bool LogsRows = false;                         // of those, the log of every row's INSERT
    // The name under which the target's server opens the source; empty: it cannot.
    std::string ExternalSource;
    // The filter, when the caller asked for it already; else PrepareSource
    // asks GetFilter.
    std::optional<std::string> Filter;
    // The server path's rows per piece; 0: sized by the time a piece takes.
    std::int32_t PieceRows = 0;
    // Called on the target connection, in the transaction of the table's last
    // commit, just before it: what must commit with the table's last rows.
    std::function<void(ib::TIBDatabase& target)> BeforeLastCommit;
    // Called once the table is copied whole and committed, on the copy's
    // thread, each schema statement told to `log`: brings back what the run
    // set aside for the copy and says so, for the table's path line.
    std::function<std::string(const std::function<void(const std::string&)>& log)> AfterCopy;
};

// What a table's copy reports, as one value: its names, counters and path,
// taken at one moment (TTableCopy::Snapshot).
struct TTableReport {
    std::string SourceTable;
    std::string TargetTable;
    std::int32_t RecordsInput = 0;
    std::int32_t RecordsOutput = 0;
    std::int32_t RecordsCommitted = 0;
    bool CopiedWhole = false;
    TKOVIBDataPumpTransferMode Transfer = tmRows;
    bool FellBack = false;
    std::string FallBackReason;
    std::string PathReason;
    std::vector<std::string> ColumnsNotCopied;
    std::vector<TKOVIBDataPumpLossyColumn> LossyColumns;
    std::int64_t ValuesLeftOut = 0;
    std::int64_t ValuesChanged = 0;
    std::vector<std::string> ChangedRows;
    std::vector<std::string> ColumnsFromDefault;
    std::vector<std::string> NoneTextColumns;
    std::string NoneTextReadAs;
    std::int64_t CharactersReplaced = 0;
    std::vector<TKOVIBDataPumpReplacedRow> ReplacedRows;
    std::int64_t RowsWithReplacements = 0;
    std::string Rebuilt;  // what came back after the copy (TTableCopySetup::AfterCopy)
};

// One target column and the source column whose values it takes.
struct TColumnPair {
    int Source = 0;  // the column's position in the source query
    std::string SourceName;
    std::string TargetName;  // as the target spells it
    ib::TColumnType TargetType;
    // A CHAR of a set of several bytes a character, fetched as a VARCHAR of
    // this many characters; 0: none.
    unsigned CharAsVarchar = 0;
    bool InNamedSet = false;  // NONE text read in the run's named set
    int InlineBlob = -1;      // blocks path: the source column with the blob's bytes inline
};

class TRowBatch;

// Commits `database`'s default transaction and starts another.
void CommitAndRestart(ib::TIBDatabase& database);
// Closes and opens `database` again, and starts its default transaction.
void Reconnect(ib::TIBDatabase& database);
// Raises ECheckError, naming `table` and what is wrong, unless `filter` is
// one expression: every statement puts it in parentheses, beside the
// run's own conditions, and nothing in it may reach past them.
void RequireOneCondition(const std::string& table, std::string_view filter);

// Made for one table and used once. Two copies on two connection pairs may
// run at the same time: a copy shares nothing with another but its events.
class TTableCopy {
public:
    TTableCopy(TTableCopySetup setup, const TTextConversion& text, TTableEvents& events);
    ~TTableCopy();
    TTableCopy(const TTableCopy&) = delete;
    TTableCopy& operator=(const TTableCopy&) = delete;

    // Prepares the source query (the filter asked of GetFilter); raises when
    // the filter holds an input parameter.
    void PrepareSource();
    // The whole copy once PrepareSource has run: counts, pairs the columns,
    // copies on the path it chooses, counts the values that changed.
    void Copy();
    // Frees both statements, at the table's end: the counters stay readable
    // after the connections are gone.
    void Release() noexcept;

    // The steps of Copy, for a run's reading of what it would do.
    // The source rows the copy pass would see.
    std::int32_t CountRows();
    // Counts into RecordsInput; false when that failed and the error was let
    // pass (the source is reconnected, the table skipped).
    bool CountSourceRecords();
    // Pairs each source column with the target column of its name.
    void PairColumns();
    // The path the rows would take (never tmAuto), and in `reason` why it is
    // not the engine's own copy, unless the caller chose it.
    TKOVIBDataPumpTransferMode ChoosePath(std::string* reason = nullptr) const;
    // The rows path's INSERT.
    std::string InsertStatement() const;

    const TTableCopySetup& Setup() const noexcept { return setup_; }
    const std::string& Filter() const noexcept { return filter_; }
    const std::vector<TColumnPair>& Columns() const noexcept { return columns_; }
    const TTextConversion& Text() const noexcept { return text_; }
    bool ConvertsText(const TColumnPair& pair) const;
    // The source query's column types, as prepared.
    const ib::TColumnType& SourceType(const TColumnPair& pair) const;

    // Everything below at this moment, as one value.
    TTableReport Snapshot() const;

    // Counters, readable while the copy runs and after.
    std::int32_t RecordsInput() const noexcept { return recordsInput_; }
    // Rows that arrived: once the copy failed or was stopped, those committed.
    std::int32_t RecordsOutput() const noexcept { return recordsOutput_; }
    // Rows committed so far; in a single transaction none until the run commits.
    std::int32_t RecordsCommitted() const noexcept { return recordsCommitted_; }
    // The copy ran to its end (not skipped, failed or stopped).
    bool CopiedWhole() const noexcept { return copiedWhole_; }
    std::int32_t RecordIndex() const noexcept { return recordIndex_; }
    TKOVIBDataPumpTransferMode Transfer() const noexcept { return transfer_; }
    bool FellBack() const noexcept { return fellBack_; }
    const std::string& FallBackReason() const noexcept { return fallBackReason_; }
    // Why the rows did not take the engine's own copy ("array column A",
    // "the target's engine cannot open the source itself"); empty when they
    // did, or when the caller chose the path.
    const std::string& PathReason() const noexcept { return pathReason_; }
    const std::vector<std::string>& ColumnsNotCopied() const noexcept { return notCopied_; }
    const std::vector<TKOVIBDataPumpLossyColumn>& LossyColumns() const noexcept { return lossy_; }
    std::int64_t ValuesLeftOut() const noexcept { return valuesLeftOut_; }
    std::int64_t ValuesChanged() const noexcept { return valuesChanged_; }
    // The first rows whose lossy values the target holds otherwise: "ID=2: PRICE".
    const std::vector<std::string>& ChangedRows() const noexcept { return changedRows_; }
    // Target columns the source lacks, which take their defaults.
    const std::vector<std::string>& ColumnsFromDefault() const noexcept { return fromDefault_; }
    const std::vector<std::string>& NoneTextColumns() const noexcept { return noneText_; }
    const std::string& NoneTextReadAs() const noexcept { return noneTextReadAs_; }
    const std::string& Rebuilt() const noexcept { return rebuilt_; }

    // One row, as the rows path handles it.
    void AssignParams();   // the current source row into the INSERT's parameters
    void CheckCommit();    // commits when CommitRecords rows have arrived since the last
    void CheckProgress();  // reports progress every hundredth of the table's rows

private:
    ib::TIBDatabase& source() const { return *setup_.Source; }
    ib::TIBDatabase& target() const { return *setup_.Target; }
    void fetchCharsAsVarying();
    void readTextInItsOwnSet();
    const ib::TColumnType& sourceType(int column) const;
    void checkNoFilterParams();
    void reconnectSource();
    ib::TStringList readOnlyTargetColumns();
    void noteNoneText(const ib::TIBXSQLVAR& column, const ib::TIBXSQLVAR& target);
    TKOVIBDataPumpTransferMode clientPath(std::string* reason = nullptr) const;
    void copyByPath();
    std::int64_t countChangedValues();
    // Commits the target's work; `last`: the table's last commit.
    void commitWork(bool last = false);
    void prepareTextParam(ib::TIBXSQLVAR& param, std::size_t pair);
    std::int32_t percentDone() const noexcept;
    std::int32_t percentOf(std::int32_t rows) const noexcept;  // of the source's rows

    // The rows path, and the sequence of one row that the blocks path
    // replays a failed block's rows through.
    void prepareRowInsert();
    void copyRows();
    void copyRow();
    void insertRow();
    // `field`: the pair whose value failed; -1: the row.
    ERowError rowError(const ib::Exception& cause, int field);
    std::string sourceRowKey();
    // The pair whose value alone fails the same way as `e`, tried only on a
    // failed row; -1: none.
    enum TBlame { Unconvertible, OutOfRange };
    int columnToBlame(const ib::Exception& e, TBlame blame);
    // SELECT of the pair's value alone, cast as its target column takes it.
    ib::TIBSQL& columnProbe(std::size_t pair);
    std::int64_t sourceCharacters(std::size_t pair);  // the pair's source text, -1: none
    void noteReplaced(std::size_t column);

    // The blocks path.
    void prepareInlineBlobs();
    void copyBlocks();
    void executeBlock(TRowBatch& batch);
    // The batch's rows, which end at the current one, one at a time; the
    // batch is empty afterwards.
    void replayRows(TRowBatch& batch);

    // The server path; false when the server could not copy the table, or
    // the rest of it after the pieces it committed.
    bool copyOnServer();
    std::vector<std::size_t> pieceKey();
    bool copyPieces(const std::string& select, const std::vector<std::string>& targetNames,
                    const std::vector<std::size_t>& key);
    // The client path's source query from the row after the last committed piece.
    void resumeAfterPieces();

    TTableCopySetup setup_;
    TTextConversion text_;
    TTableEvents& events_;
    std::unique_ptr<ib::TIBSQL> sourceSQL_;
    std::unique_ptr<ib::TIBSQL> targetSQL_;
    std::string filter_;
    std::vector<TColumnPair> columns_;
    std::vector<unsigned> charAsVarchar_;  // per source query column
    // The source query's select list; empty: SELECT *.
    std::vector<std::string> sourceItems_;
    // Text read in the set it is held in rather than the connection's
    // (readTextInItsOwnSet): its type, and the type its INSERT parameter
    // declares, so that the connection's set does not convert it either.
    struct THeldColumn {
        ib::TColumnType Type;
        sql::THeldText Declared;
    };
    std::vector<std::optional<THeldColumn>> heldIn_;           // per source query column
    std::vector<std::unique_ptr<ib::TTextCheck>> textChecks_;  // per pair; null: none
    std::vector<std::string> notCopied_;
    std::vector<TKOVIBDataPumpLossyColumn> lossy_;
    std::vector<std::string> noneText_;
    std::string noneTextReadAs_;
    std::vector<std::unique_ptr<ib::TIBSQL>> probes_;  // per pair, see columnProbe
    std::size_t lastBlamed_ = 0;                       // the pair columnToBlame found last
    std::vector<int> sourceKey_;                       // read at the first row that needs it
    bool sourceKeyRead_ = false;
    // The server path's next piece, its key parameters on the last key
    // committed; kept for the client path when a later piece failed.
    std::unique_ptr<ib::TIBSQL> nextPiece_;
    std::vector<std::string> pieceKeyNames_;  // the source's names of the pieces' key
    std::int32_t recordsBefore_ = 0;          // source rows read by the committed pieces

    std::int32_t recordsInput_ = 0;
    std::int32_t recordsOutput_ = 0;
    std::int32_t recordIndex_ = 0;
    std::int32_t committedBatches_ = 0;  // multiples of CommitRecords committed
    std::int32_t recordsCommitted_ = 0;
    bool copiedWhole_ = false;
    std::int32_t lastPercent_ = -1;  // the blocks path reports each percent once
    TKOVIBDataPumpTransferMode transfer_ = tmRows;
    bool fellBack_ = false;
    std::string fallBackReason_;
    std::string pathReason_;
    std::int64_t valuesLeftOut_ = 0;
    std::int32_t rowLeftOut_ = 0;  // of the row being written: counted once it arrives
    std::int64_t valuesChanged_ = 0;
    std::vector<std::string> changedRows_;
    std::vector<std::string> fromDefault_;
    std::string rebuilt_;
};

}  // namespace pump
