// Shared by the families' table rules: the fixture read once per test
// process, with one family's functions picked out, and the report of a rule
// that some functions break.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <initializer_list>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "entries_fixture.h"

namespace wox_test {

struct FamilyFixture {
    std::vector<EntryRow> rows;
    std::vector<const EntryRow*> family;              // the family's functions
    std::map<std::string, const EntryRow*> function;  // every function by its first name
    std::set<std::string> exported;                   // every name of every family
};

// The fixture named by WOX_ENTRIES_TSV, with the functions of `family`.
inline const FamilyFixture& family_fixture(const std::string& family) {
    static std::map<std::string, FamilyFixture> loaded;
    auto it = loaded.find(family);
    if (it != loaded.end()) return it->second;
    FamilyFixture& f = loaded[family];
    const char* path = std::getenv("WOX_ENTRIES_TSV");
    f.rows = load_entries_or_abort(path ? path : "");
    for (const EntryRow& row : f.rows) {
        if (row.family == family) f.family.push_back(&row);
        f.function[row.function] = &row;
        f.exported.insert(row.function);
        f.exported.insert(row.aliases.begin(), row.aliases.end());
    }
    return f;
}

// What breaks a rule: the test fails once, showing the first few.
inline void expect_no_breach(const std::vector<std::string>& breaches) {
    if (breaches.empty()) return;
    std::string shown;
    for (size_t i = 0; i < breaches.size() && i < 15; ++i) shown += "\n  " + breaches[i];
    ADD_FAILURE() << breaches.size() << " breaches of the rule:" << shown;
}

inline std::string join(const std::vector<std::string>& items) {
    std::string out;
    for (const std::string& item : items) out += (out.empty() ? "" : ",") + item;
    return "[" + out + "]";
}

inline std::string join(const std::set<std::string>& items) {
    return join(std::vector<std::string>(items.begin(), items.end()));
}

// A result as the rules compare it: none, status and logical by name, every
// value kind alike (a float in one precision is a double in another); "-"
// where the function's kind reads no result.
inline std::string result_class(const std::string& result) {
    return result == "none" || result == "-" || result == "status" || result == "logical" ? result : "value";
}

inline bool same_result_kind(const EntryRow& a, const EntryRow& b) {
    return result_class(a.result) == result_class(b.result);
}

// The precision letter of the other width of one domain: s and d, c and z.
inline char other_width(char precision) {
    switch (precision) {
        case 's': return 'd';
        case 'd': return 's';
        case 'c': return 'z';
        case 'z': return 'c';
        default: return 0;
    }
}

// Where the precision letter of `routine` stands: after the first of
// `heads` that it starts with and that a precision letter follows; npos for
// a routine of no precision.
inline size_t precision_at(const std::string& routine, std::initializer_list<const char*> heads) {
    for (const char* head : heads) {
        const std::string h = head;
        if (starts_with(routine, h) && routine.size() > h.size() &&
            std::string("sdcz").find(routine[h.size()]) != std::string::npos)
            return h.size();
    }
    return std::string::npos;
}

// The routine of the other width of the same domain (s and d, c and z):
// the precision letter at `at` swapped, or for a name of two precisions
// (csrot, scasum) both letters, whichever `known` knows.
template <class Known>
std::string twin_of(const std::string& routine, size_t at, Known known) {
    std::string one = routine;
    one[at] = other_width(routine[at]);
    if (known(one)) return one;
    if (at + 1 < routine.size() && other_width(routine[at + 1])) {
        std::string two = one;
        two[at + 1] = other_width(routine[at + 1]);
        if (known(two)) return two;
    }
    return one;
}

// Routines come in the two widths of a domain: every routine of `units`
// (routine -> form -> row) whose twin `twin` names (empty: none) finds it
// among `units` with each of its forms, and each pair of rows is `alike`.
// Returns how many twins were found.
template <class Units, class Twin, class Alike>
size_t check_precision_twins(const Units& units, Twin twin, Alike alike, std::vector<std::string>& breaches) {
    size_t twins = 0;
    for (const auto& [routine, forms] : units) {
        const std::string name = twin(routine);
        if (name.empty()) continue;
        auto other = units.find(name);
        if (other == units.end()) {
            breaches.push_back(routine + ": no " + name);
            continue;
        }
        ++twins;
        for (const auto& [form, row] : forms) {
            auto it = other->second.find(form);
            if (it == other->second.end())
                breaches.push_back(row->function + ": " + name + " has no " + form + " form");
            else if (!alike(*row, *it->second))
                breaches.push_back(row->function + ": unlike " + it->second->function);
        }
    }
    return twins;
}

// Hermitian and unitary matrices (he, hp, hb, un, up) are complex, the
// orthogonal ones (or, op) real: whether `routine`, its precision letter at
// `at`, names a matrix of the other domain.
inline bool of_the_other_domain(const std::string& routine, size_t at) {
    const bool complex = routine[at] == 'c' || routine[at] == 'z';
    const std::string type = routine.substr(at + 1, 2);
    if (complex) return type == "or" || type == "op";
    return type == "he" || type == "hp" || type == "hb" || type == "un" || type == "up";
}

// Hermitian matrices, the conjugated and unconjugated products and the
// three-multiplication product are of complex arithmetic: whether a BLAS
// operation, named without its precision letter, is one of them.
inline bool complex_only_blas_operation(const std::string& stem) {
    for (const char* complex_only : {"he", "hp", "hb", "gerc", "geru", "dotc", "dotu"})
        if (starts_with(stem, complex_only)) return true;
    return stem.find("gemm3m") != std::string::npos;
}

// Functions that share a slot or a back-end name, or have other than one
// slot: look-alike routines (csrot and crot, a routine and its ILP64 twin)
// must stay apart.
inline std::vector<std::string> shared_slots_or_backends(const std::vector<const EntryRow*>& functions) {
    std::vector<std::string> breaches;
    std::map<std::string, std::string> slot_owner, backend_owner;
    for (const EntryRow* row : functions) {
        if (row->slots.size() != 1) breaches.push_back(row->function + ": slots " + join(row->slots));
        for (const std::string& slot : row->slots)
            if (!slot_owner.emplace(slot, row->function).second)
                breaches.push_back(row->function + ": slot of " + slot_owner[slot]);
        if (!backend_owner.emplace(row->backend, row->function).second)
            breaches.push_back(row->function + ": back-end name of " + backend_owner[row->backend]);
    }
    return breaches;
}

}  // namespace wox_test
