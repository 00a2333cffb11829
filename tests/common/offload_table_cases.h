// Name forms and checks shared by the table-case tests of the offload BLAS
// and vector-math entries.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "entries_fixture.h"

namespace wox_test {

// The eight exported names of offload BLAS routine `routine` (lower case),
// in the order of the routine's set: for ILP64 and then LP64, the lower-case
// name without and with a trailing underscore, then the upper-case name
// likewise.
inline std::vector<std::string> blas_offload_names(const std::string& routine) {
    std::vector<std::string> names;
    for (const char* width : {"ilp64", "lp64"}) {
        const std::string small = "wox_blas_" + routine + "_omp_offload_" + width;
        const std::string big = upper(small);
        names.insert(names.end(), {small, small + "_", big, big + "_"});
    }
    return names;
}

}  // namespace wox_test

namespace wox_test {

// The eight exported names of offload vector-math routine `routine` (lower
// case), in the family's order: ilp64, lp64, ilp64_, ILP64, ILP64_, lp64_,
// LP64, LP64_.
inline std::vector<std::string> vm_offload_names(const std::string& routine) {
    const std::string small = "wox_vm_" + routine + "_omp_offload_";
    const std::string big = upper(small);
    return {small + "ilp64", small + "lp64",   small + "ilp64_", big + "ILP64",
            big + "ILP64_",  small + "lp64_",  big + "LP64",     big + "LP64_"};
}

// The four routines of math function `function` in precision `letter`:
// plain, strided, mode, strided mode. The strided ones append i even after
// a function name ending in i.
inline std::vector<std::string> vm_routines(const std::string& function, char letter) {
    const std::string p(1, letter);
    return {"v" + p + function, "v" + p + function + "i", "vm" + p + function, "vm" + p + function + "i"};
}

// The routines of `function` for each precision letter of `letters`, in
// that order.
inline std::vector<std::string> vm_routines(const std::string& function, const std::string& letters) {
    std::vector<std::string> out;
    for (char letter : letters)
        for (const std::string& routine : vm_routines(function, letter)) out.push_back(routine);
    return out;
}

// The eight names of each routine of `routines`, one routine after another.
inline std::vector<std::string> vm_names_of(const std::vector<std::string>& routines) {
    std::vector<std::string> out;
    for (const std::string& routine : routines)
        for (const std::string& name : vm_offload_names(routine)) out.push_back(name);
    return out;
}

// The names of the math functions of a table whose rows have a `name`.
template <class Table>
std::vector<std::string> vm_function_names(const Table& table) {
    std::vector<std::string> out;
    for (const auto& function : table) out.push_back(function.name);
    return out;
}

// Every exported name of the math functions of a table whose rows have a
// `name` and precision `letters`, in the family's order.
template <class Table>
std::vector<std::string> vm_names_of_functions(const Table& table) {
    std::vector<std::string> out;
    for (const auto& function : table)
        for (const std::string& name : vm_names_of(vm_routines(function.name, function.letters))) out.push_back(name);
    return out;
}

// The math function among `functions` of an offload vector-math name, or ""
// for any other name. The name is wox_vm_<routine>_omp_offload... in either
// case, the routine one character (v), an optional m, one precision
// character, the function and an optional strided i. Any character is taken
// in the first and precision places so that misspelt routines of these
// functions count as theirs too.
inline std::string vm_function_of(const std::string& name, const std::vector<std::string>& functions) {
    const std::string x = lower(name);
    const std::string head = "wox_vm_";
    const size_t tail = x.find("_omp_offload");
    if (x.rfind(head, 0) != 0 || tail == std::string::npos || tail < head.size()) return "";
    const std::string routine = x.substr(head.size(), tail - head.size());
    for (size_t letter_at : {size_t{2}, size_t{1}}) {
        if (letter_at == 2 && (routine.size() < 2 || routine[1] != 'm')) continue;
        if (routine.size() <= letter_at) continue;
        const std::string stem = routine.substr(letter_at + 1);
        for (const std::string& function : functions)
            if (stem == function || stem == function + "i") return function;
    }
    return "";
}

// Fixture of the offload vector-math table-case tests.
class VmOffloadTableCases : public EntryTableCases {
protected:
    // The fixture's entry functions in file order.
    static std::vector<std::string> functions_in_file_order() {
        std::vector<EntryRow> rows;
        std::string error;
        EXPECT_TRUE(load_entries(std::getenv("WOX_ENTRIES_TSV"), rows, error)) << error;
        std::vector<std::string> out;
        for (const EntryRow& row : rows) out.push_back(row.function);
        return out;
    }

