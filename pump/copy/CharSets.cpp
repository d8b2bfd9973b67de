#include "CharSets.h"

#include <ibase.h>

#include <algorithm>
#include <cstdio>

#include "common/Text.h"
#include "ib/Database.h"
#include "ib/SQL.h"
#include "ib/Transaction.h"
#include "pump/KOVIBDataPump.h"
#include "pump/sql/QueryRows.h"
#include "pump/sql/Statements.h"

namespace pump {

TCharSet FindCharSet(ib::TIBDatabase& database, const std::string& name) {
    ib::TIBSQL query(&database);
    query.SQL.SetText(sql::kCharacterSet);
    query.Prepare();
    query.ParamByName("NAME").SetAsString(name);
    TCharSet found;
    ForEachRow(query, [&](ib::TIBSQL& row) {
        found.Name = common::TrimBlanks(row.Fields(0).AsString());
        found.Id = static_cast<unsigned>(row.Fields(1).AsInteger());
        found.BytesPerCharacter = static_cast<unsigned>(row.Fields(2).AsInteger());
        return false;
    });
    if (found.Name.empty())
        throw ECheckError("The database " + database.DatabaseName + " has no character set named " +
                          name);
    return found;
}

std::string CharSetName(ib::TIBDatabase& database, unsigned id) {
    ib::TIBSQL query(&database);
    query.SQL.SetText(sql::kCharacterSetName);
    query.Prepare();
    query.ParamByName("ID").SetAsInteger(static_cast<int>(id));
    std::string name;
    ForEachRow(query, [&](ib::TIBSQL& row) {
        name = common::TrimBlanks(row.Fields(0).AsString());
        return false;
    });
    return name;
}

std::string NoneTextHint(const std::string& charSet, const std::vector<std::string>& columns) {
    std::string text = "NONE text";
    for (std::size_t i = 0; i < columns.size(); ++i) text += (i ? ", " : " in ") + columns[i];
    return text + " read as " + charSet + ": name the source's character set (--source-charset)";
}

unsigned MaxBytesPerCharacter(unsigned charSetId) {
    switch (charSetId) {
        case kCharSetUnicodeFss:
            return 3;
        case kCharSetUtf8:
        case 69:  // GB18030
            return 4;
        case 5:   // SJIS_0208
        case 6:   // EUCJ_0208
        case 44:  // KSC_5601
        case 56:  // BIG_5
        case 57:  // GB_2312
        case 67:  // GBK
        case 68:  // CP943C
            return 2;
        default:
            return 1;
    }
}

bool IsCharacterText(const ib::TColumnType& type) {
    const bool text = type.Type == SQL_TEXT || type.Type == SQL_VARYING ||
                      (type.Type == SQL_BLOB && type.SubType == isc_blob_text);
    return text && CharSetId(type) != kCharSetOctets;
}

TUndefinedBytes::TUndefinedBytes(ib::TIBDatabase& database, const TCharSet& set,
                                 const std::string& replacement)
    : setName_(set.Name), replacement_(replacement) {
    ib::TIBSQL query(&database);
    query.SQL.SetText(sql::BytesAsUtf8(set.Name, database.SQLDialect()));
    ForEachRow(query, [&](ib::TIBSQL& row) {
        const auto byte = static_cast<std::size_t>(row.Fields(0).AsInteger());
        // NULL: the engine refuses the byte outright.
        const std::string character =
            row.Fields(1).IsNull() ? std::string() : row.Fields(1).AsString();
        if (character.empty() || character == std::string(1, '\0'))
            undefined_.set(byte);
        else
            utf8_[byte] = character;
        if (!replacement.empty() && character == replacement && replacementByte_ < 0)
            replacementByte_ = static_cast<int>(byte);
        return true;
    });
    utf8_[0] = std::string(1, '\0');  // the one byte every set reads as U+0000
}

void TUndefinedBytes::Check(unsigned char* bytes, std::size_t length, std::size_t offset) {
    for (std::size_t i = 0; i < length; ++i) {
        if (!undefined_.test(bytes[i])) continue;
        if (replacementByte_ < 0) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "0x%02X", bytes[i]);
            throw EUndefinedByte("Byte " + std::string(hex) + " at byte " +
                                 std::to_string(offset + i + 1) + " is not a character of " +
                                 setName_);
        }
        bytes[i] = static_cast<unsigned char>(replacementByte_);
        ++replaced_;
    }
}

std::string TUndefinedBytes::AsUtf8(std::string_view bytes, std::int64_t& replaced) const {
    std::string text;
    text.reserve(bytes.size());
    for (char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (!undefined_.test(byte)) {
            text += utf8_[byte];
            continue;
        }
        text += replacement_;
        ++replaced;
    }
    return text;
}

