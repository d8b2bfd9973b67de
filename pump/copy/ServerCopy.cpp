// The server path: the target's server reads the source itself. An EXECUTE
// BLOCK on the target runs the source query on the source database (FOR
// EXECUTE STATEMENT ... ON EXTERNAL DATA SOURCE) and inserts the rows; no row
// crosses the network to the client. The source's name, user and password
// are parameters of the block: a statement's text is visible in the server's
// monitoring tables and trace.
//
// A table with a key the block can carry goes in pieces of that key's order,
// each its own statement and commit: a stop waits for one piece at most (the
// engine undoes a cancelled statement row by row), and progress comes per
// piece. A table without one, or a run in one transaction, is one statement.
//
// A statement is atomic: when a piece fails, the pieces before it stay and
// the client path copies the rest, from the row after the last committed
// key, meeting each failing row on its own with its position; not after a
// full disk, or a failure that left the transaction unable to commit.
#include <ibase.h>

#include <algorithm>
#include <chrono>

#include "PieceSize.h"
#include "TableCopy.h"
#include "common/Text.h"
#include "ib/Database.h"
#include "pump/sql/QueryRows.h"
#include "pump/sql/Statements.h"

namespace pump {

namespace {

// Where a piece's block has its limit and the key it starts after, and its
// row the rows read and the last key read.
constexpr int kLimitParam = 4;
constexpr int kAfterParams = 5;
constexpr int kReadField = 1;
constexpr int kKeyFields = 2;

// Prepares `block` and binds the source's name and login, its first four
// parameters.
void prepareBlock(ib::TIBSQL& block, const std::string& text, const std::string& source,
                  const ib::TStringList& login) {
    block.ParamCheck = false;
    block.SQL.SetText(text);
    block.Prepare();
    ib::TIBXSQLDA& params = block.Params();
    params[0].SetAsString(source);
    params[1].SetAsString(login.Values("user_name"));
    params[2].SetAsString(login.Values("password"));
    if (const std::string role = login.Values("sql_role_name"); !role.empty())
        params[3].SetAsString(role);
    else
        params[3].Clear();
}

// Whether no client path may take over after the server's copy failed with
// `e`: a full disk fails it alike, and a transaction the engine marked
// invalid commits nothing, its commit's error hiding the first.
bool noPathAfter(const ib::EIBInterBaseError& e) {
    return e.IsDiskFull() || e.IsTransactionInvalidated();
}

}  // namespace

bool TTableCopy::copyOnServer() {
    // A stop asked before the statement starts would not cancel it.
    events_.ThrowIfStopped();
    std::vector<std::string> names, targetNames;
    std::vector<sql::TCharAsVarchar> asVarchar;
    for (const TColumnPair& pair : columns_) {
        names.push_back(pair.SourceName);
        targetNames.push_back(pair.TargetName);
        asVarchar.push_back({pair.CharAsVarchar, SourceType(pair).CharSet});
    }
    std::string select =
        sql::SelectColumns(setup_.SourceTable, names, source().SQLDialect(), asVarchar);
    if (!filter_.empty()) select += sql::WhereClause(filter_);
    // In one transaction nothing is committed before the run's end: pieces
    // would only add statements.
    if (!setup_.SingleTransaction)
        if (const std::vector<std::size_t> key = pieceKey(); !key.empty())
            return copyPieces(select, targetNames, key);

    ib::TIBSQL block(&target());
    try {
        prepareBlock(block,
                     sql::CopyFromExternalSource(setup_.TargetTable, targetNames, select,
                                                 setup_.IgnoreDuplicates, target().SQLDialect()),
                     setup_.ExternalSource, source().Params);
        events_.LogSQL(target().Name, dpsDML, block.SQL.Text());
        block.ExecQuery();
        recordsOutput_ = block.Fields(0).AsInteger();
        block.Close();
    } catch (const ib::EIBInterBaseError& e) {
        events_.ThrowIfStopped();  // cancelled by a stop: nothing to copy again
        if (noPathAfter(e)) throw;
        // Nothing of the statement remains; the client path copies the table
        // and meets each failing row on its own.
        fallBackReason_ = e.Message;
        return false;
    }
    if (recordsOutput_ > 0) events_.Progress(100);
    commitWork(true);
    events_.TableCommit();
    return true;
}

std::vector<std::size_t> TTableCopy::pieceKey() {
    // The source's primary key, else a unique key whose columns are all NOT
    // NULL, as positions in columns_. The last key of a piece travels in the
    // target's column types and is compared in the source: only a key whose
    // columns have the same type on both sides comes back exactly.
    struct TKey {
        std::string Name;
        bool Usable = true;
        std::vector<std::size_t> Columns;
        std::vector<std::string> Names;
    };
    std::vector<TKey> keys;
    ib::TIBSQL query(&source());
    query.SQL.SetText(sql::kTableKeys);
    query.Prepare();
    query.ParamByName("TABLENAME").SetAsString(setup_.SourceTable);
    ForEachRow(query, [&](ib::TIBSQL& row) {
        const std::string name(common::TrimBlanks(row.Fields(0).AsString()));
        const bool primary = common::TrimBlanks(row.Fields(1).AsString()) == "PRIMARY KEY";
        const std::string column(common::TrimBlanks(row.Fields(2).AsString()));
        if (keys.empty() || keys.back().Name != name) keys.push_back({name, true, {}, {}});
        TKey& key = keys.back();
        const auto pair = std::find_if(columns_.begin(), columns_.end(), [&](const TColumnPair& p) {
            return p.SourceName == column;
        });
        if (pair == columns_.end() || (!primary && row.Fields(3).AsInteger() == 0) ||
            SourceType(*pair) != pair->TargetType)
            key.Usable = false;
        else {
            key.Columns.push_back(static_cast<std::size_t>(pair - columns_.begin()));
            key.Names.push_back(column);
        }
        return true;
    });
    for (TKey& key : keys)
        if (key.Usable) {
            pieceKeyNames_ = std::move(key.Names);
            return key.Columns;
        }
    return {};
}

bool TTableCopy::copyPieces(const std::string& select, const std::vector<std::string>& targetNames,
                            const std::vector<std::size_t>& key) {
    auto prepare = [&](ib::TIBSQL& block, bool after) {
        prepareBlock(
            block,
            sql::CopyFromExternalSource(setup_.TargetTable, targetNames,
                                        sql::KeyPiece(select, !filter_.empty(), pieceKeyNames_,
                                                      after, source().SQLDialect()),
                                        setup_.IgnoreDuplicates, target().SQLDialect(), key, after),
            setup_.ExternalSource, source().Params);
    };
    ib::TIBSQL first(&target());
    nextPiece_ = std::make_unique<ib::TIBSQL>(&target());
    ib::TIBSQL* piece = &first;
    TPieceSize size(setup_.PieceRows > 0 ? setup_.PieceRows : TPieceSize::kFirstRows);
    for (;;) {
        events_.ThrowIfStopped();
        const std::int32_t rows = size.Rows();
        const auto started = std::chrono::steady_clock::now();
        std::int32_t inserted = 0, read = 0;
        bool ran = false;
        try {
            if (piece == &first) {
                prepare(first, false);
                prepare(*nextPiece_, true);
            }
            piece->Params()[kLimitParam].SetAsInteger(rows);
            events_.LogSQL(target().Name, dpsDML, piece->SQL.Text());
            piece->ExecQuery();
            inserted = piece->Fields(0).AsInteger();
            read = piece->Fields(kReadField).AsInteger();
            ran = true;
            // The next piece starts after this one's last key.
            if (read > 0)
                for (std::size_t k = 0; k < key.size(); ++k)
                    nextPiece_->Params()[kAfterParams + static_cast<int>(k)].Assign(
                        piece->Fields(kKeyFields + static_cast<int>(k)));
            piece->Close();
        } catch (const ib::EIBInterBaseError& e) {
            events_.ThrowIfStopped();  // cancelled by a stop: nothing to copy again
            // The piece's rows are in but not committed, and the next key
            // may be past them: no other path may take over.
            if (ran || noPathAfter(e)) throw;
            if (piece == &first) {
                // Nothing of the table arrived; the client path copies it
                // and meets each failing row on its own.
                nextPiece_.reset();
                fallBackReason_ = e.Message;
                return false;
            }
            std::string last;
            for (std::size_t k = 0; k < key.size(); ++k)
                last += (k ? ", " : "") + pieceKeyNames_[k] + " = " +
                        nextPiece_->Params()[kAfterParams + static_cast<int>(k)].AsTrimString();
            fallBackReason_ = std::to_string(recordsOutput_) + " rows up to " + last +
                              " were committed, the rest failed: " + e.Message;
            return false;
        }
        recordsOutput_ += inserted;
        recordsBefore_ += read;
        commitWork(read < rows);
        events_.TableCommit();
        // Of the rows read: rows a piece skipped are done too.
        events_.Progress(percentOf(recordsBefore_));
        if (read < rows) break;
        if (setup_.PieceRows <= 0) size.Took(std::chrono::steady_clock::now() - started);
        piece = nextPiece_.get();
    }
    nextPiece_.reset();
    return true;
}

void TTableCopy::resumeAfterPieces() {
    sourceSQL_->SQL.SetText(sql::AfterKey(sourceSQL_->SQL.Text(), !filter_.empty(), pieceKeyNames_,
                                          source().SQLDialect()));
    sourceSQL_->Prepare();
    fetchCharsAsVarying();  // a new description: the CHARs come padded again
    ib::TIBXSQLDA& params = sourceSQL_->Params();
    for (int i = 0; i < params.Count(); ++i) {
        // K0, K1, ...: a key column's value may stand more than once.
        const int k = std::stoi(params[i].Name().substr(1));
        params[i].Assign(nextPiece_->Params()[kAfterParams + k]);
    }
    nextPiece_.reset();
    // The rows the pieces committed count towards the commit interval.
    if (setup_.CommitRecords > 0) committedBatches_ = recordsOutput_ / setup_.CommitRecords;
}

}  // namespace pump
