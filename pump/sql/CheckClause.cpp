#include "CheckClause.h"

#include <cctype>

namespace pump::sql {

namespace {

constexpr auto npos = std::string_view::npos;

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

bool isNameChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$';
}

// Past the blanks and comments at `at`; false when a comment never ends.
bool skipBlanksAndComments(std::string_view s, std::size_t& at) {
    for (;;) {
        while (at < s.size() && isBlank(s[at])) ++at;
        const std::string_view rest = s.substr(at);
        if (rest.starts_with("--")) {
            const std::size_t end = s.find('\n', at);
            if (end == npos) return false;  // it would swallow what follows the clause
            at = end + 1;
        } else if (rest.starts_with("/*")) {
            const std::size_t end = s.find("*/", at + 2);
            if (end == npos) return false;
            at = end + 2;
        } else {
            return true;
        }
    }
}

// A q'<...>' literal starts at `at` (and is not the end of a name).
bool startsQString(std::string_view s, std::size_t at) {
    return (s[at] == 'q' || s[at] == 'Q') && at + 2 < s.size() && s[at + 1] == '\'' &&
           (at == 0 || !isNameChar(s[at - 1]));
}

char closingOf(char open) {
    switch (open) {
        case '(':
            return ')';
        case '[':
            return ']';
        case '{':
            return '}';
        case '<':
            return '>';
        default:
            return open;
    }
}

// Past the literal or quoted name at `at`; false when it never ends.
bool skipQuoted(std::string_view s, std::size_t& at) {
    if (startsQString(s, at)) {
        const char close[] = {closingOf(s[at + 2]), '\'', '\0'};
        const std::size_t end = s.find(close, at + 3);
        if (end == npos) return false;
        at = end + 2;
        return true;
    }
    const char quote = s[at];
    for (++at; at < s.size(); ++at) {
        if (s[at] != quote) continue;
        if (at + 1 < s.size() && s[at + 1] == quote) {
            ++at;  // a doubled quote is one inside the text
            continue;
        }
        ++at;
        return true;
    }
    return false;
}

bool startsWithWord(std::string_view s, std::size_t at, std::string_view word) {
    if (s.size() - at < word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(s[at + i])) != word[i]) return false;
    return at + word.size() == s.size() || !isNameChar(s[at + word.size()]);
}

// What keeps a text from being one expression, found by scan().
enum class Fault {
    None,
    Semicolon,
    UnopenedClose,
    OpenParenthesis,
    OpenQuote,
    OpenBlockComment,
    OpenLineComment
};

// Walks `s` from `at` past literals, quoted names and comments, counting
// parentheses. With `toClose` (`at` on a '('), it stops past the ')' that
// closes that one; else it runs to the end, which must leave none open.
Fault scan(std::string_view s, std::size_t& at, bool toClose) {
    int depth = 0;
    while (at < s.size()) {
        const char c = s[at];
        if (c == '\'' || c == '"' || startsQString(s, at)) {
            if (!skipQuoted(s, at)) return Fault::OpenQuote;
            continue;
        }
        const std::string_view rest = s.substr(at);
        if (rest.starts_with("--") || rest.starts_with("/*")) {
            // Left where the comment that never ends starts.
            if (!skipBlanksAndComments(s, at))
                return s.substr(at).starts_with("--") ? Fault::OpenLineComment
                                                      : Fault::OpenBlockComment;
            continue;
        }
        ++at;
        if (c == ';') return Fault::Semicolon;
        if (c == '(') ++depth;
        if (c == ')') {
            if (depth == 0) return Fault::UnopenedClose;
            if (--depth == 0 && toClose) return Fault::None;
        }
    }
    return depth > 0 || toClose ? Fault::OpenParenthesis : Fault::None;
}

}  // namespace

bool IsOneCheckClause(std::string_view source) {
    return CheckCondition(source).has_value();
}

std::optional<std::string_view> CheckCondition(std::string_view s) {
    std::size_t at = 0;
    if (!skipBlanksAndComments(s, at) || !startsWithWord(s, at, "CHECK")) return {};
    at += 5;
    if (!skipBlanksAndComments(s, at) || at >= s.size() || s[at] != '(') return {};
    const std::size_t open = at;
    if (scan(s, at, true) != Fault::None) return {};
    const std::size_t close = at - 1;
    while (at < s.size() && isBlank(s[at])) ++at;
    if (at != s.size()) return {};
    return s.substr(open + 1, close - open - 1);
}

std::optional<std::string_view> ExpressionFault(std::string_view condition) {
    std::size_t at = 0;
    switch (scan(condition, at, false)) {
        case Fault::None:
            return {};
        case Fault::Semicolon:
            return "it has a ';' outside its literals, which would end the statement";
        case Fault::UnopenedClose:
            return "it closes a parenthesis it did not open";
        case Fault::OpenParenthesis:
            return "it leaves a parenthesis open";
        case Fault::OpenQuote:
            return "it leaves a literal or a quoted name open";
        case Fault::OpenBlockComment:
            return "it leaves a /* comment open";
        case Fault::OpenLineComment:
            return "it ends in a -- comment, which would hide what follows it (end the "
                   "comment with a line break, or write it as /* */)";
    }
    return {};
}

bool IsReferentialRule(std::string_view rule) {
    for (std::string_view known :
         {"", "CASCADE", "SET NULL", "SET DEFAULT", "NO ACTION", "RESTRICT"})
        if (rule == known) return true;
    return false;
}

}  // namespace pump::sql
