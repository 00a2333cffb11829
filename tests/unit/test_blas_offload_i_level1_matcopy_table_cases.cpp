// Rows of the offload BLAS tables for the single-complex and double-real
// level-1 routines and for the matrix-copy batches of all four precisions,
// checked by name in the generated fixture (entries.tsv, named by
// WOX_ENTRIES_TSV). Every routine is a set of eight entry functions, one
// name each, each resolving its own name in the device BLAS library
// (sycl:1) and passing its arguments on untouched (host stub, nothing
// appended, exit-and-return failure). The ABI tests prove the stubs do what
// their rows say; these cases prove the rows say the right thing.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "entries_fixture.h"
#include "offload_table_cases.h"

namespace {

using wox_test::blas_offload_names;
using wox_test::EntryRow;

// One offload routine: its name in lower case, its group and its result.
struct Routine {
    std::string name;
    std::string group;
    std::string result;  // none | double
};

// The single-complex level-1 routines, in the order of their sources; none
// has a result, the complex dots included (the result travels through an
// address argument).
const std::vector<std::string> kComplexLevel1 = {
    "caxpby", "caxpy_batch", "caxpy_batch_strided", "caxpy", "ccopy_batch",
    "ccopy_batch_strided", "ccopy", "cdotc", "cdotu", "crot",
    "crotg", "cscal", "csrot", "csscal", "cswap",
};

// The double-real level-1 routines from dasum to drotmg with the extensions;
// the three marked true return a double.
const std::vector<std::pair<std::string, bool>> kRealLevel1 = {
    {"dasum", true},   {"daxpby", false},     {"daxpy_batch", false}, {"daxpy_batch_strided", false},
    {"daxpy", false},  {"dcopy_batch", false}, {"dcopy_batch_strided", false}, {"dcopy", false},
    {"ddot", true},    {"dnrm2", true},        {"drot", false},        {"drotg", false},
    {"drotm", false},  {"drotmg", false},
};

// The matrix-copy batch kinds, each in the precisions c, d, s and z.
const std::vector<std::string> kMatcopyKinds = {
    "imatcopy_batch", "imatcopy_batch_strided", "omatadd_batch_strided", "omatcopy_batch",
    "omatcopy_batch_strided",
};

const std::vector<Routine>& routines() {
    static const std::vector<Routine> list = [] {
        std::vector<Routine> out;
        for (const std::string& name : kComplexLevel1) out.push_back({name, "c_level1", "none"});
        for (const auto& [name, floating] : kRealLevel1)
            out.push_back({name, "d_level1", floating ? "double" : "none"});
        for (const std::string& kind : kMatcopyKinds)
            for (const char* precision : {"c", "d", "s", "z"})
                out.push_back({precision + kind, "matcopy_batch", "none"});
        return out;
    }();
    return list;
}

// The routine part of an offload BLAS name in any spelling (between the
// wox_blas_ prefix and the _omp_offload infix, in lower case), or "" for a
// name that is not one.
std::string offload_routine_of(const std::string& name) {
    std::string low = wox_test::lower(name);
    const std::string prefix = "wox_blas_", infix = "_omp_offload";
    if (low.rfind(prefix, 0) != 0) return "";
    size_t at = low.find(infix, prefix.size());
    if (at == std::string::npos) return "";
    return low.substr(prefix.size(), at - prefix.size());
}

class BlasOffloadILevel1MatcopyTableCases : public wox_test::EntryTableCases {
protected:
    // Every exported name (functions and aliases) that spells an offload
    // BLAS name of one of `wanted`.
    static std::vector<std::string> names_of(const std::set<std::string>& wanted) {
        std::vector<std::string> out;
        for (const auto& [function, row] : rows_) {
            if (wanted.count(offload_routine_of(function))) out.push_back(function);
            for (const std::string& alias : row.aliases)
                if (wanted.count(offload_routine_of(alias))) out.push_back(alias);
        }
        return out;
    }
};

// ---------------------------------------------------------------- tests

// Every routine has its eight functions: each one name, resolving exactly
// that name in the device BLAS library, a pass-through host stub with
// exit-and-return failure, nothing appended, and the routine's result.
TEST_F(BlasOffloadILevel1MatcopyTableCases, EveryRoutineHasItsEightEntriesResolvingTheirOwnNames) {
    for (const Routine& routine : routines()) {
        SCOPED_TRACE(routine.name);
        for (const std::string& name : blas_offload_names(routine.name))
            expect_offload_function(name, "sycl:1", routine.result);
    }
}

// The case tables and the fixture add up to the stated counts: 15, 14 and
// 20 routines with 120, 112 and 160 functions, one name each; 24 entries
// with a double result, all of them dasum, ddot and dnrm2.
TEST_F(BlasOffloadILevel1MatcopyTableCases, CountsMatchTheStatedTotals) {
    struct Count {
        int routines = 0, functions = 0, names = 0, fixture_functions = 0, fixture_names = 0;
    };
    std::map<std::string, Count> counts;
    std::map<std::string, int> results;
    std::set<std::string> distinct;
    for (const Routine& routine : routines()) {
        Count& count = counts[routine.group];
        ++count.routines;
        distinct.insert(routine.name);
        for (const std::string& name : blas_offload_names(routine.name)) {
            ++count.functions;
            ++count.names;
            if (const EntryRow* row = find(name)) {
                ++count.fixture_functions;
                count.fixture_names += 1 + static_cast<int>(row->aliases.size());
                ++results[row->result];
            }
        }
    }
    EXPECT_EQ(distinct.size(), routines().size());
    const std::map<std::string, std::pair<int, int>> stated = {
        {"c_level1", {15, 120}}, {"d_level1", {14, 112}}, {"matcopy_batch", {20, 160}}};
    ASSERT_EQ(counts.size(), stated.size());
    for (const auto& [group, want] : stated) {
        SCOPED_TRACE(group);
        const Count& count = counts[group];
        EXPECT_EQ(count.routines, want.first);
        EXPECT_EQ(count.functions, want.second);
        EXPECT_EQ(count.names, want.second);
        EXPECT_EQ(count.fixture_functions, want.second);
        EXPECT_EQ(count.fixture_names, want.second);
    }
    EXPECT_EQ(results, (std::map<std::string, int>{{"none", 368}, {"double", 24}}));
}

// The matrix-copy batches: five kinds in each of the four precisions.
TEST_F(BlasOffloadILevel1MatcopyTableCases, MatcopyBatchesCoverFiveKindsInFourPrecisions) {
    std::map<char, int> per_precision;
    std::set<std::string> kinds;
    for (const Routine& routine : routines())
        if (routine.group == "matcopy_batch") {
            ++per_precision[routine.name[0]];
            kinds.insert(routine.name.substr(1));
        }
    EXPECT_EQ(per_precision, (std::map<char, int>{{'c', 5}, {'d', 5}, {'s', 5}, {'z', 5}}));
    EXPECT_EQ(kinds.size(), 5u);
}

// No stray spelling: every exported name that spells an offload BLAS name
// of these routines, in any case, is one of the routine's eight, and is a
// function of its own (never an alias).
TEST_F(BlasOffloadILevel1MatcopyTableCases, NoOtherSpellingOfTheseRoutinesIsExported) {
    std::set<std::string> wanted, expected;
    for (const Routine& routine : routines()) {
        wanted.insert(routine.name);
        for (const std::string& name : blas_offload_names(routine.name)) expected.insert(name);
    }
    std::vector<std::string> found = names_of(wanted);
    for (const std::string& name : found) {
        EXPECT_TRUE(expected.count(name)) << "stray name " << name;
        EXPECT_NE(find(name), nullptr) << name << " is an alias, not its own function";
    }
    EXPECT_EQ(found.size(), expected.size());
}

// Names that must not exist: other width or case spellings, host-style
// suffixes, and routines that have host entries but no offload entries in
// the Fortran convention.
TEST_F(BlasOffloadILevel1MatcopyTableCases, NamesOutsideTheSetsDoNotExist) {
    for (const char* name : {
             "wox_blas_caxpy_omp_offload_lp64_64", "wox_blas_caxpy_omp_offload_ilp64_64_",
             "wox_blas_caxpy_omp_offload", "WOX_BLAS_CAXPY_OMP_OFFLOAD",
             "wox_blas_CAXPY_omp_offload_lp64", "WOX_BLAS_caxpy_OMP_OFFLOAD_LP64",
             "wox_blas_caxpy_omp_offload_LP64", "WOX_BLAS_CAXPY_omp_offload_lp64",
             "wox_blas_cdotc_sub_omp_offload_lp64", "wox_blas_cdotu_sub_omp_offload_ilp64",
             "wox_blas_caxpyi_omp_offload_lp64", "wox_blas_cgthr_omp_offload_lp64",
             "wox_blas_dcabs1_omp_offload_lp64", "wox_blas_ddoti_omp_offload_ilp64",
             "wox_blas__ddot_omp_offload_lp64", "wox_blas_ddot_omp_offload_lp64__",
             "wox_blas_cimatcopy_omp_offload_lp64", "wox_blas_domatcopy_omp_offload_ilp64",
             "wox_blas_somatadd_omp_offload_lp64", "wox_blas_zomatcopy2_omp_offload_lp64",
             "wox_blas_zomatadd_batch_omp_offload_lp64", "WOX_BLAS_SOMATADD_BATCH_OMP_OFFLOAD_ILP64",
             "wox_cimatcopy_batch_omp_offload_lp64", "wox_blas_imatcopy_batch_omp_offload_lp64",
         }) {
        EXPECT_FALSE(exported(name)) << name;
    }
}

// The rows the member tables single out, by their literal names: the first
// and last name of each table, the examples of back-end names, the argument
// place and pass-through cases, and the double results.
TEST_F(BlasOffloadILevel1MatcopyTableCases, NamedRowsResolveTheirLiteralNames) {
    const std::vector<std::pair<std::string, std::string>> named = {
        {"wox_blas_caxpby_omp_offload_ilp64", "none"},
        {"WOX_BLAS_CSWAP_OMP_OFFLOAD_LP64_", "none"},
        {"WOX_BLAS_CSCAL_OMP_OFFLOAD_LP64_", "none"},
        {"wox_blas_cdotc_omp_offload_ilp64", "none"},
        {"wox_blas_caxpy_omp_offload_lp64", "none"},
        {"wox_blas_crotg_omp_offload_ilp64", "none"},
        {"wox_blas_caxpy_batch_strided_omp_offload_lp64", "none"},
        {"wox_blas_ccopy_batch_omp_offload_ilp64", "none"},
        {"wox_blas_dasum_omp_offload_ilp64", "double"},
        {"WOX_BLAS_DROTMG_OMP_OFFLOAD_LP64_", "none"},
        {"WOX_BLAS_DDOT_OMP_OFFLOAD_LP64_", "double"},
        {"wox_blas_ddot_omp_offload_lp64", "double"},
        {"wox_blas_dnrm2_omp_offload_ilp64", "double"},
        {"wox_blas_dnrm2_omp_offload_lp64", "double"},
        {"wox_blas_drot_omp_offload_ilp64", "none"},
        {"wox_blas_daxpy_batch_strided_omp_offload_lp64", "none"},
        {"wox_blas_dcopy_batch_omp_offload_ilp64", "none"},
        {"wox_blas_cimatcopy_batch_omp_offload_ilp64", "none"},
        {"wox_blas_cimatcopy_batch_omp_offload_ilp64_", "none"},
        {"WOX_BLAS_CIMATCOPY_BATCH_OMP_OFFLOAD_LP64_", "none"},
        {"WOX_BLAS_DOMATCOPY_BATCH_OMP_OFFLOAD_LP64", "none"},
        {"wox_blas_somatadd_batch_strided_omp_offload_lp64", "none"},
        {"wox_blas_zimatcopy_batch_strided_omp_offload_ilp64", "none"},
        {"wox_blas_comatadd_batch_strided_omp_offload_ilp64_", "none"},
        {"WOX_BLAS_ZOMATADD_BATCH_STRIDED_OMP_OFFLOAD_LP64_", "none"},
    };
    for (const auto& [name, result] : named) expect_offload_function(name, "sycl:1", result);
}

// The eight functions of a set stay apart from one another (each resolves
// its own name on its own first call), and from the host entries and the
// C-interface offload entries of the same routine.
TEST_F(BlasOffloadILevel1MatcopyTableCases, LookAlikeEntriesStayApart) {
    for (const char* routine : {"caxpy", "ddot", "cimatcopy_batch", "domatcopy_batch"}) {
        std::vector<std::string> names = blas_offload_names(routine);
        std::vector<std::pair<std::string, std::string>> pairs;
        for (size_t i = 0; i < names.size(); ++i)
            for (size_t j = i + 1; j < names.size(); ++j) pairs.push_back({names[i], names[j]});
        expect_separate_entries(pairs);
    }
    expect_separate_entries({
        {"wox_blas_caxpy_omp_offload_lp64", "caxpy"},
        {"wox_blas_ddot_omp_offload_ilp64", "ddot_64"},
        {"wox_blas_caxpy_omp_offload_lp64", "wox_cblas_caxpy_omp_offload_lp64"},
        {"WOX_BLAS_DDOT_OMP_OFFLOAD_ILP64", "WOX_CBLAS_DDOT_OMP_OFFLOAD_ILP64"},
        {"wox_blas_cimatcopy_batch_omp_offload_ilp64", "wox_cblas_cimatcopy_batch_omp_offload_ilp64"},
        {"wox_blas_cimatcopy_batch_omp_offload_lp64", "wox_cimatcopy_batch"},
    });
}

// The group-batch routines and the routines with CHARACTER arguments: their
// offload entries append no batch zero and no hidden length; a Fortran
// caller's own lengths stay on the stack above the offload argument.
TEST_F(BlasOffloadILevel1MatcopyTableCases, BatchAndCharacterRoutinesAppendNothing) {
    for (const char* name : {"wox_blas_caxpy_batch_omp_offload_ilp64", "wox_blas_ccopy_batch_omp_offload_ilp64",
                             "wox_blas_daxpy_batch_omp_offload_lp64_", "WOX_BLAS_DCOPY_BATCH_OMP_OFFLOAD_LP64",
                             "wox_blas_comatadd_batch_strided_omp_offload_ilp64_",
                             "WOX_BLAS_ZOMATCOPY_BATCH_OMP_OFFLOAD_ILP64_"}) {
        SCOPED_TRACE(name);
        const EntryRow* row = find(name);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->kind, "host");
        EXPECT_EQ(row->words, -1);
        EXPECT_TRUE(row->appended.empty());
    }
}

}  // namespace
