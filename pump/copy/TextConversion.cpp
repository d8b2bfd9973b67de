/*
 * Moves text into a target column's character set and keeps count of what had to be replaced. The
 * constructor resolves the set that NONE text is read in, and PrepareParam then tells each
 * parameter which set its value is in. If a row still fails, ReplaceUndefinedBytes or
 * ReplaceUnconvertible rewrites the value as UTF-8 for another try. Counts and row notes stay
 * provisional until RowsArrived and SettleRows confirm them, so a row that never arrives adds
 * nothing.
 */
#include "TextConversion.h"

#include <ibase.h>

#include <algorithm>

#include "ib/Database.h"
#include "ib/SQL.h"
#include "pump/sql/QueryRows.h"
#include "pump/sql/Statements.h"

namespace pump {

namespace {

bool isOneCharacter(const std::string& utf8) {
    if (utf8.empty()) return false;
    std::size_t leads = 0;
    for (char c : utf8)
        if ((static_cast<unsigned char>(c) & 0xC0u) != 0x80u) ++leads;
    return leads == 1;
}

// With a connection set, the engine describes text in it, not in the
// column's own set.
bool describesInConnectionSet(const ib::TIBDatabase& database) {
    const std::string set = ConnectionSetName(database);
    return !set.empty() && !ib::SameText(set, "NONE");
}

// Bytes of the character at `at`: one in a single-byte set; in UTF-8 as its
// first byte says (a byte that starts none stands alone).
std::size_t characterBytes(const std::string& text, std::size_t at, bool utf8) {
    if (!utf8) return 1;
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t n = 1;
    if ((lead & 0xE0u) == 0xC0u)
        n = 2;
    else if ((lead & 0xF0u) == 0xE0u)
        n = 3;
    else if ((lead & 0xF8u) == 0xF0u)
        n = 4;
    // A sequence cut off at the end of the value must not be read past it: E2 82 as the last two
    // bytes asks for 3 and gets 2.
    return std::min(n, text.size() - at);
}

// `text` (UTF-8) into `param`: a blob's text, or a VARCHAR's when it fits.
bool setUtf8(ib::TIBXSQLVAR& param, bool blob, const std::string& text) {
    // Only a VARCHAR has a limit here. Text can outgrow it, since a replacement may take three
    // bytes where one stood; `param` is then left as it was.
    if (blob)
        param.SetBlobText(text, kCharSetUtf8);
    else if (text.size() <= kMaxVarcharBytes)
        param.SetAsText(text, kCharSetUtf8);
    else
        return false;
    return true;
}

}  // namespace

bool IsReplacementCharacter(const std::string& replacement) {
    return replacement.empty() || isOneCharacter(replacement);
}

TTextConversion::TTextConversion(ib::TIBDatabase& source, const std::string& sourceCharSet,
                                 std::string replacement)
    : replacement_(std::move(replacement)) {
    // Tests the member, because the argument has already been moved from.
    if (!IsReplacementCharacter(replacement_))
        throw ECheckError("The replacement character must be one character, not " + replacement_);
    // Without a named set the replacement is still kept, and ReplaceUnconvertible can use it.
    if (sourceCharSet.empty()) return;
    namedSet_ = FindCharSet(source, sourceCharSet);
    if (namedSet_->Id == kCharSetOctets)
        throw ECheckError("Text cannot be read as " + namedSet_->Name +
                          ": it holds bytes, not characters");
    // Malformed text in a multi-byte set gets no table: the engine refuses it, and
    // ReplaceUnconvertible deals with it after the failure.
    if (namedSet_->BytesPerCharacter == 1 && namedSet_->Id != kCharSetNone)
        undefinedBytes_.emplace(source, *namedSet_, replacement_);
}

bool TTextConversion::ReadsInNamedSet(const ib::TColumnType& type) const {
    // Naming NONE acts like naming no set. A column that declares its own set is never
    // reinterpreted.
    if (!namedSet_ || namedSet_->Id == kCharSetNone) return false;
    return IsCharacterText(type) && CharSetId(type) == kCharSetNone;
}

bool TTextConversion::Converts(const ib::TColumnType& from, const ib::TColumnType& to,
                               const ib::TIBDatabase& source, const ib::TIBDatabase& target) const {
    if (!IsCharacterText(from) || !IsCharacterText(to)) return false;
    // NONE text read as WIN1252 counts as WIN1252 here, so going into a UTF8 column it converts,
    // and into a WIN1252 column only if a connection set may hide a difference.
    const unsigned set = ReadsInNamedSet(from) ? namedSet_->Id : CharSetId(from);
    if (set == kCharSetNone || CharSetId(to) == kCharSetNone) return false;
    // Sets that the descriptions hide may differ.
    return set != CharSetId(to) || describesInConnectionSet(source) ||
           describesInConnectionSet(target);
}

ib::TColumnType TTextConversion::AssignedType(ib::TColumnType from) const {
    if (ReadsInNamedSet(from)) from.CharSet = namedSet_->Id;
    return from;
}

std::unique_ptr<ib::TTextCheck> TTextConversion::ColumnCheck(std::function<void()> replaced) {
    if (!undefinedBytes_) return nullptr;
    return std::make_unique<TColumnTextCheck>(*undefinedBytes_, std::move(replaced));
}

void TTextConversion::PrepareParam(ib::TIBXSQLVAR& param, const ib::TColumnType& from,
                                   ib::TTextCheck* check) const {
    // `from` may name another set than the value's description: NONE text
    // read in the named set, or text read as the bytes of its own set.
    const bool named = ReadsInNamedSet(from);
    param.SetAssignCharSet(IsCharacterText(from) ? static_cast<int>(AssignedType(from).CharSet)
                                                 : -1);
    // The check knows only the named set's bytes, so text that declares another set must not pass
    // through it.
    param.SetTextCheck(named ? check : nullptr);
}

std::int64_t TTextConversion::replacedSoFar() const noexcept {
    return undefinedBytes_ ? undefinedBytes_->Replaced() : 0;
}

bool TTextConversion::ReplaceUndefinedBytes(const ib::Exception& e, const ib::TIBXSQLVAR& value,
                                            ib::TIBXSQLVAR& param) {
    // A replacement that is a character of the named set does not come this way; this path is for
    // one like U+FFFD, which forces the whole value into UTF-8.
    if (!dynamic_cast<const EUndefinedByte*>(&e) || !ReplacesOutsideSet()) return false;
    std::int64_t replaced = 0;
    if (!setUtf8(param, value.IsBlob(), undefinedBytes_->AsUtf8(value.AsString(), replaced)))
        return false;
    // Added only once `param` has taken the value, so a value that did not fit leaves the count
    // alone.
    afterFailure_ += replaced;
    return true;
}

bool TTextConversion::ReplaceUnconvertible(ib::TIBDatabase& target, const std::string& table,
                                           const std::string& column, ib::TIBXSQLVAR& param) {
    if (replacement_.empty()) return false;
    // Taken before `param` is overwritten; it still decides at the end between blob and VARCHAR.
    const ib::TColumnType type = param.Type();
    const unsigned set = CharSetId(type);
    const bool utf8 = set == kCharSetUtf8 || set == kCharSetUnicodeFss;
    if (!utf8 && MaxBytesPerCharacter(set) != 1)
        return false;  // where its characters end is unknown here

    // Only on a failed row: character by character, asking the target's
    // engine. Each character goes as its bytes, so that a connection set
    // that lacks it converts nothing.
    const int dialect = target.SQLDialect();
    const sql::THeldText character{CharSetName(target, set), 4, 1, false};
    const sql::THeldText utf8Character{"UTF8", 4, 1, false};
    ib::TIBSQL fits(&target), replacementFits(&target), asUtf8(&target);
    // Two probes cast one character to the target column's type, one from the value's own set and
    // one from UTF-8 for the replacement. The third turns an accepted character into UTF-8. Each
    // is prepared once and run again for each character.
    fits.SQL.SetText(sql::CastToColumn(table, column, dialect, character));
    replacementFits.SQL.SetText(sql::CastToColumn(table, column, dialect, utf8Character));
    asUtf8.SQL.SetText(sql::CharacterAsUtf8(character, dialect));
    for (ib::TIBSQL* statement : {&fits, &replacementFits, &asUtf8}) statement->Prepare();
    auto accepted = [&](ib::TIBSQL& probe, std::string_view bytes, unsigned charSet) {
        probe.Params()[0].SetAsText(bytes, charSet);
        try {
            // The row itself does not matter, only whether the engine raises an error in producing
            // it.
            ForEachRow(probe, [](ib::TIBSQL&) { return false; });
            return true;
        } catch (const ib::EIBInterBaseError& e) {
            // Only a conversion error means "not accepted"; other errors, such as a lost
            // connection, must not pass for a bad character.
            if (e.IsConversionError()) return false;
            throw;
        }
    };
    // Else it would fail again.
    if (!accepted(replacementFits, replacement_, kCharSetUtf8)) return false;

    const std::string value = param.AsString();  // a blob's whole text
    std::string result;
    std::int64_t replaced = 0;
    // Reading 41 FF 42 as UTF8 with "?": 41 is accepted, FF starts no character and is refused
    // alone, 42 is accepted, giving "A?B" and one replacement. Each step takes at least one byte,
    // so the loop ends.
    for (std::size_t at = 0; at < value.size();) {
        const std::size_t n = characterBytes(value, at, utf8);
        const std::string_view bytes(value.data() + at, n);
        at += n;
        if (accepted(fits, bytes, set)) {
            // Accepted characters are converted too, since the result is assigned as UTF-8 as a
            // whole and must not mix sets.
            asUtf8.Params()[0].SetAsText(bytes, set);
            ForEachRow(asUtf8, [&](ib::TIBSQL& row) {
                result += row.Fields(0).AsString();
                return false;
            });
        } else {
            result += replacement_;
            ++replaced;
        }
    }
    // With nothing replaced the row failed for some other reason, and trying the same value again
    // would not help.
    if (replaced == 0 || !setUtf8(param, type.Type == SQL_BLOB, result)) return false;
    afterFailure_ += replaced;
    return true;
}

void TTextConversion::BeginRows() noexcept {
    // The running total is not reset between rows, so its value here is the base for RowsArrived.
    mark_ = replacedSoFar();
    afterFailure_ = 0;
}

void TTextConversion::RowsArrived() noexcept {
    // With a total of 7 at BeginRows, 9 now and 1 replaced after a failure, 3 are added. Call it
    // once per BeginRows, or the same characters count twice.
    charactersReplaced_ += replacedSoFar() - mark_ + afterFailure_;
}

void TTextConversion::NoteRow(std::int32_t record, const std::string& column,
                              const std::function<std::string()>& key) {
    // Only the last entry is compared, so the notes of one record must come one after another.
    // `key` is called just for a new entry.
    if (pendingRows_.empty() || pendingRows_.back().Record != record)
        pendingRows_.push_back({record, key(), {}});
    auto& columns = pendingRows_.back().Columns;
    // Several replacements in one column name it once.
    if (std::find(columns.begin(), columns.end(), column) == columns.end())
        columns.push_back(column);
}

void TTextConversion::ForgetRow(std::int32_t record) {
    std::erase_if(pendingRows_, [&](const auto& row) { return row.Record == record; });
}

void TTextConversion::SettleRows(std::int32_t record) {
    // Stable, so rows keep their order: with 3, 5 and 8 pending, settling 5 takes 3 and 5 and
    // leaves 8 waiting.
    auto arrived = std::stable_partition(pendingRows_.begin(), pendingRows_.end(),
                                         [&](const auto& row) { return row.Record <= record; });
    for (auto row = pendingRows_.begin(); row != arrived; ++row) {
        ++rowsWithReplacements_;
        // Every arrived row is counted, but only the first kReplacedRowsNamed are kept by name,
        // which bounds the list on a large table.
        if (replacedRows_.size() < kReplacedRowsNamed) replacedRows_.push_back(std::move(*row));
    }
    pendingRows_.erase(pendingRows_.begin(), arrived);
}

}  // namespace pump
