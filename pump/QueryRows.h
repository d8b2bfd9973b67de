#pragma once
// Reading catalogue rows, shared by the pump's schema steps.

#include <algorithm>
#include <string>

#include "TryFinally.h"
#include "ib/SQL.h"
#include "ib/StringList.h"

namespace pump {

// Runs `query` (prepared, parameters bound) and calls f(query) on each row
// until f returns false; the cursor is closed however the loop ends.
template <class F>
void ForEachRow(ib::TIBSQL& query, F&& f) {
    query.ExecQuery();
    TryFinally(
        [&] {
            while (!query.Eof()) {
                if (!f(query)) break;
                query.Next();
            }
        },
        [&] { query.Close(); });
}

// A catalogue name without the blanks and control characters around it.
inline std::string CleanName(const std::string& name) {
    auto visible = [](char c) { return static_cast<unsigned char>(c) > ' '; };
    auto first = std::find_if(name.begin(), name.end(), visible);
    if (first == name.end()) return {};
    auto last = std::find_if(name.rbegin(), name.rend(), visible);
    return std::string(first, last.base());
}

// The first column of every row of `query` (prepared) with `value` bound to
// the parameter `param`, as cleaned names: a catalogue's list of names.
inline ib::TStringList CatalogueNames(ib::TIBSQL& query, const char* param, const std::string& value) {
    query.ParamByName(param).SetAsString(value);
    ib::TStringList names;
    ForEachRow(query, [&](ib::TIBSQL& row) {
        names.Add(CleanName(row.Fields(0).AsTrimString()));
        return true;
    });
    return names;
}

}  // namespace pump
