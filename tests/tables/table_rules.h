// Shared by the families' table rules: the fixture read once per test
// process, with one family's functions picked out, the report of a rule
// that some functions break (naming where the rule is written), and the
// checks of the rules that several families keep (entries/README.md, "Rules
// the tables keep").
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
    std::string family_name;
    std::vector<EntryRow> rows;                       // every function of every family
    std::vector<const EntryRow*> family;              // the family's functions
    std::map<std::string, const EntryRow*> function;  // every function by its first name
    std::map<std::string, const EntryRow*> by_name;   // every function by each of its names

    // The function whose first name is `name`, of any family / of this one; null when none.
    const EntryRow* find(const std::string& name) const {
        auto it = function.find(name);
        return it == function.end() ? nullptr : it->second;
    }
    const EntryRow* find_in_family(const std::string& name) const {
        const EntryRow* row = find(name);
        return row && row->family == family_name ? row : nullptr;
    }
    // Whether some function of any family exports `name`.
    bool exports(const std::string& name) const { return by_name.count(name) != 0; }
};

// The fixture named by WOX_ENTRIES_TSV, with the functions of `family`.
inline const FamilyFixture& family_fixture(const std::string& family) {
    static std::map<std::string, FamilyFixture> loaded;
    auto it = loaded.find(family);
    if (it != loaded.end()) return it->second;
    FamilyFixture& f = loaded[family];
    f.family_name = family;
    const char* path = std::getenv("WOX_ENTRIES_TSV");
    f.rows = load_entries_or_abort(path ? path : "");
    for (const EntryRow& row : f.rows) {
        if (row.family == family) f.family.push_back(&row);
        f.function[row.function] = &row;
        f.by_name.emplace(row.function, &row);
        for (const std::string& alias : row.aliases) f.by_name.emplace(alias, &row);
    }
    return f;
}

// What breaks a rule: the test fails once, showing the first few and
// `rule`, where the rule is written.
inline void expect_no_breach(const std::vector<std::string>& breaches, const std::string& rule) {
    if (breaches.empty()) return;
    std::string shown;
    for (size_t i = 0; i < breaches.size() && i < 40; ++i) shown += "\n  " + breaches[i];
    if (breaches.size() > 40) shown += "\n  ... " + std::to_string(breaches.size() - 40) + " more";
    ADD_FAILURE() << breaches.size() << " breaches of the rule (" << rule << "):" << shown;
}

inline std::string join(const std::vector<std::string>& items) {
    std::string out;
    for (const std::string& item : items) out += (out.empty() ? "" : ",") + item;
    return "[" + out + "]";
}

inline std::string join(const std::set<std::string>& items) {
    return join(std::vector<std::string>(items.begin(), items.end()));
}

// A function's names: its first name and its aliases.
inline std::set<std::string> names_of(const EntryRow& row) {
    std::set<std::string> names = row.aliases;
    names.insert(row.function);
    return names;
}

// The value of `key` in a row's params ("reads=n,a,a spelling=f"); empty
// where the row has no such field.
inline std::string param(const EntryRow& row, const std::string& key) {
    for (const std::string& field : split(row.params, ' '))
        if (starts_with(field, key + "=")) return field.substr(key.size() + 1);
    return "";
}

// A read list without its commas.
inline std::string letters(const std::string& reads) {
    std::string out;
    for (char c : reads)
        if (c != ',') out += c;
    return out;
}

// A family's spelling is its own: the names of the functions of other
// families than `family` that `of_its_spelling` claims for it.
template <class Claim>
std::vector<std::string> names_of_other_families(const std::vector<EntryRow>& rows, const std::string& family,
                                                 Claim of_its_spelling) {
    std::vector<std::string> breaches;
    for (const EntryRow& row : rows) {
        if (row.family == family) continue;
        for (const std::string& name : names_of(row))
            if (of_its_spelling(name)) breaches.push_back(name + " of " + row.family);
    }
    return breaches;
}

// Functions by routine and form (lp64, ilp64, ...), as a family's rules
// group them.
using Forms = std::map<std::string, const EntryRow*>;
using Units = std::map<std::string, Forms>;

// An entry's LP64 name: without the ILP64 mark _64.
inline std::string lp64_name(const std::string& function) {
    return ends_with(function, "_64") ? function.substr(0, function.size() - 3) : function;
}