    // The eight names of `routine` are eight distinct entry functions of
    // their own, each resolving itself in the vector-math device library
    // (index 5) as expect_offload_function checks, with `result`.
    static void expect_vm_offload_routine(const std::string& routine, const std::string& result) {
        SCOPED_TRACE(routine);
        const std::vector<std::string> names = vm_offload_names(routine);
        EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), 8u);
        for (const std::string& name : names) expect_offload_function(name, "sycl:5", result);
    }

    // The rows of `names` stand one after another in `order`, in this order.
    static void expect_consecutive(const std::vector<std::string>& order, const std::vector<std::string>& names) {
        ASSERT_FALSE(names.empty());
        auto first = std::find(order.begin(), order.end(), names.front());
        ASSERT_NE(first, order.end()) << names.front();
        ASSERT_GE(static_cast<size_t>(order.end() - first), names.size()) << names.front();
        EXPECT_EQ(std::vector<std::string>(first, first + static_cast<std::ptrdiff_t>(names.size())), names);
    }

    // The entry functions of the fixture that `in_scope` accepts are,
    // in file order, exactly `want`.
    static void expect_in_order_among(const std::function<bool(const std::string&)>& in_scope,
                                      const std::vector<std::string>& want) {
        std::vector<std::string> seen;
        for (const std::string& function : functions_in_file_order())
            if (in_scope(function)) seen.push_back(function);
        ASSERT_EQ(seen.size(), want.size());
        for (size_t i = 0; i < want.size(); ++i)
            if (seen[i] != want[i]) {
                ADD_FAILURE() << "entry " << i << " is " << seen[i] << ", expected " << want[i];
                break;
            }
    }

    // Every exported name of the fixture, functions and aliases.
    static std::set<std::string> all_exported_names() {
        std::set<std::string> out;
        for (const auto& [function, row] : rows_) {
            out.insert(function);
            out.insert(row.aliases.begin(), row.aliases.end());
        }
        return out;
    }

    // The exported names (functions and aliases) that `in_family` accepts
    // are exactly `expected`, nothing stray; each is an entry function of
    // its own resolving through `resolver`, and no two resolve the same
    // back-end name.
    static void expect_exactly_these_names(const std::function<bool(const std::string&)>& in_family,
                                           const std::set<std::string>& expected, const std::string& resolver) {
        std::set<std::string> names;
        for (const std::string& name : all_exported_names())
            if (in_family(name)) names.insert(name);
        EXPECT_EQ(names, expected);
        std::set<std::string> backends;
        for (const std::string& name : names) {
            const EntryRow* row = find(name);
            ASSERT_NE(row, nullptr) << name << " is an alias, not a function of its own";
            EXPECT_EQ(row->resolver, resolver) << name;
            backends.insert(row->backend);
        }
        EXPECT_EQ(backends.size(), expected.size()) << "two entries resolve the same name";
    }

    // No routine of `function` in the precision letters `letters` is
    // exported in any of its eight forms.
    static void expect_precisions_absent(const std::string& function, const std::string& letters) {
        const std::set<std::string> names = all_exported_names();
        for (const std::string& name : vm_names_of(vm_routines(function, letters)))
            EXPECT_FALSE(names.count(name)) << name;
    }
};

}  // namespace wox_test
