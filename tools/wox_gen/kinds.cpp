/*
 * Builds one registry of template kinds by joining four groups of kinds, then answers name
 * lookups, derived check columns, transfer decisions and word checks against it. kinds() fills the
 * list once, on its first call, in the order passing, reading, width, adapter. find_kind and
 * default_kind search that list. derived_value and decide work through a Function's kind pointer,
 * and the transfer-words column also reads its transfer, which decide sets for kinds that have
 * decide_transfer. Each check returns its value unchanged or calls die with the location and the
 * accepted words.
 */
#include "kinds.h"

#include <algorithm>

#include "kind_parts.h"
#include "text.h"

namespace wox_gen {

namespace {

// What a routine returns, as the caller finds it.
const std::vector<std::string> kResults = {"none",  "status", "logical", "integer", "int32",   "uint32", "int64",
                                           "float", "double", "floating", "complex", "address", "character"};

constexpr const char* kDefaultKind = "host";

}  // namespace

const std::vector<Kind>& kinds() {
    static const std::vector<Kind> registry = [] {
        std::vector<Kind> all;
        // find_kind takes the first match, so a name repeated in a later group would never be
        // found.
        for (auto group : {passing_kinds, reading_kinds, width_kinds, adapter_kinds})
            for (Kind& kind : group()) all.push_back(std::move(kind));
        return all;
    }();
    return registry;
}

const Kind& default_kind() {
    // The reference into the static registry stays valid, and the lookup runs only on the first
    // call.
    static const Kind& kind = find_kind(kDefaultKind, "the default template");
    return kind;
}

const Kind& find_kind(const std::string& name, const std::string& where) {
    for (const Kind& kind : kinds())
        if (kind.name == name) return kind;
    std::vector<std::string> known;
    for (const Kind& kind : kinds()) known.push_back(kind.name);
    // The message lists every registered name, in registry order.
    die(where, "unknown template " + name + " (known: " + join(known, ", ") + ")");
}

std::vector<std::string> derived_columns(const Kind& kind) {
    std::vector<std::string> columns;
    if (kind.transfer_words) columns.push_back(kind.transfer_words->column);
    for (const Derived& derived : kind.derived) columns.push_back(derived.column);
    return columns;
}

std::optional<std::string> derived_value(const Function& function, const std::string& column) {
    const Kind& kind = *function.kind;
    // The transfer column is matched before any derived column, and reading it dereferences
    // function.transfer, so decide must run first.
    if (kind.transfer_words && column == kind.transfer_words->column)
        return kind.transfer_words->word(*function.transfer);
    for (const Derived& derived : kind.derived)
        if (column == derived.column) return derived.value(function);
    return std::nullopt;
}

// Kinds without decide_transfer leave transfer as it was.
void decide(Function& function) {
    if (function.kind->decide_transfer) function.transfer = function.kind->decide_transfer(function);
}

std::string check_resolver(const std::string& value, const std::string& where) {
    // Takes exactly one digit after "sycl:": "sycl:3" has size 6 and passes, "sycl:9" and
    // "sycl:10" fail.
    bool sycl = value.rfind("sycl:", 0) == 0 && value.size() == 6 && value[5] >= '0' && value[5] <= '8';
    if (value != "host" && value != "cdft" && value != "cdft_core" && !sycl)
        die(where, "unknown resolver " + value + " (host, sycl:0 to sycl:8, cdft, cdft_core)");
    return value;
}

std::string check_spelling(const std::string& value, const std::string& where) {
    if (value != "c" && value != "f" && value != "f64") die(where, "unknown spelling " + value + " (c, f, f64)");
    return value;
}

std::string check_fail(const std::string& value, const std::string& where) {
    if (value != "exit" && value != "silent") die(where, "unknown failure rule " + value + " (exit, silent)");
    return value;
}

std::string result_of(const Row& row) {
    std::string result = row.get("result");
    if (std::find(kResults.begin(), kResults.end(), result) == kResults.end())
        die(row.where, "unknown result \"" + result + "\" (" + join(kResults, ", ") + ")");
    return result;
}

std::string parameter_kinds(const Row& row, const std::string& kind, const std::string& accepted) {
    std::string letters;
    for (const std::string& letter : list_of(row.get("parameters"))) {
        // Each listed item must be one letter found in accepted; with accepted "CDEPSW", an X
        // stops the read and the message lists C, D, E, P, S, W.
        if (letter.size() != 1 || accepted.find(letter[0]) == std::string::npos) {
            std::vector<std::string> known;
            for (char c : accepted) known.push_back(std::string(1, c));
            std::string taken = join(known, ", ");
            die(row.where, "parameter kind " + letter + " is not one of template " + kind + " (" + taken + ")");
        }
        letters += letter;
    }
    // An empty or missing parameters column is rejected as well.
    if (letters.empty()) die(row.where, "a " + kind + " row lists its parameter kinds in parameters");
    return letters;
}

std::string fill_routine(const std::string& resolver) {
    if (resolver == "host") return "wox_stub_fill_host";
    if (resolver == "cdft") return "wox_stub_fill_cdft";
    if (resolver == "cdft_core") return "wox_stub_fill_cdft_core";
    // Any other resolver is taken as sycl:N, so "sycl:3" gives wox_stub_fill_sycl_3. This relies
    // on check_resolver having passed the value.
    return "wox_stub_fill_sycl_" + resolver.substr(5);
}

// Uses the function's first name and the resolver's fill routine, behind eight spaces of
// indentation.
std::string stub_head(const char* macro, const Function& function, const Slot& slot) {
    return std::string("        ") + macro + " " + function.names[0] + ", " + slot.label + ", " + slot.name_label +
           ", " + fill_routine(function.resolver);
}

}  // namespace wox_gen
