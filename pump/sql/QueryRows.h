#pragma once
// Reading catalogue rows, shared by the pump's schema steps, and counting a
// table's rows.

#include <cstdint>
#include <string>
#include <string_view>

#include "Statements.h"
#include "common/Text.h"
#include "common/TryFinally.h"
#include "ib/Database.h"
#include "ib/SQL.h"
#include "ib/StringList.h"

namespace pump {

// Runs `query` (prepared, parameters bound) and calls f(query) on each row
// until f returns false; the cursor is closed however the loop ends.
template <class F>
void ForEachRow(ib::TIBSQL& query, F&& f) {
    query.ExecQuery();
    common::TryFinally(
        [&] {
            while (!query.Eof()) {
                if (!f(query)) break;
                query.Next();
            }
        },
        [&] { query.Close(); });
}

// The first column of every row of `query` (prepared) with `value` bound to
// the parameter `param`, as cleaned names: a catalogue's list of names.
inline ib::TStringList CatalogueNames(ib::TIBSQL& query, const char* param,
                                      const std::string& value) {
    query.ParamByName(param).SetAsString(value);
    ib::TStringList names;
    ForEachRow(query, [&](ib::TIBSQL& row) {
        names.Add(std::string(common::TrimBlanks(row.Fields(0).AsString())));
        return true;
    });
    return names;
}

// The rows of `table` that `filter` (empty: every row) lets through, counted
// by the engine in the database's default transaction.
inline std::int64_t CountRows(ib::TIBDatabase& database, std::string_view table,
                              const std::string& filter) {
    ib::TIBSQL count(&database);
    std::string text = sql::CountAll(table, database.SQLDialect());
    if (!filter.empty()) text += sql::WhereClause(filter);
    count.SQL.SetText(text);
    std::int64_t rows = 0;
    ForEachRow(count, [&](ib::TIBSQL& row) {
        rows = row.Fields(0).AsInt64();
        return false;
    });
    return rows;
}

}  // namespace pump
