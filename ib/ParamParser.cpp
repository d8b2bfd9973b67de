/*
 * Scans SQL text once from left to right, copying it while replacing each named marker with a
 * question mark and collecting the names. Each branch consumes one whole unit (a quoted run, a
 * comment, a marker or a single character) and leaves the index just after it, which is why a
 * colon inside a literal or comment is not taken for a marker.
 */
#include "ParamParser.h"

#include <cctype>

namespace ib {

namespace {
// The cast matters because isalnum is undefined for negative char values.
bool isNameChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$';
}

// Copies a quoted run starting at `i` (the opening quote) and returns the
// index after its closing quote; a doubled quote stays inside the run.
std::size_t copyQuoted(std::string_view sql, std::size_t i, std::string& out) {
    const char quote = sql[i];
    out += sql[i++];
    while (i < sql.size()) {
        out += sql[i];
        if (sql[i++] == quote) {
            // In 'it''s' the second quote is followed by another, so both are copied and the run
            // goes on.
            if (i < sql.size() && sql[i] == quote) {
                out += sql[i++];
                continue;
            }
            break;
        }
    }
    return i;
}
}  // namespace

ParsedSQL ParseParams(std::string_view sql) {
    ParsedSQL result;
    // Enough for the whole result, since a marker has at least two characters and shrinks to one.
    result.text.reserve(sql.size());
    std::size_t i = 0;
    while (i < sql.size()) {
        char c = sql[i];
        if (c == '\'' || c == '"') {
            i = copyQuoted(sql, i, result.text);
        } else if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
            std::size_t end = sql.find('\n', i);
            end = (end == std::string_view::npos) ? sql.size() : end;
            result.text.append(sql.substr(i, end - i));
            i = end;
        } else if (c == '/' && i + 1 < sql.size() && sql[i + 1] == '*') {
            std::size_t end = sql.find("*/", i + 2);
            end = (end == std::string_view::npos) ? sql.size() : end + 2;
            result.text.append(sql.substr(i, end - i));
            i = end;
        } else if (c == ':' && i + 1 < sql.size() && sql[i + 1] == '"') {
            std::string quoted;
            i = copyQuoted(sql, i + 1, quoted);
            std::string name;
            // Skips the outer quotes and keeps one of each doubled pair: "a""b" yields a"b.
            for (std::size_t k = 1; k + 1 < quoted.size(); ++k) {
                name += quoted[k];
                if (quoted[k] == '"') ++k;  // undouble
            }
            result.names.push_back(std::move(name));
            result.text += '?';
        } else if (c == ':' && i + 1 < sql.size() && isNameChar(sql[i + 1])) {
            std::string name;
            for (++i; i < sql.size() && isNameChar(sql[i]); ++i)
                name += static_cast<char>(std::toupper(static_cast<unsigned char>(sql[i])));
            // A repeated name is stored again, so names stay in step with the question marks: ":a
            // + :A" gives A twice.
            result.names.push_back(std::move(name));
            result.text += '?';
        } else {
            result.text += c;
            ++i;
        }
    }
    return result;
}

}  // namespace ib
