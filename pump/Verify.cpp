// Comparing the copied tables between the two databases after a run. The
// servers compute the digests, so no row travels unless a table differs and
// has a primary key to name the first difference by.
#include <ibase.h>

#include <algorithm>
#include <charconv>
#include <limits>

#include "CharSets.h"
#include "KOVIBDataPump.h"
#include "QueryRows.h"
#include "Statements.h"
#include "common/TryFinally.h"
#include "ib/Database.h"
#include "ib/Identifier.h"
#include "ib/SQL.h"
#include "ib/Transaction.h"

namespace pump {

namespace {

struct TDigest {
    std::int64_t Rows = 0;
    std::int64_t Sum = 0;
};

TDigest tableDigest(ib::TIBDatabase& db, const std::string& text) {
    ib::TIBSQL query(&db);
    query.SQL.SetText(text);
    query.Prepare();
    TDigest digest;
    ForEachRow(query, [&](ib::TIBSQL& row) {
        digest.Rows = row.Fields(0).AsInt64();
        digest.Sum = row.Fields(1).IsNull() ? 0 : row.Fields(1).AsInt64();  // no rows: NULL
        return false;
    });
    return digest;
}

std::vector<std::string> primaryKey(ib::TIBDatabase& db, const std::string& table) {
    ib::TIBSQL query(&db);
    query.SQL.SetText(sql::kPrimaryKeyColumns);
    query.Prepare();
    const ib::TStringList keys = CatalogueNames(query, "TABLENAME", table);
    return {keys.begin(), keys.end()};
}

bool asInteger(const std::string& text, std::int64_t& value) {
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && ptr == end;
}

bool asNumber(const std::string& text, double& value) {
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && ptr == end;
}

// Key values in the order ORDER BY gives them: numbers by value (whole ones
// exactly), the rest by their bytes (the order of a binary collation).
int compareKeys(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    for (std::size_t i = 0; i < a.size(); ++i) {
        std::int64_t x = 0, y = 0;
        double u = 0, v = 0;
        if (asInteger(a[i], x) && asInteger(b[i], y)) {
            if (x != y) return x < y ? -1 : 1;
        } else if (asNumber(a[i], u) && asNumber(b[i], v)) {
            if (u != v) return u < v ? -1 : 1;
        } else if (int c = a[i].compare(b[i]); c != 0) {
            return c;
        }
    }
    return 0;
}

void readKey(ib::TIBSQL& row, std::vector<std::string>& key) {
    for (std::size_t i = 0; i < key.size(); ++i)
        key[i] = row.Fields(static_cast<int>(i)).AsTrimString();
}

std::string keyText(const std::vector<std::string>& names, const std::vector<std::string>& values) {
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i)
        text += (i ? ", " : "") + names[i] + "=" + values[i];
    return text;
}

}  // namespace

std::vector<TKOVIBDataPumpTableCheck> TKOVIBDataPump::Verify() {
    std::vector<TKOVIBDataPumpTableCheck> checks;
    readOnly([&] {
        prepareTableNames();
        prepareCharSets();
        for (int k = 0; k < tableNames_.Count(); ++k) {
            sourceTableName_ = tableNames_[k];
            targetTableName_ = targetNames_[k];
            checks.push_back(verifyTable());
        }
    });
    return checks;
}

TKOVIBDataPumpTableCheck TKOVIBDataPump::verifyTable() {
    TKOVIBDataPumpTableCheck check;
    check.SourceTable = sourceTableName_;
    check.TargetTable = targetTableName_;
    prepareSourceQuery();
    common::TryFinally(
        [&] {
            readTargetColumns();
            const TDigestColumns digested = digestColumns();
            const TDigest inSource =
                tableDigest(source(), sql::TableDigest(sourceTableName_, digested.SourceValues,
                                                       sourceFilter_, source().SQLDialect()));
            const TDigest inTarget =
                tableDigest(target(), sql::TableDigest(targetTableName_, digested.TargetValues, {},
                                                       target().SQLDialect()));
            check.SourceRows = inSource.Rows;
            check.TargetRows = inTarget.Rows;
            check.Identical = inSource.Rows == inTarget.Rows && inSource.Sum == inTarget.Sum;
            if (!check.Identical) check.FirstDifference = firstDifference(digested);
        },
        [&] { sourceSQL_->FreeHandle(); });
    return check;
}

