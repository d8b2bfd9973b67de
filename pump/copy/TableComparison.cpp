/*
 * Finds how the rows of a copied table differ between source and target, and records counts and
 * the first few differences. CompareColumns chooses a key and turns the copy's column pairs into
 * two select lists that match position by position; CompareTable makes one SELECT per side from
 * them, prepares both and runs the comparison. Rows are merged in key order, or compared as sorted
 * row images when there is no key or a server's order disagrees with the client's. Names,
 * comparison rules and key all index the same select list, so they must be built in step.
 */
#include "TableComparison.h"

#include <ibase.h>

#include <algorithm>
#include <limits>

#include "CharSets.h"
#include "RowCompare.h"
#include "TableCopy.h"
#include "common/Text.h"
#include "common/TryFinally.h"
#include "ib/Database.h"
#include "ib/Identifier.h"
#include "ib/SQL.h"
#include "pump/sql/QueryRows.h"
#include "pump/sql/Statements.h"

namespace pump {

namespace {

// Differences named in a table's check; the rest are only counted.
constexpr std::size_t kShownDifferences = 10;
// The target's primary key, else its first unique key whose columns are all
// NOT NULL (a unique key lets NULLs repeat), as positions in `columns`; empty
// when no such key has every column among them.
std::vector<std::size_t> chooseKey(ib::TIBDatabase& target, const std::string& table,
                                   const std::vector<std::string>& columns) {
    // One key being gathered from its catalogue rows. Once Usable is false it stays false, and the
    // partly filled Columns is then never returned.
    struct TKey {
        std::string Name;
        bool Usable = true;
        std::vector<std::size_t> Columns;
    };
    std::vector<TKey> keys;
    ib::TIBSQL query(&target);
    query.SQL.SetText(sql::kTableKeys);
    query.Prepare();
    query.ParamByName("TABLENAME").SetAsString(table);
    ForEachRow(query, [&](ib::TIBSQL& row) {
        const std::string name(common::TrimBlanks(row.Fields(0).AsString()));
        const bool primary = common::TrimBlanks(row.Fields(1).AsString()) == "PRIMARY KEY";
        const std::string column(common::TrimBlanks(row.Fields(2).AsString()));
        // Only the last key's name is compared, so the query has to return the rows of one key
        // next to each other; a change of name starts a new key.
        if (keys.empty() || keys.back().Name != name) keys.push_back({name, true, {}});
        TKey& key = keys.back();
        const auto at = std::find(columns.begin(), columns.end(), column);
        if (at == columns.end() || (!primary && row.Fields(3).AsInteger() == 0))
            key.Usable = false;
        else
            key.Columns.push_back(static_cast<std::size_t>(at - columns.begin()));
        return true;
    });
    // The first usable key wins, so the order in which the query lists keys is what puts the
    // primary key before the unique ones.
    for (const TKey& key : keys)
        if (key.Usable) return key.Columns;
    return {};
}

bool isTextInASet(const ib::TColumnType& type) {
    return IsCharacterText(type) && CharSetId(type) != kCharSetNone;
}

// SELECT v1, v2 FROM T[ WHERE (filter)][ ORDER BY k1, k2]: keys by position.
std::string selectForCompare(const std::string& table, const std::vector<std::string>& values,
                             const std::vector<std::size_t>& key, const std::string& filter,
                             int dialect) {
    // With no columns to read, a constant 0 still yields one row per table row, so the row counts
    // can be compared.
    std::string text =
        sql::SelectItems(table, values.empty() ? std::vector<std::string>{"0"} : values, dialect);
    if (!filter.empty()) text += sql::WhereClause(filter);
    // SQL counts select items from 1, so key {2, 0} becomes " ORDER BY 3, 1". Positions also work
    // where a key column is selected as an expression.
    for (std::size_t k = 0; k < key.size(); ++k)
        text += (k ? ", " : " ORDER BY ") + std::to_string(key[k] + 1);
    return text;
}

// Both sides of one table, prepared, and what their comparison finds.
class TTableComparison {
public:
    TTableComparison(ib::TIBSQL& source, ib::TIBSQL& target, std::vector<std::string> names,
                     std::vector<std::size_t> key, const std::vector<bool>& trimBlanks,
                     TKOVIBDataPumpTableCheck& check, std::function<void()> throwIfStopped)
        : source_(source),
          target_(target),
          names_(std::move(names)),
          key_(std::move(key)),
          check_(check),
          throwIfStopped_(std::move(throwIfStopped)) {
        for (int i = 0; i < source.Current().Count(); ++i) {
            // Both statements are read by the same index, so they must select equally many columns
            // in the same order.
            rules_.push_back(ChooseComparison(source.Fields(i).Type(), target.Fields(i).Type()));
            // The constant selected for a table without columns has no entry in trimBlanks, hence
            // the bound.
            if (static_cast<std::size_t>(i) < trimBlanks.size())
                rules_.back().TrimBlanks = trimBlanks[static_cast<std::size_t>(i)];
        }
    }

