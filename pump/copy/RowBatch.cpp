/*
 * Turns fetched source rows into the parameters of one multi-row INSERT block. The constructor
 * fixes where each row's values and inline blob bytes sit and prepares the block for a full batch.
 * Each added row is copied as raw bytes and then assigned to the next group of parameters, and the
 * row count links the two. When the rows are to be sent, a full batch uses the block itself and a
 * partial one gets a shorter statement filled from it.
 */
#include "RowBatch.h"

#include <cstring>
#include <exception>

#include "ib/Database.h"
#include "pump/sql/Statements.h"

namespace pump {

TRowBatch::TRowBatch(ib::TIBDatabase& target, std::string table, TBatchRow shape, int capacity,
                     TPrepareParam prepareParam, std::size_t sourceRowSize)
    : target_(target),
      table_(std::move(table)),
      shape_(std::move(shape)),
      inlineParams_(shape_.Columns.size(), -1),
      capacity_(capacity),
      prepareParam_(std::move(prepareParam)),
      rowSize_(sourceRowSize),
      saved_(sourceRowSize * static_cast<std::size_t>(capacity)),
      block_(&target) {
    // Each row's inline blobs follow its other values.
    int next = static_cast<int>(shape_.Columns.size());
    for (std::size_t i = 0; i < shape_.Columns.size(); ++i) {
        inlined_.push_back(shape_.InlineSources[i] >= 0);
        if (inlined_.back()) inlineParams_[i] = next++;
    }
    // Needs inlined_ filled first, as the block's text depends on it.
    prepare(block_, capacity_);
}

void TRowBatch::prepare(ib::TIBSQL& statement, int rows) {
    // The values travel in the source's types; the engine converts them to
    // the columns' types as a single INSERT would.
    statement.ParamCheck = false;
    statement.SQL.SetText(sql::InsertBlock(table_, shape_.Columns, rows, inlined_,
                                           target_.SQLDialect(), shape_.Held));
    statement.Prepare();
    std::vector<ib::TColumnType> types;
    types.reserve(static_cast<std::size_t>(rows) * shape_.Types.size());
    for (int r = 0; r < rows; ++r)
        types.insert(types.end(), shape_.Types.begin(), shape_.Types.end());
    statement.Params().SetTypes(types);
    const auto rowParams = static_cast<int>(shape_.Types.size());
    // Only a row's column parameters are handed to the callback; the inline blob parameters after
    // them are skipped.
    for (int r = 0; r < rows; ++r)
        for (std::size_t i = 0; i < shape_.Columns.size(); ++i)
            prepareParam_(statement.Params()[r * rowParams + static_cast<int>(i)], i);
}

bool TRowBatch::Add(ib::TIBXSQLDA& row) {
    // Copied before any assignment, so a row whose values fail below can still be replayed.
    std::memcpy(saved_.data() + rowSize_ * static_cast<std::size_t>(count_), row.buffer(),
                rowSize_);
    bool assigned = true;
    try {
        ib::TIBXSQLDA& params = block_.Params();
        const int base = count_ * static_cast<int>(shape_.Types.size());
        for (std::size_t i = 0; i < shape_.Columns.size(); ++i) {
            ib::TIBXSQLVAR& param = params[base + static_cast<int>(i)];
            const ib::TIBXSQLVAR& value = row[shape_.Sources[i]];
            if (inlineParams_[i] < 0) {
                param.Assign(value);
                continue;
            }
            const ib::TIBXSQLVAR& bytes = row[shape_.InlineSources[i]];
            ib::TIBXSQLVAR& inlineParam = params[base + inlineParams_[i]];
            // At most one of the pair carries a value, so a row reusing this place must clear the
            // other.
            if (bytes.IsNull()) {  // NULL, or too large to travel inline
                param.Assign(value);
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
    ++count_;
    return assigned;
}

ib::TIBSQL& TRowBatch::Statement() {
    if (count_ == capacity_) return block_;
    shorter_ = std::make_unique<ib::TIBSQL>(&target_);
    prepare(*shorter_, count_);
    // Rows lie one after another, so 3 rows of 5 parameters are exactly the block's first 15.
    shorter_->Params().CopyPrefixFrom(block_.Params());
    return *shorter_;
}

}  // namespace pump
