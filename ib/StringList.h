#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace ib {

// Case-insensitive comparison of 8-bit names (ASCII letters folded).
bool SameText(std::string_view a, std::string_view b) noexcept;

// An ordered list of strings: keeps insertion order, accepts repeats, and
// looks names up whole and without regard to letter case.
class TStringList {
public:
    TStringList() = default;
    TStringList(std::initializer_list<std::string> items) : items_(items) {}

    int Count() const noexcept { return static_cast<int>(items_.size()); }
    bool Empty() const noexcept { return items_.empty(); }
    const std::string& operator[](int i) const { return items_.at(static_cast<std::size_t>(i)); }
    std::string& operator[](int i) { return items_.at(static_cast<std::size_t>(i)); }

    void Add(std::string s) { items_.push_back(std::move(s)); }
    void Clear() noexcept { items_.clear(); }
    void Delete(int i) { items_.erase(items_.begin() + i); }
    // Replaces the contents with a copy of `other`'s.
    void Assign(const TStringList& other) { items_ = other.items_; }

    // Index of the first entry equal to `s` without regard to case, or -1.
    int IndexOf(std::string_view s) const noexcept;

    // name=value access: the value of the first entry whose name matches.
    std::string Values(std::string_view name) const;
    // Sets name=value in place of every entry of that name (blanks around a
    // name and its case aside).
    void SetValue(std::string_view name, std::string_view value);

    // Entries joined by ","; an entry holding a blank, a control character,
    // a comma or a double quote is double-quoted with inner quotes doubled.
    std::string CommaText() const;

    auto begin() const noexcept { return items_.begin(); }
    auto end() const noexcept { return items_.end(); }
    bool operator==(const TStringList&) const = default;

private:
    std::vector<std::string> items_;
};

}  // namespace ib
