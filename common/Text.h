#pragma once
// Text helpers that every layer may use.

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>
#include <vector>

namespace common {

// `text` without the blanks and control characters around it: a catalogue
// name padded to its column's length, a name or value typed by a user.
constexpr std::string_view TrimBlanks(std::string_view text) {
    auto visible = [](char c) { return static_cast<unsigned char>(c) > ' '; };
    while (!text.empty() && !visible(text.front())) text.remove_prefix(1);
    while (!text.empty() && !visible(text.back())) text.remove_suffix(1);
    return text;
}

// How many single-character edits (insert, delete, replace), case aside,
// turn `a` into `b`.
inline std::size_t EditDistance(std::string_view a, std::string_view b) {
    auto same = [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    };
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            row[j] = std::min(
                {row[j] + 1, row[j - 1] + 1, diagonal + (same(a[i - 1], b[j - 1]) ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// The names of `names` a slip of the keyboard away from `typed` (a third of
// its length in edits, at least one), closest first: "did you mean" material.
template <typename Names>
std::vector<std::string> ClosestNames(const Names& names, std::string_view typed,
                                      std::size_t most = 3) {
    const std::size_t allowed = std::max<std::size_t>(1, typed.size() / 3);
    std::vector<std::pair<std::size_t, std::string>> near;
    for (const auto& name : names) {
        const std::size_t distance = EditDistance(name, typed);
        if (distance <= allowed) near.emplace_back(distance, std::string(name));
    }
    std::stable_sort(near.begin(), near.end(),
                     [](const auto& x, const auto& y) { return x.first < y.first; });
    std::vector<std::string> closest;
    for (std::size_t i = 0; i < near.size() && i < most; ++i) closest.push_back(near[i].second);
    return closest;
}

// " (did you mean A or B?)", or nothing when there is no close name.
inline std::string DidYouMean(const std::vector<std::string>& closest) {
    if (closest.empty()) return {};
    std::string text = " (did you mean ";
    for (std::size_t i = 0; i < closest.size(); ++i)
        text += (i == 0 ? "" : i + 1 == closest.size() ? " or " : ", ") + closest[i];
    return text + "?)";
}

}  // namespace common