void TColumnTextCheck::Check(unsigned char* bytes, std::size_t length, std::size_t offset) {
    const std::int64_t before = bytes_.Replaced();
    bytes_.Check(bytes, length, offset);
    if (bytes_.Replaced() != before) replaced_();
}

// --- the run's side ------------------------------------------------------------

namespace {
bool isOneCharacter(const std::string& utf8) {
    if (utf8.empty()) return false;
    std::size_t leads = 0;
    for (char c : utf8)
        if ((static_cast<unsigned char>(c) & 0xC0u) != 0x80u) ++leads;
    return leads == 1;
}

bool isParam(const std::string& entry, std::string_view name) {
    const auto eq = entry.find('=');
    return eq != std::string::npos && ib::SameText(common::TrimBlanks(entry.substr(0, eq)), name);
}
}  // namespace

void TKOVIBDataPump::applyConnectionCharSet(ib::TIBDatabase& database) const {
    if (connectionCharSet_.empty() || database.Connected()) return;
    ib::TStringList& params = database.Params;
    for (int i = params.Count() - 1; i >= 0; --i)
        if (isParam(params[i], "lc_ctype")) params.Delete(i);
    params.Add("lc_ctype=" + connectionCharSet_);
}

void TKOVIBDataPump::prepareCharSets() {
    columnChecks_.clear();  // they refer to the run's undefined bytes
    namedSet_.reset();
    undefinedBytes_.reset();
    if (!replacementCharacter_.empty() && !isOneCharacter(replacementCharacter_))
        throw ECheckError("The replacement character must be one character, not " +
                          replacementCharacter_);
    if (sourceCharSet_.empty()) return;
    namedSet_ = std::make_unique<TCharSet>(FindCharSet(source(), sourceCharSet_));
    if (namedSet_->Id == kCharSetOctets)
        throw ECheckError("Text cannot be read as " + namedSet_->Name +
                          ": it holds bytes, not characters");
    if (namedSet_->BytesPerCharacter == 1 && namedSet_->Id != kCharSetNone) {
        undefinedBytes_ =
            std::make_unique<TUndefinedBytes>(source(), *namedSet_, replacementCharacter_);
        if (undefinedBytes_->ReplacesOutsideSet()) requireReplacementHeld();
    }
}

void TKOVIBDataPump::requireReplacementHeld() {
    // Each text column read in the named set must take the replacement as
    // a character: NONE would keep its UTF-8 bytes among the set's own.
    auto cannotHold = [&](const std::string& table, const std::string& column) {
        return ECheckError("The replacement character " + replacementCharacter_ +
                           " is not a character of " + namedSet_->Name + ", and target column " +
                           table + "." + column + " cannot hold it");
    };
    for (int k = 0; k < tableNames_.Count(); ++k) {
        ib::TIBSQL from(&source()), into(&target()), fits(&target());
        from.SQL.SetText(sql::SelectAll(tableNames_[k], source().SQLDialect()));
        into.SQL.SetText(sql::SelectAll(targetNames_[k], target().SQLDialect()));
        from.Prepare();
        into.Prepare();
        for (int i = 0; i < from.Current().Count(); ++i) {
            const ib::TIBXSQLVAR& column = from.Current()[i];
            const ib::TColumnType& type = column.Type();
            if (!IsCharacterText(type) || CharSetId(type) != kCharSetNone) continue;
            const ib::TIBXSQLVAR* receiving = into.Current().Find(column.Name());
            if (!receiving || !IsCharacterText(receiving->Type())) continue;
            if (CharSetId(receiving->Type()) == kCharSetNone)
                throw cannotHold(targetNames_[k], receiving->Name());
            fits.SQL.SetText(
                sql::CastToColumn(targetNames_[k], receiving->Name(), target().SQLDialect()));
            fits.Prepare();
            fits.Params()[0].SetAsText(replacementCharacter_, kCharSetUtf8);
            try {
                ForEachRow(fits, [](ib::TIBSQL&) { return false; });
            } catch (const ib::EIBInterBaseError& e) {
                if (!e.IsConversionError()) throw;
                throw cannotHold(targetNames_[k], receiving->Name());
            }
        }
    }
}

bool TKOVIBDataPump::inSourceCharSet(std::size_t column) const {
    if (!namedSet_ || namedSet_->Id == kCharSetNone) return false;
    const ib::TColumnType& type = sourceSQL_->Current()[fieldMap_[column]].Type();
    return IsCharacterText(type) && CharSetId(type) == kCharSetNone;
}

