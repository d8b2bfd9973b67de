// The blocks path: many rows per execute. One EXECUTE BLOCK with an INSERT
// per row is prepared once per table (and once for the last, shorter block);
// each fetched row's values are copied as bytes into its place in the
// block's message. A block that fails is undone by the engine as a whole and
// its rows go again one at a time through the rows path, so that every
// failing row is offered with its position and every good row arrives.
#include <algorithm>
#include <cstring>

#include "CopyPath.h"
#include "common/TryFinally.h"
#include "ib/Database.h"
#include "ib/SQL.h"
#include "ib/Transaction.h"
#include "pump/KOVIBDataPump.h"
#include "pump/sql/Statements.h"

namespace pump {

void TKOVIBDataPump::prepareInlineBlobs() {
    inlineColumns_.assign(fieldMap_.size(), -1);
    ib::TIBXSQLDA& columns = sourceSQL_->Current();
    std::vector<std::string> blobs;
    const int count = columns.Count();
    for (std::size_t i = 0; i < fieldMap_.size(); ++i) {
        const ib::TIBXSQLVAR& column = columns[fieldMap_[i]];
        // Text and binary blobs; other sub-types may need the engine's filters.
        if (!column.IsBlob() || column.Type().SubType < 0 || column.Type().SubType > 1) continue;
        inlineColumns_[i] = count + static_cast<int>(blobs.size());
        blobs.push_back(column.Name());
    }
    if (blobs.empty()) return;
    std::string text = sql::SelectAllWithInlineBlobs(sourceTableName_, blobs, kInlineBlobBytes,
                                                     source().SQLDialect());
    if (!sourceFilter_.empty()) text += sql::WhereClause(sourceFilter_);
    sourceSQL_->SQL.SetText(text);
    sourceSQL_->Prepare();
}

void TKOVIBDataPump::copyBlocks() {
    ib::TIBXSQLDA& columns = sourceSQL_->Current();
    const auto width = static_cast<int>(fieldMap_.size());
    const std::vector<std::string>& names = targetColumns_;
    std::vector<bool> inlined;
    std::vector<ib::TColumnType> rowTypes;
    for (std::size_t i = 0; i < fieldMap_.size(); ++i) rowTypes.push_back(assignedType(i));
    // Each row's inline values follow its other values.
    std::vector<int> inlineParams(fieldMap_.size(), -1);
    for (std::size_t i = 0; i < fieldMap_.size(); ++i) {
        inlined.push_back(inlineColumns_.size() == fieldMap_.size() && inlineColumns_[i] >= 0);
        if (!inlined.back()) continue;
        inlineParams[i] = static_cast<int>(rowTypes.size());
        rowTypes.push_back(columns[inlineColumns_[i]].Type());
    }
    const auto rowParams = static_cast<int>(rowTypes.size());
    const int rows = BlockRows(targetTableName_, names, inlined, rowTypes, commitRecords_);

    // The values travel in the source's types; the engine converts them to
    // the columns' types as a single INSERT would.
    auto prepareBlock = [&](ib::TIBSQL& block, int count) {
        block.ParamCheck = false;
        block.SQL.SetText(
            sql::InsertBlock(targetTableName_, names, count, inlined, target().SQLDialect()));
        block.Prepare();
        std::vector<ib::TColumnType> types;
        types.reserve(static_cast<std::size_t>(count * rowParams));
        for (int r = 0; r < count; ++r) types.insert(types.end(), rowTypes.begin(), rowTypes.end());
        block.Params().SetTypes(types);
        for (int r = 0; r < count; ++r)
            for (std::size_t i = 0; i < fieldMap_.size(); ++i)
                prepareTextParam(block.Params()[r * rowParams + static_cast<int>(i)], i);
    };
    ib::TIBSQL block(&target());
    prepareBlock(block, rows);

    // The source rows of the current block as fetched, to go again one by
    // one when the block fails.
    const std::size_t rowSize = columns.Size();
    std::vector<unsigned char> saved(rowSize * static_cast<std::size_t>(rows));
    int filled = 0;
    std::int32_t lastPercent = -1;
    std::int64_t blockReplacedMark = 0;  // replacedSoFar() when the block's first row was assigned

    auto execute = [&](ib::TIBSQL& statement) {
        const std::int32_t first = recordIndex_ - filled + 1;
        DoLogSQL(target().Name, dpsDML, statement.SQL.Text());
        try {
            statement.ExecQuery();
        } catch (const ib::EIBInterBaseError&) {
            // A block cancelled by a stop is not replayed: each of its rows
            // could wait on the same lock again.
            throwIfStopped();
            // Nothing of the block remains; each row now meets its own error.
            replayRows(saved.data(), filled, rowSize, first);
            filled = 0;
            return;
        }
        recordsOutput_ += filled;
        charactersReplaced_ += replacedSoFar() - blockReplacedMark;
        filled = 0;
        CheckCommit();
        const std::int32_t percent =
            recordsInput_ > 0
                ? static_cast<std::int32_t>(std::min<std::int64_t>(
                      static_cast<std::int64_t>(recordsOutput_) * 100 / recordsInput_, 100))
                : 100;
        if (percent != lastPercent) {
            lastPercent = percent;
            DoProgress(percent);
        }
    };

    common::TryFinally(
        [&] {
            recordIndex_ = 0;
            ib::TIBXSQLDA& params = block.Params();
            while (!sourceSQL_->Eof()) {
                throwIfStopped();
                std::memcpy(saved.data() + rowSize * static_cast<std::size_t>(filled),
                            columns.buffer(), rowSize);
                bool assigned = true;
                if (filled == 0) blockReplacedMark = replacedSoFar();
                try {
                    const int base = filled * rowParams;
                    for (int i = 0; i < width; ++i) {
                        const auto column = static_cast<std::size_t>(i);
                        ib::TIBXSQLVAR& param = params[base + i];
                        if (inlineParams[column] < 0) {
                            param.Assign(columns[fieldMap_[column]]);
                            continue;
                        }
                        const ib::TIBXSQLVAR& bytes = columns[inlineColumns_[column]];
                        ib::TIBXSQLVAR& inlineParam = params[base + inlineParams[column]];
                        if (bytes.IsNull()) {  // NULL, or too large to travel inline
                            param.Assign(columns[fieldMap_[column]]);
                            inlineParam.Clear();
                        } else {
                            param.Clear();
                            inlineParam.Assign(bytes);
                        }
                    }
                } catch (const std::exception&) {
                    // The rows path offers the error with the row's position.
                    assigned = false;
                }
                ++filled;
                if (!assigned) {
                    replayRows(saved.data(), filled, rowSize, recordIndex_ - filled + 1);
                    filled = 0;
                } else if (filled == rows) {
                    execute(block);
                }
                sourceSQL_->Next();
                ++recordIndex_;
            }
            --recordIndex_;  // back on the last row for the last block's positions
            if (filled > 0) {
                ib::TIBSQL last(&target());
                prepareBlock(last, filled);
                last.Params().CopyPrefixFrom(block.Params());
                execute(last);
            }
            ++recordIndex_;
            CommitWork();
            DoTableCommit();
        },
        [&] { targetSQL_->FreeHandle(); });
}

void TKOVIBDataPump::replayRows(const unsigned char* rows, int count, std::size_t rowSize,
                                std::int32_t firstIndex) {
    if (!targetSQL_->Prepared()) prepareRowInsert();
    ib::TIBXSQLDA& columns = sourceSQL_->Current();
    const std::int32_t current = recordIndex_;
    common::TryFinally(
        [&] {
            for (int r = 0; r < count; ++r) {
                throwIfStopped();
                std::memcpy(columns.buffer(), rows + rowSize * static_cast<std::size_t>(r),
                            rowSize);
                recordIndex_ = firstIndex + r;
                AssignParams();
                DoBeforePost();
                insertRow();
                DoAfterPost();
                CheckCommit();
            }
        },
        [&] { recordIndex_ = current; });
}

}  // namespace pump
