#pragma once
// Reading catalogue rows, shared by the pump's schema steps.

#include <string>

#include "common/Text.h"
#include "common/TryFinally.h"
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

}  // namespace pump