    void Run() {
        // A merge that meets a key out of order sets keyOrderDiffers_ and gives up; the table is
        // then read again as a multiset.
        if (!key_.empty()) mergeByKey();
        if (key_.empty() || keyOrderDiffers_) {
            const bool unordered = keyOrderDiffers_;
            // Both passes add to the same counters and list, so what the abandoned merge found has
            // to go before the second pass starts.
            check_.ClearFindings();
            // True only after a merge was tried and abandoned. A table with no usable key leaves
            // it false, and callers can tell the two cases apart.
            check_.Unordered = unordered;
            compareAsMultisets();
        }
        check_.Identical =
            check_.RowsChanged == 0 && check_.RowsMissing == 0 && check_.RowsExtra == 0;
    }

private:
    // Callers ask this before they build a description, which spares the text for rows that will
    // only be counted.
    bool shown() const { return check_.Differences.size() < kShownDifferences; }

    // The limit is tested again here because advance() calls without asking first. FirstDifference
    // takes the key alone, without what differs.
    void note(const std::string& key, const std::string& what) {
        if (check_.FirstDifference.empty()) check_.FirstDifference = key;
        if (shown()) check_.Differences.push_back(key + ": " + what);
    }

    // "ID=5" ("A=1, B=x" for a compound key) from the current row of `side`.
    std::string keyText(ib::TIBSQL& side) const {
        std::string text;
        for (std::size_t k = 0; k < key_.size(); ++k) {
            const ib::TIBXSQLVAR& value = side.Fields(static_cast<int>(key_[k]));
            text += (k ? ", " : "") + names_[key_[k]] + "=" +
                    (value.IsNull() ? "NULL" : value.AsTrimString());
        }
        return text;
    }

    void mergeByKey() {
        // The nesting closes the source even when the target's query fails to start. Both cursors
        // must be closed afterwards, since compareAsMultisets may execute the same statements
        // again.
        source_.ExecQuery();
        common::TryFinally(
            [&] {
                target_.ExecQuery();
                common::TryFinally([&] { merge(); }, [&] { target_.Close(); });
            },
            [&] { source_.Close(); });
    }

    void merge() {
        TRowKey sourceKey, targetKey, previous;
        // A key is read only while its side has a row; at the end it goes stale, which is why the
        // loop tests Eof before it compares keys.
        if (!source_.Eof()) sourceKey.Read(rules_, key_, source_.Current());
        if (!target_.Eof()) targetKey.Read(rules_, key_, target_.Current());
        bool inOrder = true;
        while (inOrder && (!source_.Eof() || !target_.Eof())) {
            throwIfStopped_();
            // A side that has ended counts as greater than any key, so the other side's remaining
            // rows are all missing or extra. Source keys 1, 2, 4 against target keys 1, 3, 4: 1
            // matches, 2 is missing, 3 is extra, 4 matches.
            const int order = source_.Eof()   ? 1
                              : target_.Eof() ? -1
                                              : TRowKey::Compare(sourceKey, targetKey);
            if (order <= 0) {
                if (order < 0) {
                    ++check_.RowsMissing;
                    if (shown()) note(keyText(source_), std::string(kMissingInTheTarget));
                } else {
                    // The values of both current rows are compared before either side moves on.
                    compareRow();
                    inOrder = advance(target_, targetKey, previous, "target");
                }
                inOrder = inOrder && advance(source_, sourceKey, previous, "source");
            } else {
                ++check_.RowsExtra;
                if (shown()) note(keyText(target_), std::string(kExtraInTheTarget));
                inOrder = advance(target_, targetKey, previous, "target");
            }
        }
        // Rows past a disagreement in order are counted, not compared.
        for (ib::TIBSQL* side : {&source_, &target_})
            while (!side->Eof()) side->Next();
        // RecordCount grows with each row fetched, so it gives the full count only once both sides
        // have been read to the end.
        check_.SourceRows = source_.RecordCount();
        check_.TargetRows = target_.RecordCount();
    }

