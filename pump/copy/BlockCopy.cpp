// The blocks path: many rows per execute (TRowBatch). A block that fails is
// undone by the engine as a whole and its rows go again one at a time
// through the rows path, so that every failing row is offered with its
// position and every good row arrives.
#include <cstring>

#include "CopyPath.h"
#include "RowBatch.h"
#include "TableCopy.h"
#include "common/TryFinally.h"
#include "ib/Database.h"
#include "pump/sql/Statements.h"

namespace pump {

void TTableCopy::prepareInlineBlobs() {
    ib::TIBXSQLDA& columns = sourceSQL_->Current();
    std::vector<std::string> blobs;
    const int count = columns.Count();
    for (TColumnPair& pair : columns_) {
        const ib::TIBXSQLVAR& column = columns[pair.Source];
        // Text and binary blobs; other sub-types may need the engine's filters.
        if (!column.IsBlob() || column.Type().SubType < 0 || column.Type().SubType > 1) continue;
        pair.InlineBlob = count + static_cast<int>(blobs.size());
        blobs.push_back(column.Name());
    }
    if (blobs.empty()) return;
    std::string text = sql::SelectWithInlineBlobs(setup_.SourceTable, sourceItems_, blobs,
                                                  kInlineBlobBytes, source().SQLDialect());
    if (!filter_.empty()) text += sql::WhereClause(filter_);
    sourceSQL_->SQL.SetText(text);
    sourceSQL_->Prepare();
    fetchCharsAsVarying();  // a new description: the CHARs come padded again
}

void TTableCopy::copyBlocks() {
    ib::TIBXSQLDA& columns = sourceSQL_->Current();
    TBatchRow shape;
    std::vector<bool> inlined;
    for (const TColumnPair& pair : columns_) {
        shape.Columns.push_back(pair.TargetName);
        shape.Sources.push_back(pair.Source);
        shape.InlineSources.push_back(pair.InlineBlob);
        shape.Types.push_back(text_.AssignedType(SourceType(pair)));
        inlined.push_back(pair.InlineBlob >= 0);
        const auto& held = heldIn_[static_cast<std::size_t>(pair.Source)];
        shape.Held.push_back(held ? held->Declared : sql::THeldText{});
    }
    for (const TColumnPair& pair : columns_)
        if (pair.InlineBlob >= 0) shape.Types.push_back(columns[pair.InlineBlob].Type());
    const int rows = BlockRows(setup_.TargetTable, shape.Columns, inlined, shape.Types,
                               setup_.CommitRecords, shape.Held);
    TRowBatch batch(
        target(), setup_.TargetTable, std::move(shape), rows,
        [this](ib::TIBXSQLVAR& param, std::size_t pair) { prepareTextParam(param, pair); },
        columns.Size());

    common::TryFinally(
        [&] {
            recordIndex_ = 0;
            while (!sourceSQL_->Eof()) {
                events_.ThrowIfStopped();
                if (batch.Empty()) text_.BeginRows();
                if (!batch.Add(columns))
                    replayRows(batch);
                else if (batch.Full())
                    executeBlock(batch);
                sourceSQL_->Next();
                ++recordIndex_;
            }
            --recordIndex_;  // back on the last row for the last block's positions
            if (!batch.Empty()) executeBlock(batch);
            ++recordIndex_;
            commitWork(true);
            events_.TableCommit();
        },
        [&] { targetSQL_->FreeHandle(); });
}

void TTableCopy::executeBlock(TRowBatch& batch) {
    ib::TIBSQL& statement = batch.Statement();
    events_.LogSQL(target().Name, dpsDML, statement.SQL.Text());
    try {
        statement.ExecQuery();
    } catch (const ib::EIBInterBaseError& e) {
        // A block cancelled by a stop is not replayed: each of its rows
        // could wait on the same lock again.
        events_.ThrowIfStopped();
        // Nor one that failed outside its rows (a full disk): its rows
        // would go into a transaction that can no longer commit, and the
        // commit's error would hide this one.
        if (e.IsOutsideTheRow()) throw;
        // Nothing of the block remains; each row now meets its own error.
        replayRows(batch);
        return;
    }
    recordsOutput_ += batch.Count();
    text_.RowsArrived();
    batch.Clear();
    CheckCommit();
    if (const std::int32_t percent = percentDone(); percent != lastPercent_) {
        lastPercent_ = percent;
        events_.Progress(percent);
    }
}

void TTableCopy::replayRows(TRowBatch& batch) {
    // The batch's rows end at the current one.
    const std::int32_t current = recordIndex_;
    const std::int32_t first = current - batch.Count() + 1;
    if (!targetSQL_->Prepared()) prepareRowInsert();
    ib::TIBXSQLDA& columns = sourceSQL_->Current();
    common::TryFinally(
        [&] {
            for (int r = 0; r < batch.Count(); ++r) {
                events_.ThrowIfStopped();
                std::memcpy(columns.buffer(), batch.SavedRow(r), columns.Size());
                recordIndex_ = first + r;
                copyRow();
            }
        },
        [&] {
            recordIndex_ = current;
            batch.Clear();
        });
}

}  // namespace pump
