#pragma once
// A block of the blocks path: one EXECUTE BLOCK with an INSERT per row,
// prepared once for N rows; each fetched row's values are assigned to their
// place in the block's message, and the fetched row is kept as bytes so that
// a block that fails can go again one row at a time.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ib/SQL.h"
#include "ib/XSQLDA.h"
#include "pump/sql/Statements.h"

namespace pump {

// How a source row becomes a row of the block.
struct TBatchRow {
    std::vector<std::string> Columns;  // the target's columns, in order
    std::vector<int> Sources;          // per column: its position in the source query
    // Per column: the source query's column with the blob's bytes inline,
    // or -1 (the blob travels as a blob).
    std::vector<int> InlineSources;
    // A row's parameter types: one per column, then one per inline blob.
    std::vector<ib::TColumnType> Types;
    // Per column: text read as the bytes of the set it is held in (none
    // where empty).
    std::vector<sql::THeldText> Held;
};

class TRowBatch {
public:
    // Called for the parameter of `column` of each row of a prepared block.
    using TPrepareParam = std::function<void(ib::TIBXSQLVAR& param, std::size_t column)>;

    // Prepares the block for `capacity` rows of `table` in `target`;
    // `sourceRowSize`: the bytes of a fetched row of the source query.
    TRowBatch(ib::TIBDatabase& target, std::string table, TBatchRow shape, int capacity,
              TPrepareParam prepareParam, std::size_t sourceRowSize);

    int Count() const noexcept { return count_; }
    bool Empty() const noexcept { return count_ == 0; }
    bool Full() const noexcept { return count_ == capacity_; }

    // Keeps the fetched `row` and assigns its values to the block's next
    // row; false when a value could not be assigned (the row is kept all
    // the same, to go again on its own).
    bool Add(ib::TIBXSQLDA& row);
    // The statement that inserts the rows added: the block, or for fewer
    // rows one prepared for them.
    ib::TIBSQL& Statement();
    // The bytes of the r-th row added, as fetched.
    const unsigned char* SavedRow(int r) const noexcept {
        return saved_.data() + rowSize_ * static_cast<std::size_t>(r);
    }
    void Clear() noexcept { count_ = 0; }

private:
    void prepare(ib::TIBSQL& statement, int rows);

    ib::TIBDatabase& target_;
    std::string table_;
    TBatchRow shape_;
    std::vector<bool> inlined_;
    std::vector<int> inlineParams_;  // per column: its inline bytes' place in a row, or -1
    int capacity_;
    TPrepareParam prepareParam_;
    std::size_t rowSize_;
    std::vector<unsigned char> saved_;
    ib::TIBSQL block_;
    std::unique_ptr<ib::TIBSQL> shorter_;
    int count_ = 0;
};

}  // namespace pump