// Two entries of one routine take the same arguments: the same stub kind,
// argument words, appended values and sign-extended words.
inline bool same_arguments(const EntryRow& a, const EntryRow& b) {
    return a.kind == b.kind && a.words == b.words && a.appended == b.appended && a.widened == b.widened;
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

// Routines of two precisions, which have no twin: the conversions ?lag2?
// and ?lat2? and the mixed-precision solvers dsgesv, dsposv, zcgesv and
// zcposv, by their shape (LapackTables checks their letters).
inline bool precision_conversion(const std::string& r) {
    return r.size() == 6 && other_width(r[0]) && (r.compare(1, 4, "lag2") == 0 || r.compare(1, 4, "lat2") == 0) &&
           other_width(r[5]);
}

inline bool mixed_precision_solver(const std::string& r) {
    return r.size() == 6 && other_width(r[0]) && other_width(r[1]) &&
           (r.compare(2, 4, "gesv") == 0 || r.compare(2, 4, "posv") == 0);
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
// (csrot, scasum) both letters, whichever `known` (a set or map of names)
// holds.
template <class Known>
std::string twin_of(const std::string& routine, size_t at, const Known& known) {
    std::string one = routine;
    one[at] = other_width(routine[at]);
    if (known.count(one)) return one;
    if (at + 1 < routine.size() && other_width(routine[at + 1])) {
        std::string two = one;
        two[at + 1] = other_width(routine[at + 1]);
        if (known.count(two)) return two;
    }
    return one;
}

// The precision-twin rule: every routine of `units` whose twin `twin` names
// (empty: none) finds it among `units` with each of its forms, and each pair
// of rows is `alike`. A twin that `units` lacks passes only where
// `elsewhere(name)` holds for the name of each form (`form_name(twin, form)`).
// Returns how many pairs of rows were compared.
template <class Twin, class Alike, class Elsewhere, class FormName>
size_t check_precision_twins(const Units& units, Twin twin, Alike alike, Elsewhere elsewhere, FormName form_name,
                             std::vector<std::string>& breaches) {
    size_t pairs = 0;
    for (const auto& [routine, forms] : units) {
        const std::string name = twin(routine);
        if (name.empty()) continue;
        auto other = units.find(name);
        for (const auto& [form, row] : forms) {
            if (other == units.end()) {
                if (!elsewhere(form_name(name, form))) breaches.push_back(row->function + ": no " + form_name(name, form));
                continue;
            }
            auto it = other->second.find(form);
            if (it == other->second.end()) {
                breaches.push_back(row->function + ": " + name + " has no " + form + " form");
                continue;
            }
            ++pairs;
            if (!alike(*row, *it->second)) breaches.push_back(row->function + ": unlike " + it->second->function);
        }
    }
    return pairs;
}

// The same where every twin is among `units`.
template <class Twin, class Alike>
size_t check_precision_twins(const Units& units, Twin twin, Alike alike, std::vector<std::string>& breaches) {
    const auto nowhere = [](const std::string&) { return false; };
    const auto as_given = [](const std::string& name, const std::string&) { return name; };
    return check_precision_twins(units, twin, alike, nowhere, as_given, breaches);
}

// Hermitian and unitary matrices (he, hp, hb, un, up) are complex, the
// orthogonal ones (or, op) real: the routines of `units` that name a matrix
// of the other domain than their precision letter's, found by
// `precision_at`.
template <class At>
std::vector<std::string> routines_of_the_other_domain(const Units& units, At precision_at) {
    std::vector<std::string> breaches;
    for (const auto& [routine, forms] : units) {
        const size_t at = precision_at(routine);
        if (at == std::string::npos) continue;
        const bool complex = routine[at] == 'c' || routine[at] == 'z';
        const std::string type = routine.substr(at + 1, 2);
        if (complex ? type == "or" || type == "op"
                    : type == "he" || type == "hp" || type == "hb" || type == "un" || type == "up")
            breaches.push_back(routine);
    }
    return breaches;
}

// Hermitian matrices, the conjugated and unconjugated products and the
// three-multiplication product are of complex arithmetic: the routines of
// `units` in s or d (their letter found by `precision_at`) of such an
// operation.
template <class At>
std::vector<std::string> real_routines_of_complex_operations(const Units& units, At precision_at) {
    std::vector<std::string> breaches;
    for (const auto& [routine, forms] : units) {
        const size_t at = precision_at(routine);
        if (at == std::string::npos || (routine[at] != 's' && routine[at] != 'd')) continue;
        const std::string stem = routine.substr(at + 1);
        bool complex_only = stem.find("gemm3m") != std::string::npos;
        for (const char* operation : {"he", "hp", "hb", "gerc", "geru", "dotc", "dotu"})
            complex_only = complex_only || starts_with(stem, operation);
        if (complex_only) breaches.push_back(routine);
    }
    return breaches;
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

// The back-end names each slot of the fixture is resolved for, and how
// many functions hold it.
struct SlotUse {
    std::map<std::string, std::set<std::string>> backends;
    std::map<std::string, int> holders;
};

inline SlotUse slot_use(const std::vector<EntryRow>& rows) {
    SlotUse out;
    for (const EntryRow& row : rows)
        for (const std::string& slot : row.slots) {
            out.backends[slot].insert(row.backend);
            ++out.holders[slot];
        }
    return out;
}

// The functions `rows`, all resolving `backend`, share one slot, which no
// function resolving another name fills.
inline void expect_one_slot_of_their_own(const std::vector<const EntryRow*>& rows, const std::string& backend,
                                         const SlotUse& use) {
    const std::vector<std::string>& slots = rows.front()->slots;
    ASSERT_EQ(slots.size(), 1u);
    EXPECT_EQ(use.backends.at(slots[0]), std::set<std::string>{backend}) << "slot " << slots[0] << " shared";
    for (const EntryRow* row : rows) EXPECT_EQ(row->slots, slots) << row->function;
}

}  // namespace wox_test