TKOVIBDataPump::TDigestColumns TKOVIBDataPump::digestColumns() const {
    // The columns the copy writes, as it maps them.
    TDigestColumns digested;
    const int from = source().SQLDialect(), to = target().SQLDialect();
    ib::TIBXSQLDA& columns = sourceSQL_->Current();
    for (std::size_t i = 0; i < fieldMap_.size(); ++i) {
        const ib::TIBXSQLVAR& column = columns[fieldMap_[i]];
        if (column.IsArray()) continue;  // HASH takes no arrays
        digested.SourceNames.push_back(column.Name());
        digested.TargetNames.push_back(targetColumns_[i]);
        std::string sourceValue = ib::QuoteIdentifier(column.Name(), from);
        std::string targetValue = ib::QuoteIdentifier(targetColumns_[i], to);
        // Text the copy converted is compared as characters, in one set on both sides.
        if (convertsText(i) || (inSourceCharSet(i) && IsCharacterText(targetTypes_[i]) &&
                                CharSetId(targetTypes_[i]) != kCharSetNone)) {
            const ib::TColumnType& type = column.Type();
            const bool blob = type.Type == SQL_BLOB || targetTypes_[i].Type == SQL_BLOB;
            const unsigned bytes = blob ? std::numeric_limits<unsigned>::max()
                                        : std::max(type.Length, targetTypes_[i].Length);
            if (inSourceCharSet(i))
                sourceValue = sql::ColumnInCharSet(column.Name(), namedSet_->Name, type.Length,
                                                   type.Type == SQL_BLOB, from);
            sourceValue = sql::TextAsUtf8(sourceValue, bytes);
            targetValue = sql::TextAsUtf8(targetValue, bytes);
        }
        digested.SourceValues.push_back(std::move(sourceValue));
        digested.TargetValues.push_back(std::move(targetValue));
    }
    return digested;
}

std::string TKOVIBDataPump::firstDifference(const TDigestColumns& digested) {
    const std::vector<std::string>& sourceColumns = digested.SourceNames;
    const std::vector<std::string>& targetColumns = digested.TargetNames;
    const std::vector<std::string> keys = primaryKey(source(), sourceTableName_);
    std::vector<std::string> targetKeys;
    for (const std::string& key : keys) {
        auto at = std::find(sourceColumns.begin(), sourceColumns.end(), key);
        if (at == sourceColumns.end()) return {};  // a key the copy does not write
        targetKeys.push_back(targetColumns[static_cast<std::size_t>(at - sourceColumns.begin())]);
    }
    if (keys.empty()) return {};

    ib::TIBSQL inSource(&source()), inTarget(&target());
    inSource.SQL.SetText(sql::KeyedRowDigests(sourceTableName_, keys, digested.SourceValues,
                                              sourceFilter_, source().SQLDialect()));
    inTarget.SQL.SetText(sql::KeyedRowDigests(targetTableName_, targetKeys, digested.TargetValues,
                                              {}, target().SQLDialect()));
    inSource.Prepare();
    inTarget.Prepare();
    const int digest = static_cast<int>(keys.size());
    std::vector<std::string> sourceKey(keys.size()), targetKey(keys.size());
    std::string difference;
    // Both sides in key order, merged: the first key that one side lacks or
    // whose row digest differs.
    inSource.ExecQuery();
    common::TryFinally(
        [&] {
            inTarget.ExecQuery();
            common::TryFinally(
                [&] {
                    while (!inSource.Eof() && !inTarget.Eof()) {
                        readKey(inSource, sourceKey);
                        readKey(inTarget, targetKey);
                        const int order = compareKeys(sourceKey, targetKey);
                        if (order < 0) return void(difference = keyText(keys, sourceKey));
                        if (order > 0) return void(difference = keyText(keys, targetKey));
                        if (inSource.Fields(digest).AsInt64() != inTarget.Fields(digest).AsInt64())
                            return void(difference = keyText(keys, sourceKey));
                        inSource.Next();
                        inTarget.Next();
                    }
                    if (!inSource.Eof()) {
                        readKey(inSource, sourceKey);
                        difference = keyText(keys, sourceKey);
                    } else if (!inTarget.Eof()) {
                        readKey(inTarget, targetKey);
                        difference = keyText(keys, targetKey);
                    }
                },
                [&] { inTarget.Close(); });
        },
        [&] { inSource.Close(); });
    return difference;
}

}  // namespace pump