    // The next row of `side` and its key; false when its server ordered
    // that key before the row's it follows.
    bool advance(ib::TIBSQL& side, TRowKey& key, TRowKey& previous, const char* sideName) {
        // The old key moves to `previous` without a copy, and Read then refills the other buffer.
        // `previous` matters only within one call, so both sides can share it.
        std::swap(key, previous);
        side.Next();
        if (side.Eof()) return true;
        key.Read(rules_, key_, side.Current());
        // Equal neighbours pass; only a step backwards stops the merge. With source order 1, 3, 2
        // and target order 1, 2, 3, key 2 is first counted as extra, then the source steps from 3
        // back to 2 and is caught here. Without this test, 2 would be reported as missing too.
        if (TRowKey::Compare(key, previous) >= 0) return true;
        keyOrderDiffers_ = true;
        note(keyText(side), std::string("the ") + sideName +
                                "'s server orders this key otherwise; the rows after it were "
                                "not compared");
        return false;
    }

    // A row with two differing columns adds 1 to RowsChanged and 2 to ValuesChanged, and is noted
    // like "ID=5: NAME, PRICE". Key columns are compared as well, by their full rule.
    void compareRow() {
        std::int64_t changed = 0;
        std::string columns;
        for (std::size_t i = 0; i < rules_.size(); ++i) {
            const int at = static_cast<int>(i);
            if (SameValue(rules_[i], source_.Fields(at), target_.Fields(at))) continue;
            ++changed;
            if (shown()) columns += (columns.empty() ? "" : ", ") + names_[i];
        }
        if (changed == 0) return;
        ++check_.RowsChanged;
        check_.ValuesChanged += changed;
        if (shown()) note(keyText(source_), columns);
    }

    // Turns each row into one string built by the column rules, then sorts the strings by their
    // bytes, so neither server's collation affects the result.
    std::vector<std::string> canonicalRows(ib::TIBSQL& side) {
        std::vector<std::string> rows;
        ForEachRow(side, [&](ib::TIBSQL& row) {
            throwIfStopped_();
            std::string& canonical = rows.emplace_back();
            for (std::size_t i = 0; i < rules_.size(); ++i)
                AppendCanonical(rules_[i], row.Fields(static_cast<int>(i)), canonical);
            return true;
        });
        std::sort(rows.begin(), rows.end());
        return rows;
    }

    // Without a key a changed row is one missing and one extra.
    void compareAsMultisets() {
        // Both lists stay in memory together until the comparison ends, so the cost grows with the
        // size of both tables.
        const std::vector<std::string> inSource = canonicalRows(source_);
        const std::vector<std::string> inTarget = canonicalRows(target_);
        check_.SourceRows = static_cast<std::int64_t>(inSource.size());
        check_.TargetRows = static_cast<std::int64_t>(inTarget.size());
        // Duplicates pair off one by one. Source a, a, b against target a, b, b: a matches, the
        // second a is missing, b matches, and the last b is extra.
        auto s = inSource.begin(), t = inTarget.begin();
        while (s != inSource.end() || t != inTarget.end()) {
            if (t == inTarget.end() || (s != inSource.end() && *s < *t)) {
                ++check_.RowsMissing;
                if (shown())
                    note(DescribeCanonical(rules_, names_, *s), std::string(kMissingInTheTarget));
                ++s;
            } else if (s == inSource.end() || *t < *s) {
                ++check_.RowsExtra;
                if (shown())
                    note(DescribeCanonical(rules_, names_, *t), std::string(kExtraInTheTarget));
                ++t;
            } else {
                ++s, ++t;
            }
        }
    }

