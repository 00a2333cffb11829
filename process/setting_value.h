// The value of a setting of the libraries' own (WOX_PROVIDER,
// WOX_BACKEND_VERBOSE) as it is read: blanks (spaces, tabs) around it are
// ignored, as the entry library's layer variables skip them; blanks only
// read as unset.
#pragma once

#include <cstring>
#include <string_view>

namespace wox_process {

inline std::string_view setting_value(const char* value) {
    if (!value) return {};
    constexpr char kBlanks[] = " \t";
    std::string_view word(value + std::strspn(value, kBlanks));
    while (!word.empty() && (word.back() == ' ' || word.back() == '\t')) word.remove_suffix(1);
    return word;
}

}  // namespace wox_backend
