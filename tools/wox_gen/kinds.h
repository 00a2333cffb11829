// The registry of template kinds and the checks of the words that select
// a kind, a resolver, a spelling and a failure rule.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "model.h"

namespace wox_gen {

const std::vector<Kind>& kinds();

// The kind of the rows of a table whose family and table name none.
const Kind& default_kind();

const Kind& find_kind(const std::string& name, const std::string& where);

// The check columns a kind derives, and the value a function's kind derives
// for check column `column`: none when the kind derives no such column.
std::vector<std::string> derived_columns(const Kind& kind);
std::optional<std::string> derived_value(const Function& function, const std::string& column);

// What a function's kind decides once it has read the function's columns:
// its transfer form, where that varies.
void decide(Function& function);

std::string check_resolver(const std::string& value, const std::string& where);
// How a form's arguments arrive: c by value, f by reference, f64 by
// reference with 8-byte integers (a _64 spelling).
std::string check_spelling(const std::string& value, const std::string& where);
std::string check_fail(const std::string& value, const std::string& where);

}  // namespace wox_gen