namespace {
// With a connection set, the engine describes text in it, not in the
// column's own set.
bool describesInConnectionSet(const ib::TIBDatabase& database) {
    const std::string set(common::TrimBlanks(database.Params.Values("lc_ctype")));
    return !set.empty() && !ib::SameText(set, "NONE");
}
}  // namespace

bool TKOVIBDataPump::convertsText(std::size_t column) const {
    const ib::TColumnType& from = sourceSQL_->Current()[fieldMap_[column]].Type();
    const ib::TColumnType& to = targetTypes_[column];
    if (!IsCharacterText(from) || !IsCharacterText(to)) return false;
    const unsigned set = inSourceCharSet(column) ? namedSet_->Id : CharSetId(from);
    if (set == kCharSetNone || CharSetId(to) == kCharSetNone) return false;
    // Sets that the descriptions hide may differ.
    return set != CharSetId(to) || describesInConnectionSet(source()) ||
           describesInConnectionSet(target());
}

ib::TColumnType TKOVIBDataPump::assignedType(std::size_t column) const {
    ib::TColumnType type = sourceSQL_->Current()[fieldMap_[column]].Type();
    if (inSourceCharSet(column)) type.CharSet = namedSet_->Id;
    return type;
}

void TKOVIBDataPump::prepareTextParam(ib::TIBXSQLVAR& param, std::size_t column) {
    const bool named = inSourceCharSet(column);
    param.SetAssignCharSet(named ? static_cast<int>(namedSet_->Id) : -1);
    if (!named || !undefinedBytes_) {
        param.SetTextCheck(nullptr);
        return;
    }
    if (columnChecks_.size() != fieldMap_.size()) {
        columnChecks_.clear();
        for (std::size_t i = 0; i < fieldMap_.size(); ++i)
            columnChecks_.push_back(std::make_unique<TColumnTextCheck>(
                *undefinedBytes_, [this, i] { noteReplaced(i); }));
    }
    param.SetTextCheck(columnChecks_[column].get());
}

std::int64_t TKOVIBDataPump::replacedSoFar() const noexcept {
    return undefinedBytes_ ? undefinedBytes_->Replaced() : 0;
}

namespace {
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
    return std::min(n, text.size() - at);
}

}  // namespace

bool TKOVIBDataPump::replaceUnconvertible(std::size_t column) {
    ib::TIBXSQLVAR& param = targetSQL_->Params()[static_cast<int>(column)];
    const ib::TColumnType type = param.Type();
    const unsigned set = CharSetId(type);
    const bool utf8 = set == kCharSetUtf8 || set == kCharSetUnicodeFss;
    if (!utf8 && MaxBytesPerCharacter(set) != 1)
        return false;  // where its characters end is unknown here

    // Only on a failed row: character by character, asking the target's engine.
    const int dialect = target().SQLDialect();
    ib::TIBSQL fits(&target()), asUtf8(&target());
    fits.SQL.SetText(sql::CastToColumn(targetTableName_, targetColumns_[column], dialect));
    asUtf8.SQL.SetText(sql::CharacterAsUtf8());
    fits.Prepare();
    asUtf8.Prepare();
    auto accepted = [&](std::string_view bytes, unsigned charSet) {
        fits.Params()[0].SetAsText(bytes, charSet);
        try {
            ForEachRow(fits, [](ib::TIBSQL&) { return false; });
            return true;
        } catch (const ib::EIBInterBaseError& e) {
            if (e.IsConversionError()) return false;
            throw;
        }
    };
    if (!accepted(replacementCharacter_, kCharSetUtf8)) return false;  // it would fail again

    const std::string value = param.AsString();  // a blob's whole text
    std::string result;
    std::int64_t replaced = 0;
    for (std::size_t at = 0; at < value.size();) {
        const std::size_t n = characterBytes(value, at, utf8);
        const std::string_view character(value.data() + at, n);
        at += n;
        if (accepted(character, set)) {
            asUtf8.Params()[0].SetAsText(character, set);
            ForEachRow(asUtf8, [&](ib::TIBSQL& row) {
                result += row.Fields(0).AsString();
                return false;
            });
        } else {
            result += replacementCharacter_;
            ++replaced;
        }
    }
    if (replaced == 0) return false;
    if (type.Type == SQL_BLOB)
        param.SetBlobText(result, kCharSetUtf8);
    else if (result.size() <= kMaxVarcharBytes)
        param.SetAsText(result, kCharSetUtf8);
    else
        return false;
    rowReplaced_ += replaced;
    noteReplaced(column);
    return true;
}

