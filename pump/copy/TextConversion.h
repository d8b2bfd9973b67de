#pragma once
// How text changes character set on its way into the target: the set named
// for the source's NONE text, the bytes a single-byte one leaves without a
// character, the replacement character, and what was replaced.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CharSets.h"
#include "CopyTypes.h"
#include "ib/XSQLVar.h"

namespace ib {
class TIBDatabase;
}

namespace pump {

// Whether `replacement` can stand in for a character that cannot be
// converted: one character (UTF-8), or empty for none. The one rule, for a
// run and for the front ends that check a choice before any run.
bool IsReplacementCharacter(const std::string& replacement);

// A run prepares one; each table's copy works on a copy of its own, so that
// the counters are that table's and two tables can be copied at once.
class TTextConversion {
public:
    // NONE text goes as bytes; nothing is replaced.
    TTextConversion() = default;
    // Reads `sourceCharSet` (a name or alias; empty: none) in `source`'s
    // catalogue and, for a single-byte set, what each of its bytes is.
    // Raises ECheckError for a set it does not know, OCTETS, or a
    // replacement that is not one character (UTF-8; empty: none).
    TTextConversion(ib::TIBDatabase& source, const std::string& sourceCharSet,
                    std::string replacement);

    // The named set as the catalogue names it; nullptr: none.
    const TCharSet* NamedSet() const noexcept { return namedSet_ ? &*namedSet_ : nullptr; }
    const std::string& Replacement() const noexcept { return replacement_; }
    // A replacement that no byte of the named set stands for (U+FFFD).
    bool ReplacesOutsideSet() const noexcept {
        return undefinedBytes_ && undefinedBytes_->ReplacesOutsideSet();
    }

    // Whether a source column of `type` is NONE text read in the named set.
    bool ReadsInNamedSet(const ib::TColumnType& type) const;
    // Whether the engine converts a value from `from` into `to` (read in the
    // named set where that applies), as the connections describe text.
    bool Converts(const ib::TColumnType& from, const ib::TColumnType& to,
                  const ib::TIBDatabase& source, const ib::TIBDatabase& target) const;
    // The type a parameter declares for a value of `from`.
    ib::TColumnType AssignedType(ib::TColumnType from) const;
    // A check of one column's values against the undefined bytes, calling
    // `replaced` whenever it replaced one; nullptr where there are none.
    std::unique_ptr<ib::TTextCheck> ColumnCheck(std::function<void()> replaced);
    // Sets the character set `param` assigns a value of `from` in, and `check`.
    void PrepareParam(ib::TIBXSQLVAR& param, const ib::TColumnType& from,
                      ib::TTextCheck* check) const;

    // After `e` (EUndefinedByte) on `value`, with a replacement outside the
    // named set: `param` takes the value as UTF-8, its undefined bytes
    // replaced; false when `e` is no such error or the value cannot go so.
    bool ReplaceUndefinedBytes(const ib::Exception& e, const ib::TIBXSQLVAR& value,
                               ib::TIBXSQLVAR& param);
    // After a failed insert: puts the replacement in place of each character
    // of `param`'s value that `column` of `table` in `target` cannot take,
    // asking the target's engine; false when it cannot (or none was replaced).
    bool ReplaceUnconvertible(ib::TIBDatabase& target, const std::string& table,
                              const std::string& column, ib::TIBXSQLVAR& param);

    // Characters replaced in rows that arrived: BeginRows before a row (or a
    // block of rows) is assigned, RowsArrived once it is in the target.
    void BeginRows() noexcept;
    void RowsArrived() noexcept;
    std::int64_t CharactersReplaced() const noexcept { return charactersReplaced_; }

    // The rows named for their replaced characters: a replacement in
    // `column` of row `record` is noted (`key` read at its first note); a
    // row's notes are forgotten when it is assigned again or left out; rows
    // up to `record` are settled as arrived.
    void NoteRow(std::int32_t record, const std::string& column,
                 const std::function<std::string()>& key);
    void ForgetRow(std::int32_t record);
    void SettleRows(std::int32_t record);
    const std::vector<TKOVIBDataPumpReplacedRow>& ReplacedRows() const noexcept {
        return replacedRows_;
    }
    std::int64_t RowsWithReplacements() const noexcept { return rowsWithReplacements_; }

private:
    std::int64_t replacedSoFar() const noexcept;

    std::optional<TCharSet> namedSet_;
    std::optional<TUndefinedBytes> undefinedBytes_;  // of a single-byte named set
    std::string replacement_;
    std::int64_t charactersReplaced_ = 0;
    std::int64_t mark_ = 0;          // replacedSoFar() at BeginRows
    std::int64_t afterFailure_ = 0;  // replaced in a row's value after its insert failed
    std::vector<TKOVIBDataPumpReplacedRow> pendingRows_;  // not yet known to arrive
    std::vector<TKOVIBDataPumpReplacedRow> replacedRows_;
    std::int64_t rowsWithReplacements_ = 0;
};

}  // namespace pump
