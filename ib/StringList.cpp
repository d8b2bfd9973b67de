/*
 * Keeps an ordered list of strings that can also be read as name=value entries, with lookups that
 * ignore ASCII case. The name lookups split an entry at its first equals sign, and the list can be
 * written out as one comma-separated line.
 */
#include "StringList.h"

#include <algorithm>

namespace ib {

namespace {
// Folds ASCII letters alone, so the bytes of accented letters must match exactly.
char fold(char c) noexcept {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool needsQuotes(std::string_view s) {
    return std::any_of(s.begin(), s.end(), [](char c) {
        // Without the cast, bytes above 127 could be negative and would count as control
        // characters.
        return static_cast<unsigned char>(c) <= ' ' || c == ',' || c == '"';
    });
}
}  // namespace

bool SameText(std::string_view a, std::string_view b) noexcept {
    // The size test must come first, because equal reads as many characters from b as a has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return fold(x) == fold(y); });
}

int TStringList::IndexOf(std::string_view s) const noexcept {
    for (std::size_t i = 0; i < items_.size(); ++i)
        if (SameText(items_[i], s)) return static_cast<int>(i);
    return -1;
}

std::string TStringList::Values(std::string_view name) const {
    for (const auto& item : items_) {
        auto eq = item.find('=');
        // The first match wins and later equals signs belong to the value: "a=b=c" gives "b=c". A
        // missing name and an empty value both return an empty string.
        if (eq != std::string::npos && SameText(std::string_view(item).substr(0, eq), name))
            return item.substr(eq + 1);
    }
    return {};
}

void TStringList::SetValue(std::string_view name, std::string_view value) {
    std::erase_if(items_, [&](const std::string& item) {
        const auto eq = item.find('=');
        if (eq == std::string::npos) return false;
        std::string_view entry = std::string_view(item).substr(0, eq);
        while (!entry.empty() && entry.front() == ' ') entry.remove_prefix(1);
        while (!entry.empty() && entry.back() == ' ') entry.remove_suffix(1);
        return SameText(entry, name);
    });
    // The new entry goes to the end, replacing all earlier ones of that name rather than keeping
    // their place.
    items_.push_back(std::string(name) + "=" + std::string(value));
}

std::string TStringList::CommaText() const {
    // A lone empty entry still has to show, hence "" for it.
    if (items_.size() == 1 && items_[0].empty()) return "\"\"";
    std::string out;
    for (std::size_t i = 0; i < items_.size(); ++i) {
        if (i) out += ',';
        const std::string& s = items_[i];
        // Quotes appear just where needed: the entries A, b c and d"e give A,"b c","d""e".
        if (!needsQuotes(s)) {
            out += s;
            continue;
        }
        out += '"';
        for (char c : s) {
            if (c == '"') out += '"';
            out += c;
        }
        out += '"';
    }
    return out;
}

}  // namespace ib