bool TKOVIBDataPump::replaceUndefinedBytes(const ib::Exception& e, std::size_t column) {
    if (!dynamic_cast<const EUndefinedByte*>(&e) || !undefinedBytes_ ||
        !undefinedBytes_->ReplacesOutsideSet())
        return false;
    ib::TIBXSQLVAR& param = targetSQL_->Params()[static_cast<int>(column)];
    const ib::TIBXSQLVAR& value = sourceSQL_->Current()[fieldMap_[column]];
    std::int64_t replaced = 0;
    const std::string text = undefinedBytes_->AsUtf8(value.AsString(), replaced);
    if (value.IsBlob())
        param.SetBlobText(text, kCharSetUtf8);
    else if (text.size() <= kMaxVarcharBytes)
        param.SetAsText(text, kCharSetUtf8);
    else
        return false;
    rowReplaced_ += replaced;
    noteReplaced(column);
    return true;
}

// --- rows named for their replaced characters ---------------------------------

void TKOVIBDataPump::resetReplacedRows() {
    columnChecks_.clear();
    pendingReplaced_.clear();
    replacedRows_.clear();
    rowsWithReplacements_ = 0;
    sourceKeyColumns_.clear();
    sourceKeyRead_ = false;
}

std::string TKOVIBDataPump::sourceRowKey() {
    ib::TIBXSQLDA& row = sourceSQL_->Current();
    if (!sourceKeyRead_) {
        ib::TIBSQL keyColumns(&source());
        keyColumns.SQL.SetText(sql::kPrimaryKeyColumns);
        keyColumns.Prepare();
        for (const std::string& name : CatalogueNames(keyColumns, "TABLENAME", sourceTableName_))
            for (int i = 0; i < row.Count(); ++i)
                if (row[i].Name() == name) sourceKeyColumns_.push_back(i);
        sourceKeyRead_ = true;
    }
    std::string key;
    for (int i : sourceKeyColumns_) {
        const ib::TIBXSQLVAR& column = row[i];
        key += (key.empty() ? "" : ", ") + column.Name() + " = " +
               (column.IsNull() ? std::string("NULL") : column.AsTrimString());
    }
    return key;
}

void TKOVIBDataPump::noteReplaced(std::size_t column) {
    const std::int32_t record = recordIndex_ + 1;
    const std::string& name = sourceSQL_->Current()[fieldMap_[column]].Name();
    if (pendingReplaced_.empty() || pendingReplaced_.back().Record != record)
        pendingReplaced_.push_back({record, sourceRowKey(), {}});
    auto& columns = pendingReplaced_.back().Columns;
    if (std::find(columns.begin(), columns.end(), name) == columns.end()) columns.push_back(name);
}

void TKOVIBDataPump::forgetReplacedRow() {
    const std::int32_t record = recordIndex_ + 1;
    std::erase_if(pendingReplaced_, [&](const auto& row) { return row.Record == record; });
}

void TKOVIBDataPump::settleReplacedRows() {
    const std::int32_t record = recordIndex_ + 1;
    auto arrived = std::stable_partition(pendingReplaced_.begin(), pendingReplaced_.end(),
                                         [&](const auto& row) { return row.Record <= record; });
    for (auto row = pendingReplaced_.begin(); row != arrived; ++row) {
        ++rowsWithReplacements_;
        if (replacedRows_.size() < kReplacedRowsNamed) replacedRows_.push_back(std::move(*row));
    }
    pendingReplaced_.erase(pendingReplaced_.begin(), arrived);
}

int TKOVIBDataPump::textColumnToBlame(const ib::Exception& e) {
    const auto* dbError = dynamic_cast<const ib::EIBInterBaseError*>(&e);
    if (!dbError || !dbError->IsConversionError()) return -1;
    ib::TIBXSQLDA& params = targetSQL_->Params();
    for (std::size_t i = 0; i < fieldMap_.size(); ++i) {
        ib::TIBXSQLVAR& param = params[static_cast<int>(i)];
        if (!IsCharacterText(targetTypes_[i]) || param.IsNull()) continue;
        // Only on a failed row: the value alone, cast as the column takes it.
        ib::TIBSQL probe(&target());
        probe.SQL.SetText(
            sql::CastToColumn(targetTableName_, targetColumns_[i], target().SQLDialect()));
        probe.Prepare();
        probe.Params()[0].Assign(param);
        try {
            ForEachRow(probe, [](ib::TIBSQL&) { return false; });
        } catch (const ib::EIBInterBaseError& cause) {
            if (cause.IsConversionError()) return static_cast<int>(i);
        }
    }
    return -1;
}

}  // namespace pump
