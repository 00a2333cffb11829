// Shared by the families' table rules: the fixture read once per test
// process, with one family's functions picked out, and the report of a rule
// that some functions break.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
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

inline bool starts_with(const std::string& text, const std::string& head) { return text.rfind(head, 0) == 0; }

// A result as the rules compare it: none, status and logical by name, every
// value kind alike (a float in one precision is a double in another); "-"
// where the function's kind reads no result.
inline std::string result_class(const std::string& result) {
    return result == "none" || result == "-" || result == "status" || result == "logical" ? result : "value";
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