    // The statements and the check belong to the caller and must outlive this object.
    ib::TIBSQL& source_;
    ib::TIBSQL& target_;
    std::vector<std::string> names_;
    // Positions in the select list, most significant key column first; they index names_, rules_
    // and the fields of both sides alike.
    std::vector<std::size_t> key_;
    std::vector<TColumnComparison> rules_;
    TKOVIBDataPumpTableCheck& check_;
    std::function<void()> throwIfStopped_;
    bool keyOrderDiffers_ = false;
};

}  // namespace

TCompareColumns CompareColumns(const TTableCopy& copy, const std::vector<std::string>* only) {
    // The columns the copy writes, as it maps them.
    TCompareColumns columns;
    ib::TIBDatabase& source = *copy.Setup().Source;
    ib::TIBDatabase& target = *copy.Setup().Target;
    const int from = source.SQLDialect(), to = target.SQLDialect();
    // Text outside a narrow connection set is read as its UTF-8 bytes.
    const bool sourceBytes = NarrowConnectionSet(source), targetBytes = NarrowConnectionSet(target);
    // Kept in the order of copy.Columns(), so the positions chooseKey returns are also indexes of
    // the column pairs.
    std::vector<std::string> targetColumns;
    for (const TColumnPair& pair : copy.Columns()) targetColumns.push_back(pair.TargetName);
    const std::vector<std::size_t> key = chooseKey(target, copy.Setup().TargetTable, targetColumns);
    // The source query may fetch a CHAR as VARCHAR; its own type says CHAR.
    ib::TIBSQL declared(&source);
    // This statement is only prepared, never executed: the column descriptions are all that is
    // needed from it.
    declared.SQL.SetText(sql::SelectAll(copy.Setup().SourceTable, from));
    declared.Prepare();
    // Maps a pair's index to its place in the select list, which differs once `only` skips
    // columns. With pairs A, B, C, D, key D and only B wanted, the list is B, D, so key index 3
    // becomes 1. Skipped pairs keep 0, which is never read because key columns are not skipped.
    std::vector<std::size_t> position(copy.Columns().size());
    for (std::size_t i = 0; i < copy.Columns().size(); ++i) {
        const TColumnPair& pair = copy.Columns()[i];
        const ib::TColumnType& type = copy.SourceType(pair);
        const ib::TColumnType& targetType = pair.TargetType;
        const bool inKey = std::find(key.begin(), key.end(), i) != key.end();
        if (only && !inKey && std::find(only->begin(), only->end(), pair.SourceName) == only->end())
            continue;
        position[i] = columns.Names.size();
        std::string sourceValue = ib::QuoteIdentifier(pair.SourceName, from);
        std::string targetValue = ib::QuoteIdentifier(pair.TargetName, to);
        if (copy.ConvertsText(pair) || (pair.InNamedSet && isTextInASet(targetType))) {
            // Text the copy converted is compared as characters, in UTF-8 on both sides.
            const bool blob = type.Type == SQL_BLOB || targetType.Type == SQL_BLOB;
            // Both sides get the same length, the longer of the two: 20 and 40 bytes give 40. A
            // blob has no such declared length, so it gets the largest value.
            const unsigned bytes = blob ? std::numeric_limits<unsigned>::max()
                                        : std::max(type.Length, targetType.Length);
            // The bytes must be given their named set before the conversion to UTF-8, which would
            // otherwise start from text without a known set.
            if (pair.InNamedSet)
                sourceValue = sql::ColumnInCharSet(pair.SourceName, copy.Text().NamedSet()->Name,
                                                   type.Length, type.Type == SQL_BLOB, from);
            sourceValue = sql::TextAsUtf8(sourceValue, bytes, sourceBytes);
            targetValue = sql::TextAsUtf8(targetValue, bytes, targetBytes);
        } else if (inKey && isTextInASet(type) && isTextInASet(targetType)) {
            // Keys in UTF-8 on both sides, so that both servers sort them by
            // the bytes the merge compares.
            const unsigned bytes = std::max(type.Length, targetType.Length);
            sourceValue = sql::TextAsUtf8(sourceValue, bytes, sourceBytes);
            targetValue = sql::TextAsUtf8(targetValue, bytes, targetBytes);
        }
        const ib::TIBXSQLVAR* declaredColumn = declared.Current().Find(pair.SourceName);
        const bool sourceChar = declaredColumn && declaredColumn->Type().Type == SQL_TEXT;
        // These four lists grow together, one entry per column kept, so one index serves them all.
        columns.Names.push_back(pair.SourceName);
        columns.SourceValues.push_back(std::move(sourceValue));
        columns.TargetValues.push_back(std::move(targetValue));
        // Blanks at the end are ignored as soon as one side is a CHAR, since padding is no change:
        // 'ab' padded to five characters equals the VARCHAR 'ab'.
        columns.TrimBlanks.push_back(sourceChar || targetType.Type == SQL_TEXT);
    }
    // The key's own column order is kept, even where the select list has the columns in another
    // order.
    for (const std::size_t k : key) columns.Key.push_back(position[k]);
    return columns;
}

void CompareTable(const TTableCopy& copy, TCompareColumns columns, TKOVIBDataPumpTableCheck& check,
                  const std::function<void()>& throwIfStopped) {
    ib::TIBDatabase& source = *copy.Setup().Source;
    ib::TIBDatabase& target = *copy.Setup().Target;
    ib::TIBSQL inSource(&source), inTarget(&target);
    // Both texts are built before Names and Key are moved into the comparison below.
    inSource.SQL.SetText(selectForCompare(copy.Setup().SourceTable, columns.SourceValues,
                                          columns.Key, copy.Filter(), source.SQLDialect()));
    // The filter applies to the source alone, so target rows that it would exclude are counted as
    // extra.
    inTarget.SQL.SetText(selectForCompare(copy.Setup().TargetTable, columns.TargetValues,
                                          columns.Key, {}, target.SQLDialect()));
    // Preparing has to come first, because the comparison's constructor reads the column types of
    // both statements to choose its rules.
    inSource.Prepare();
    inTarget.Prepare();
    TTableComparison(inSource, inTarget, std::move(columns.Names), std::move(columns.Key),
                     columns.TrimBlanks, check, throwIfStopped)
        .Run();
}

}  // namespace pump
