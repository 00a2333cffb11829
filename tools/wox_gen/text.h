// Text helpers of the generator: refusals, splitting and joining, and the
// checks of names, numbers and bytes that every table cell goes through.
#pragma once

#include <string>
#include <vector>

namespace wox_gen {

// Stops the generator with "wox_gen: WHERE: WHAT" (WHERE: a table's file and
// line, or "arguments").
[[noreturn]] void die(const std::string& where, const std::string& what);

std::string trim(const std::string& text);
std::vector<std::string> split(const std::string& text, char separator);  // parts trimmed
std::vector<std::string> words_of(const std::string& text);
// A comma- or blank-separated list; "-" or empty is no element.
std::vector<std::string> list_of(const std::string& text);
std::string upper(std::string text);
std::string lower(std::string text);
std::string join(const std::vector<std::string>& parts, const std::string& separator);
std::string join_numbers(const std::vector<int>& values, const std::string& separator);
bool is_identifier(const std::string& name);
bool ends_with(const std::string& text, const std::string& tail);

// Refuses a line that holds a NUL byte, another control character (a tab
// included: tables use blanks) or bytes that are not UTF-8.
void check_bytes(const std::string& line, const std::string& where);

// A comma-separated list of names: each one word, none empty; "-" or an
// empty cell is no name.
std::vector<std::string> names_of(const std::string& text, const std::string& where, const std::string& what);

// A whole cell as a decimal integer: "13x", "" or "1 3" are errors.
int parse_int(const std::string& text, const std::string& where, const std::string& what);

}  // namespace wox_gen
