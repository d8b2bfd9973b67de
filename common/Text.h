#pragma once
// Text helpers that every layer may use.

#include <string_view>

namespace common {

// `text` without the blanks and control characters around it: a catalogue
// name padded to its column's length, a name or value typed by a user.
constexpr std::string_view TrimBlanks(std::string_view text) {
    auto visible = [](char c) { return static_cast<unsigned char>(c) > ' '; };
    while (!text.empty() && !visible(text.front())) text.remove_prefix(1);
    while (!text.empty() && !visible(text.back())) text.remove_suffix(1);
    return text;
}

}  // namespace common
