// Rows of the single-complex and double-real CBLAS tables (levels 1 to 3,
// group and strided batches, matrix-copy batches, packed product and
// compact-size queries), checked by name in the generated fixture
// (entries.tsv, named by WOX_ENTRIES_TSV). The ABI tests prove that every
// stub does what its row says; these cases prove that the rows say the
// right thing: which routines exist, in which forms, under which names,
// resolving which back-end name with which resolver, failure rule and
// result, and that the tables hold no entry beyond them.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "cblas_table_cases.h"

namespace {

using wox_test::EntryRow;
using wox_test::kAllSix;
using wox_test::kHostPair;
using wox_test::kIlp64;
using wox_test::kLp64;
using wox_test::kNoIlp64;
using wox_test::kOffload;

// One routine: the C name of its host entries, the C name its offload
// names are built on (null: the same), its forms and its result word.
struct Routine {
    const char* host;
    const char* offload;
    unsigned forms;
    const char* result;
};

std::string offload_name(const Routine& routine) { return routine.offload ? routine.offload : routine.host; }

// ---------------------------------------------------------------- level 1
// The complex dot products carry _sub in their host names only; dcabs1 is
// LP64 only; the rotation generators have no ILP64 host entry but all four
// offload ones; the sparse routines are host pairs.
const std::vector<Routine>& level1() {
    static const std::vector<Routine> rows = {
        {"cblas_caxpby", nullptr, kAllSix, "none"},
        {"cblas_caxpy", nullptr, kAllSix, "none"},
        {"cblas_caxpyi", nullptr, kHostPair, "none"},
        {"cblas_ccopy", nullptr, kAllSix, "none"},
        {"cblas_cdotc_sub", "cblas_cdotc", kAllSix, "none"},
        {"cblas_cdotci_sub", "cblas_cdotci", kHostPair, "none"},
        {"cblas_cdotu_sub", "cblas_cdotu", kAllSix, "none"},
        {"cblas_cdotui_sub", "cblas_cdotui", kHostPair, "none"},
        {"cblas_cgthr", nullptr, kHostPair, "none"},
        {"cblas_cgthrz", nullptr, kHostPair, "none"},
        {"cblas_crot", nullptr, kAllSix, "none"},
        {"cblas_crotg", nullptr, kNoIlp64, "none"},
        {"cblas_cscal", nullptr, kAllSix, "none"},
        {"cblas_csctr", nullptr, kHostPair, "none"},
        {"cblas_csrot", nullptr, kAllSix, "none"},
        {"cblas_csscal", nullptr, kAllSix, "none"},
        {"cblas_cswap", nullptr, kAllSix, "none"},
        {"cblas_dasum", nullptr, kAllSix, "double"},
        {"cblas_daxpby", nullptr, kAllSix, "none"},
        {"cblas_daxpy", nullptr, kAllSix, "none"},
        {"cblas_daxpyi", nullptr, kHostPair, "none"},
        {"cblas_dcabs1", nullptr, kLp64, "double"},
        {"cblas_dcopy", nullptr, kAllSix, "none"},
        {"cblas_ddot", nullptr, kAllSix, "double"},
        {"cblas_ddoti", nullptr, kHostPair, "double"},
        {"cblas_dgthr", nullptr, kHostPair, "none"},
        {"cblas_dgthrz", nullptr, kHostPair, "none"},
        {"cblas_dnrm2", nullptr, kAllSix, "double"},
        {"cblas_drot", nullptr, kAllSix, "none"},
        {"cblas_drotg", nullptr, kNoIlp64, "none"},
        {"cblas_droti", nullptr, kHostPair, "none"},
        {"cblas_drotm", nullptr, kAllSix, "none"},
        {"cblas_drotmg", nullptr, kNoIlp64, "none"},
        {"cblas_dscal", nullptr, kAllSix, "none"},
        {"cblas_dsctr", nullptr, kHostPair, "none"},
        {"cblas_dsdot", nullptr, kAllSix, "double"},
        {"cblas_dswap", nullptr, kAllSix, "none"},
        {"cblas_dzasum", nullptr, kAllSix, "double"},
        {"cblas_dznrm2", nullptr, kAllSix, "double"},
    };
    return rows;
}

// ---------------------------------------------------------------- level 2
// Exactly the published level-2 routines of the two precisions, all six
// forms each, no result.
const std::vector<Routine>& level2() {
    static const std::vector<Routine> rows = {
        {"cblas_cgbmv", nullptr, kAllSix, "none"}, {"cblas_dgbmv", nullptr, kAllSix, "none"},
        {"cblas_cgemv", nullptr, kAllSix, "none"}, {"cblas_dgemv", nullptr, kAllSix, "none"},
        {"cblas_dger", nullptr, kAllSix, "none"},  {"cblas_cgerc", nullptr, kAllSix, "none"},
        {"cblas_cgeru", nullptr, kAllSix, "none"}, {"cblas_chbmv", nullptr, kAllSix, "none"},
        {"cblas_chemv", nullptr, kAllSix, "none"}, {"cblas_cher", nullptr, kAllSix, "none"},
        {"cblas_cher2", nullptr, kAllSix, "none"}, {"cblas_chpmv", nullptr, kAllSix, "none"},
        {"cblas_chpr", nullptr, kAllSix, "none"},  {"cblas_chpr2", nullptr, kAllSix, "none"},
        {"cblas_dsbmv", nullptr, kAllSix, "none"}, {"cblas_dspmv", nullptr, kAllSix, "none"},
        {"cblas_dspr", nullptr, kAllSix, "none"},  {"cblas_dspr2", nullptr, kAllSix, "none"},
        {"cblas_dsymv", nullptr, kAllSix, "none"}, {"cblas_dsyr", nullptr, kAllSix, "none"},
        {"cblas_dsyr2", nullptr, kAllSix, "none"}, {"cblas_ctbmv", nullptr, kAllSix, "none"},
        {"cblas_dtbmv", nullptr, kAllSix, "none"}, {"cblas_ctbsv", nullptr, kAllSix, "none"},
        {"cblas_dtbsv", nullptr, kAllSix, "none"}, {"cblas_ctpmv", nullptr, kAllSix, "none"},
        {"cblas_dtpmv", nullptr, kAllSix, "none"}, {"cblas_ctpsv", nullptr, kAllSix, "none"},
        {"cblas_dtpsv", nullptr, kAllSix, "none"}, {"cblas_ctrmv", nullptr, kAllSix, "none"},
        {"cblas_dtrmv", nullptr, kAllSix, "none"}, {"cblas_ctrsv", nullptr, kAllSix, "none"},
        {"cblas_dtrsv", nullptr, kAllSix, "none"},
    };
    return rows;
}

// ---------------------------------------------------------------- level 3
// The published level-3 routines plus gemmt in both precisions and gemm3m
// in single complex only.
const std::vector<Routine>& level3() {
    static const std::vector<Routine> rows = {
        {"cblas_cgemm", nullptr, kAllSix, "none"},  {"cblas_dgemm", nullptr, kAllSix, "none"},
        {"cblas_cgemm3m", nullptr, kAllSix, "none"}, {"cblas_cgemmt", nullptr, kAllSix, "none"},
        {"cblas_dgemmt", nullptr, kAllSix, "none"}, {"cblas_csymm", nullptr, kAllSix, "none"},
        {"cblas_dsymm", nullptr, kAllSix, "none"},  {"cblas_chemm", nullptr, kAllSix, "none"},
        {"cblas_csyrk", nullptr, kAllSix, "none"},  {"cblas_dsyrk", nullptr, kAllSix, "none"},
        {"cblas_cherk", nullptr, kAllSix, "none"},  {"cblas_csyr2k", nullptr, kAllSix, "none"},
        {"cblas_dsyr2k", nullptr, kAllSix, "none"}, {"cblas_cher2k", nullptr, kAllSix, "none"},
        {"cblas_ctrmm", nullptr, kAllSix, "none"},  {"cblas_dtrmm", nullptr, kAllSix, "none"},
        {"cblas_ctrsm", nullptr, kAllSix, "none"},  {"cblas_dtrsm", nullptr, kAllSix, "none"},
    };
    return rows;
}

// ---------------------------------------------------------------- batches
// Eight stems in group-batch and strided-batch shape; gemm3m has no d form.
const std::vector<Routine>& batches() {
    static const std::vector<Routine> rows = [] {
        std::vector<Routine> out;
        static std::vector<std::string> names;  // keeps the c_str() alive
        for (const char* suffix : {"_batch", "_batch_strided"})
            for (const char* stem : {"axpy", "copy", "dgmm", "gemm", "gemm3m", "gemv", "syrk", "trsm"})
                for (const char* precision : {"c", "d"}) {
                    if (std::string(stem) == "gemm3m" && std::string(precision) == "d") continue;
                    names.push_back(std::string("cblas_") + precision + stem + suffix);
                }
        for (const std::string& name : names) out.push_back({name.c_str(), nullptr, kAllSix, "none"});
        return out;
    }();
    return rows;
}

// ------------------------------------- matrix-copy batch, packed, compact
// The matrix-copy batches are offload only (their host entries belong to
// the matrix-copy family); the packed product and the compact-size queries
// are host pairs, the queries named wox_ throughout.
const std::vector<Routine>& extensions() {
    static const std::vector<Routine> rows = {
        {"cblas_cimatcopy_batch", nullptr, kOffload, "none"},
        {"cblas_dimatcopy_batch", nullptr, kOffload, "none"},
        {"cblas_cimatcopy_batch_strided", nullptr, kOffload, "none"},
        {"cblas_dimatcopy_batch_strided", nullptr, kOffload, "none"},
        {"cblas_comatcopy_batch", nullptr, kOffload, "none"},
        {"cblas_domatcopy_batch", nullptr, kOffload, "none"},
        {"cblas_comatcopy_batch_strided", nullptr, kOffload, "none"},
        {"cblas_domatcopy_batch_strided", nullptr, kOffload, "none"},
        {"cblas_comatadd_batch_strided", nullptr, kOffload, "none"},
        {"cblas_domatadd_batch_strided", nullptr, kOffload, "none"},
        {"cblas_dgemm_pack_get_size", nullptr, kHostPair, "integer"},
        {"cblas_dgemm_pack", nullptr, kHostPair, "none"},
        {"cblas_dgemm_compute", nullptr, kHostPair, "none"},
        // The offload names these would have under the cblas_ spelling must
        // not exist either.
        {"wox_cget_size_compact", "cblas_cget_size_compact", kHostPair, "integer"},
        {"wox_dget_size_compact", "cblas_dget_size_compact", kHostPair, "integer"},
    };
    return rows;
}

// A group of routines with the counts stated for it.
struct Group {
    const char* name;
    const std::vector<Routine>& (*routines)();
    int routine_count, single_complex, double_real;
    int lp64, ilp64, offload_routines;
    int functions, names;
};

const std::vector<Group>& groups() {
    static const std::vector<Group> list = {
        {"level1", level1, 39, 17, 22, 39, 35, 26, 178, 326},
        {"level2", level2, 33, 17, 16, 33, 33, 33, 198, 330},
        {"level3", level3, 18, 11, 7, 18, 18, 18, 108, 180},
        {"batch", batches, 30, 16, 14, 30, 30, 30, 180, 300},
        {"matcopy_packed_compact", extensions, 15, 6, 9, 5, 5, 10, 50, 70},
    };
    return list;
}

// Precision letter of a routine: the letter after cblas_ or wox_.
char precision(const Routine& routine) {
    std::string host = routine.host;
    return host[host.find('_') + 1];
}

// Functions (and their names) a routine must have.
std::vector<wox_test::CblasFunction> functions_of(const Routine& routine) {
    std::vector<wox_test::CblasFunction> out;
    for (const wox_test::CblasFunction& function : wox_test::cblas_functions(routine.host, offload_name(routine)))
        if (routine.forms & function.form) out.push_back(function);
    return out;
}

// True for a name of the single-complex / double-real CBLAS family.
bool family_name(const std::string& name) {
    for (const char* prefix : {"cblas_c", "cblas_d", "CBLAS_C", "CBLAS_D", "wox_cblas_c", "wox_cblas_d",
                               "WOX_CBLAS_C", "WOX_CBLAS_D", "wox_cget_size_compact", "wox_dget_size_compact",
                               "WOX_CGET_SIZE_COMPACT", "WOX_DGET_SIZE_COMPACT"})
        if (name.rfind(prefix, 0) == 0) return true;
    return false;
}

class CblasCdTableCases : public wox_test::CblasTableCases {
protected:
    // Rows of the fixture that carry a name of the family.
    static std::vector<const EntryRow*> family_rows() {
        std::vector<const EntryRow*> out;
        for (const auto& [function, row] : rows_) {
            bool hit = family_name(function);
            for (const std::string& alias : row.aliases) hit = hit || family_name(alias);
            if (hit) out.push_back(&row);
        }
        return out;
    }
};

// ---------------------------------------------------------------- tests

// Every routine has exactly its forms: each present form one function with
// its three (host) or one (offload) names, resolving its own first name with
// its resolver, exit-and-return failure and its result; every absent form
// exports none of its names.
TEST_F(CblasCdTableCases, EveryRoutineHasExactlyItsForms) {
    for (const Group& group : groups()) {
        SCOPED_TRACE(group.name);
        for (const Routine& routine : group.routines()) {
            SCOPED_TRACE(routine.host);
            expect_routine(routine.host, offload_name(routine), routine.forms, routine.result);
        }
    }
}

// The case tables add up to the counts stated for each group: routines per
// precision, host entries of each width, routines with offload entries,
// entry functions and exported names, the last two also as the fixture
// holds them.
TEST_F(CblasCdTableCases, GroupCountsMatchTheStatedTotals) {
    for (const Group& group : groups()) {
        SCOPED_TRACE(group.name);
        int single_complex = 0, double_real = 0, lp64 = 0, ilp64 = 0, offload = 0, functions = 0, names = 0;
        int fixture_functions = 0, fixture_names = 0;
        std::set<std::string> distinct;
        for (const Routine& routine : group.routines()) {
            distinct.insert(routine.host);
            single_complex += precision(routine) == 'c';
            double_real += precision(routine) == 'd';
            lp64 += (routine.forms & kLp64) != 0;
            ilp64 += (routine.forms & kIlp64) != 0;
            offload += (routine.forms & kOffload) != 0;
            for (const wox_test::CblasFunction& function : functions_of(routine)) {
                ++functions;
                names += 1 + static_cast<int>(function.aliases.size());
                if (const EntryRow* row = find(function.name)) {
                    ++fixture_functions;
                    fixture_names += 1 + static_cast<int>(row->aliases.size());
                }
            }
        }
        EXPECT_EQ(static_cast<int>(distinct.size()), group.routine_count);
        EXPECT_EQ(static_cast<int>(group.routines().size()), group.routine_count);
        EXPECT_EQ(single_complex, group.single_complex);
        EXPECT_EQ(double_real, group.double_real);
        EXPECT_EQ(lp64, group.lp64);
        EXPECT_EQ(ilp64, group.ilp64);
        EXPECT_EQ(offload, group.offload_routines);
        EXPECT_EQ(functions, group.functions);
        EXPECT_EQ(names, group.names);
        EXPECT_EQ(fixture_functions, group.functions);
        EXPECT_EQ(fixture_names, group.names);
    }
}

// The level-2 routines lie on 25 stems.
TEST_F(CblasCdTableCases, Level2RoutinesLieOnTwentyFiveStems) {
    std::set<std::string> stems;
    for (const Routine& routine : level2()) stems.insert(std::string(routine.host).substr(7));
    EXPECT_EQ(stems.size(), 25u);
}

// The batch routines split evenly: 15 group-batch and 15 strided-batch.
TEST_F(CblasCdTableCases, BatchRoutinesSplitIntoGroupAndStrided) {
    int group_batch = 0, strided = 0;
    for (const Routine& routine : batches()) {
        group_batch += wox_test::ends_with(routine.host, "_batch");
        strided += wox_test::ends_with(routine.host, "_batch_strided");
    }
    EXPECT_EQ(group_batch, 15);
    EXPECT_EQ(strided, 15);
}

// The whole family in the fixture: exactly the functions of the case
// tables (no stray routine or form), 714 functions under 1,206 names for
// 135 routines, each its own slot and back-end name, nothing appended, and
// the stated split of widths and results.
TEST_F(CblasCdTableCases, FamilyHoldsExactlyTheExpectedFunctions) {
    std::set<std::string> expected;
    int routines = 0, offload_routines = 0;
    for (const Group& group : groups())
        for (const Routine& routine : group.routines()) {
            ++routines;
            offload_routines += (routine.forms & kOffload) != 0;
            for (const wox_test::CblasFunction& function : functions_of(routine)) expected.insert(function.name);
        }
    EXPECT_EQ(routines, 135);
    EXPECT_EQ(offload_routines, 117);
    EXPECT_EQ(expected.size(), 714u);

    std::set<std::string> found, backends;
    int names = 0, lp64 = 0, ilp64 = 0, offload = 0;
    std::map<std::string, int> host_results, offload_results;
    for (const EntryRow* row : family_rows()) {
        SCOPED_TRACE(row->function);
        found.insert(row->function);
        EXPECT_TRUE(expected.count(row->function)) << "stray entry function " << row->function;
        EXPECT_TRUE(backends.insert(row->backend).second) << "back-end name shared: " << row->backend;
        EXPECT_EQ(row->kind, "host");
        EXPECT_EQ(row->words, -1);
        EXPECT_TRUE(row->appended.empty());
        EXPECT_EQ(row->fail, "exit");
        names += 1 + static_cast<int>(row->aliases.size());
        if (row->resolver == "host") {
            (wox_test::ends_with(row->function, "_64") ? ilp64 : lp64) += 1;
            ++host_results[row->result];
        } else {
            EXPECT_EQ(row->resolver, "sycl:1");
            ++offload;
            ++offload_results[row->result];
        }
    }
    for (const std::string& name : expected) EXPECT_TRUE(found.count(name)) << "missing " << name;
    EXPECT_EQ(found.size(), 714u);
    EXPECT_EQ(names, 1206);
    EXPECT_EQ(lp64, 125);
    EXPECT_EQ(ilp64, 121);
    EXPECT_EQ(offload, 468);
    EXPECT_EQ(host_results, (std::map<std::string, int>{{"none", 225}, {"double", 15}, {"integer", 6}}));
    EXPECT_EQ(offload_results, (std::map<std::string, int>{{"none", 444}, {"double", 24}}));
}

// The rows singled out by name: the one function behind three host names,
// each width and each case of an offload name resolving its own string, the
// complex dot products (_sub on the host side only), the routines without
// integers, the results, and the wox_ compact-size queries.
TEST_F(CblasCdTableCases, HandPickedRowsCarryTheirNamesBackEndAndResult) {
    expect_host_rows({
        {"cblas_ddot", {"cblas_ddot_", "CBLAS_DDOT"}, "cblas_ddot", "host", "double"},
        {"cblas_ddot_64", {"cblas_ddot_64_", "CBLAS_DDOT_64"}, "cblas_ddot_64", "host", "double"},
        {"wox_cblas_ddot_omp_offload_lp64", {}, "wox_cblas_ddot_omp_offload_lp64", "sycl:1", "double"},
        {"WOX_CBLAS_DDOT_OMP_OFFLOAD_ILP64", {}, "WOX_CBLAS_DDOT_OMP_OFFLOAD_ILP64", "sycl:1", "double"},
        {"cblas_dcabs1", {"cblas_dcabs1_", "CBLAS_DCABS1"}, "cblas_dcabs1", "host", "double"},
        {"cblas_ddoti_64", {"cblas_ddoti_64_", "CBLAS_DDOTI_64"}, "cblas_ddoti_64", "host", "double"},
        {"cblas_dgthrz_64", {"cblas_dgthrz_64_", "CBLAS_DGTHRZ_64"}, "cblas_dgthrz_64", "host", "none"},
        {"cblas_cdotc_sub", {"cblas_cdotc_sub_", "CBLAS_CDOTC_SUB"}, "cblas_cdotc_sub", "host", "none"},
        {"cblas_cdotc_sub_64", {"cblas_cdotc_sub_64_", "CBLAS_CDOTC_SUB_64"}, "cblas_cdotc_sub_64", "host", "none"},
        {"cblas_cdotu_sub", {"cblas_cdotu_sub_", "CBLAS_CDOTU_SUB"}, "cblas_cdotu_sub", "host", "none"},
        {"cblas_cdotci_sub", {"cblas_cdotci_sub_", "CBLAS_CDOTCI_SUB"}, "cblas_cdotci_sub", "host", "none"},
        {"cblas_cdotui_sub_64", {"cblas_cdotui_sub_64_", "CBLAS_CDOTUI_SUB_64"}, "cblas_cdotui_sub_64", "host",
         "none"},
        {"wox_cblas_cdotc_omp_offload_lp64", {}, "wox_cblas_cdotc_omp_offload_lp64", "sycl:1", "none"},
        {"WOX_CBLAS_CDOTU_OMP_OFFLOAD_LP64", {}, "WOX_CBLAS_CDOTU_OMP_OFFLOAD_LP64", "sycl:1", "none"},
        {"WOX_CBLAS_CDOTU_OMP_OFFLOAD_ILP64", {}, "WOX_CBLAS_CDOTU_OMP_OFFLOAD_ILP64", "sycl:1", "none"},
        {"cblas_drotg", {"cblas_drotg_", "CBLAS_DROTG"}, "cblas_drotg", "host", "none"},
        {"wox_cblas_drotg_omp_offload_ilp64", {}, "wox_cblas_drotg_omp_offload_ilp64", "sycl:1", "none"},
        {"wox_cblas_drotmg_omp_offload_ilp64", {}, "wox_cblas_drotmg_omp_offload_ilp64", "sycl:1", "none"},
        {"WOX_CBLAS_CROTG_OMP_OFFLOAD_LP64", {}, "WOX_CBLAS_CROTG_OMP_OFFLOAD_LP64", "sycl:1", "none"},
        {"cblas_dgemv", {"cblas_dgemv_", "CBLAS_DGEMV"}, "cblas_dgemv", "host", "none"},
        {"cblas_dgemv_64", {"cblas_dgemv_64_", "CBLAS_DGEMV_64"}, "cblas_dgemv_64", "host", "none"},
        {"wox_cblas_dgemv_omp_offload_ilp64", {}, "wox_cblas_dgemv_omp_offload_ilp64", "sycl:1", "none"},
        {"WOX_CBLAS_DGEMV_OMP_OFFLOAD_LP64", {}, "WOX_CBLAS_DGEMV_OMP_OFFLOAD_LP64", "sycl:1", "none"},
        {"cblas_dgemm", {"cblas_dgemm_", "CBLAS_DGEMM"}, "cblas_dgemm", "host", "none"},
        {"cblas_dgemm_64", {"cblas_dgemm_64_", "CBLAS_DGEMM_64"}, "cblas_dgemm_64", "host", "none"},
        {"wox_cblas_dgemm_omp_offload_ilp64", {}, "wox_cblas_dgemm_omp_offload_ilp64", "sycl:1", "none"},
        {"WOX_CBLAS_DGEMM_OMP_OFFLOAD_ILP64", {}, "WOX_CBLAS_DGEMM_OMP_OFFLOAD_ILP64", "sycl:1", "none"},
        {"wox_cblas_dgemm_omp_offload_lp64", {}, "wox_cblas_dgemm_omp_offload_lp64", "sycl:1", "none"},
        {"WOX_CBLAS_DGEMM_OMP_OFFLOAD_LP64", {}, "WOX_CBLAS_DGEMM_OMP_OFFLOAD_LP64", "sycl:1", "none"},
        {"cblas_cgemm3m", {"cblas_cgemm3m_", "CBLAS_CGEMM3M"}, "cblas_cgemm3m", "host", "none"},
        {"cblas_cgemm3m_64", {"cblas_cgemm3m_64_", "CBLAS_CGEMM3M_64"}, "cblas_cgemm3m_64", "host", "none"},
        {"WOX_CBLAS_DGEMMT_OMP_OFFLOAD_LP64", {}, "WOX_CBLAS_DGEMMT_OMP_OFFLOAD_LP64", "sycl:1", "none"},
        {"wox_cblas_dgemmt_omp_offload_lp64", {}, "wox_cblas_dgemmt_omp_offload_lp64", "sycl:1", "none"},
        {"cblas_dgemm_batch_strided", {"cblas_dgemm_batch_strided_", "CBLAS_DGEMM_BATCH_STRIDED"},
         "cblas_dgemm_batch_strided", "host", "none"},
        {"cblas_dgemm_batch_strided_64", {"cblas_dgemm_batch_strided_64_", "CBLAS_DGEMM_BATCH_STRIDED_64"},
         "cblas_dgemm_batch_strided_64", "host", "none"},
        {"wox_cblas_dgemm_batch_strided_omp_offload_ilp64", {}, "wox_cblas_dgemm_batch_strided_omp_offload_ilp64",
         "sycl:1", "none"},
        {"WOX_CBLAS_DGEMM_BATCH_STRIDED_OMP_OFFLOAD_LP64", {}, "WOX_CBLAS_DGEMM_BATCH_STRIDED_OMP_OFFLOAD_LP64",
         "sycl:1", "none"},
        {"cblas_caxpy_batch_64", {"cblas_caxpy_batch_64_", "CBLAS_CAXPY_BATCH_64"}, "cblas_caxpy_batch_64", "host",
         "none"},
        {"wox_cblas_caxpy_batch_omp_offload_lp64", {}, "wox_cblas_caxpy_batch_omp_offload_lp64", "sycl:1", "none"},
        {"WOX_CBLAS_DGEMM_BATCH_OMP_OFFLOAD_LP64", {}, "WOX_CBLAS_DGEMM_BATCH_OMP_OFFLOAD_LP64", "sycl:1", "none"},
        {"cblas_cgemm3m_batch", {"cblas_cgemm3m_batch_", "CBLAS_CGEMM3M_BATCH"}, "cblas_cgemm3m_batch", "host",
         "none"},
        {"wox_cblas_cimatcopy_batch_omp_offload_ilp64", {}, "wox_cblas_cimatcopy_batch_omp_offload_ilp64", "sycl:1",
         "none"},
        {"WOX_CBLAS_CIMATCOPY_BATCH_OMP_OFFLOAD_LP64", {}, "WOX_CBLAS_CIMATCOPY_BATCH_OMP_OFFLOAD_LP64", "sycl:1",
         "none"},
        {"wox_cblas_cimatcopy_batch_strided_omp_offload_lp64", {}, "wox_cblas_cimatcopy_batch_strided_omp_offload_lp64",
         "sycl:1", "none"},
        {"WOX_CBLAS_DOMATADD_BATCH_STRIDED_OMP_OFFLOAD_LP64", {}, "WOX_CBLAS_DOMATADD_BATCH_STRIDED_OMP_OFFLOAD_LP64",
         "sycl:1", "none"},
        {"cblas_dgemm_pack_get_size", {"cblas_dgemm_pack_get_size_", "CBLAS_DGEMM_PACK_GET_SIZE"},
         "cblas_dgemm_pack_get_size", "host", "integer"},
        {"cblas_dgemm_pack_get_size_64", {"cblas_dgemm_pack_get_size_64_", "CBLAS_DGEMM_PACK_GET_SIZE_64"},
         "cblas_dgemm_pack_get_size_64", "host", "integer"},
        {"cblas_dgemm_compute_64", {"cblas_dgemm_compute_64_", "CBLAS_DGEMM_COMPUTE_64"}, "cblas_dgemm_compute_64",
         "host", "none"},
        {"wox_cget_size_compact", {"wox_cget_size_compact_", "WOX_CGET_SIZE_COMPACT"}, "wox_cget_size_compact",
         "host", "integer"},
        {"wox_cget_size_compact_64", {"wox_cget_size_compact_64_", "WOX_CGET_SIZE_COMPACT_64"},
         "wox_cget_size_compact_64", "host", "integer"},
        {"wox_dget_size_compact", {"wox_dget_size_compact_", "WOX_DGET_SIZE_COMPACT"}, "wox_dget_size_compact",
         "host", "integer"},
        {"wox_dget_size_compact_64", {"wox_dget_size_compact_64_", "WOX_DGET_SIZE_COMPACT_64"},
         "wox_dget_size_compact_64", "host", "integer"},
    });
}

// Entries that must keep their own function and slot: the two widths, the
// two cases and two widths of an offload name, and routines whose names
// differ only by a suffix or a letter.
TEST_F(CblasCdTableCases, LookAlikeEntriesAreSeparate) {
    expect_separate_entries({
        {"cblas_ddot", "cblas_ddot_64"},
        {"cblas_ddot", "cblas_dsdot"},
        {"cblas_ddot", "cblas_ddoti"},
        {"cblas_dgthr", "cblas_dgthrz"},
        {"cblas_cdotc_sub", "cblas_cdotu_sub"},
        {"cblas_cdotc_sub", "cblas_cdotci_sub"},
        {"cblas_crot", "cblas_csrot"},
        {"cblas_cscal", "cblas_csscal"},
        {"cblas_drot", "cblas_droti"},
        {"cblas_drotg", "cblas_drotmg"},
        {"cblas_dasum", "cblas_dzasum"},
        {"cblas_dnrm2", "cblas_dznrm2"},
        {"wox_cblas_drotg_omp_offload_ilp64", "wox_cblas_drotg_omp_offload_lp64"},
        {"wox_cblas_dgemm_omp_offload_lp64", "WOX_CBLAS_DGEMM_OMP_OFFLOAD_LP64"},
        {"wox_cblas_dgemm_omp_offload_lp64", "wox_cblas_dgemm_omp_offload_ilp64"},
        {"cblas_cgerc", "cblas_cgeru"},
        {"cblas_cher", "cblas_cher2"},
        {"cblas_dspr", "cblas_dspr2"},
        {"cblas_dgemm", "cblas_dgemmt"},
        {"cblas_cgemm", "cblas_cgemm3m"},
        {"cblas_cherk", "cblas_cher2k"},
        {"cblas_dsyrk", "cblas_dsyr2k"},
        {"wox_cblas_dgemmt_omp_offload_lp64", "WOX_CBLAS_DGEMMT_OMP_OFFLOAD_LP64"},
        {"cblas_dgemm_batch", "cblas_dgemm_batch_strided"},
        {"cblas_dgemm_batch", "cblas_dgemm_batch_64"},
        {"cblas_cgemm_batch", "cblas_cgemm3m_batch"},
        {"wox_cblas_cimatcopy_batch_strided_omp_offload_lp64", "wox_cblas_cimatcopy_batch_strided_omp_offload_ilp64"},
        {"wox_cblas_domatcopy_batch_strided_omp_offload_lp64", "wox_cblas_domatadd_batch_strided_omp_offload_lp64"},
        {"cblas_dgemm_pack_get_size", "cblas_dgemm_pack_get_size_64"},
        {"cblas_dgemm_pack", "cblas_dgemm_pack_get_size"},
        {"wox_dget_size_compact", "wox_dget_size_compact_64"},
        {"wox_cget_size_compact", "wox_dget_size_compact"},
    });
}

// Names the tables must not produce: host dot products without _sub and
// offload ones with it, ILP64 and offload forms of the routines that lack
// them, level-2 and level-3 routines the published interface does not have
// in these precisions, d forms of gemm3m, plain dgmm, host forms of the
// offload-only batches, offload and c forms of the packed product, cblas_
// spellings of the compact-size queries and name forms outside the rule.
TEST_F(CblasCdTableCases, AbsentNamesAreNotExported) {
    for (const char* name : {
             // complex dot products
             "cblas_cdotc", "cblas_cdotc_", "CBLAS_CDOTC", "cblas_cdotc_64", "cblas_cdotu", "CBLAS_CDOTU_64",
             "cblas_cdotci", "cblas_cdotui_64", "wox_cblas_cdotc_sub_omp_offload_lp64",
             "WOX_CBLAS_CDOTU_SUB_OMP_OFFLOAD_ILP64", "wox_cblas_cdotci_sub_omp_offload_lp64",
             "WOX_CBLAS_CDOTUI_OMP_OFFLOAD_ILP64",
             // routines without integers
             "cblas_drotg_64", "cblas_crotg_64_", "CBLAS_DROTMG_64", "cblas_dcabs1_64", "CBLAS_DCABS1_64",
             "wox_cblas_dcabs1_omp_offload_lp64", "WOX_CBLAS_DCABS1_OMP_OFFLOAD_ILP64",
             // sparse level 1 has no offload form
             "wox_cblas_dgthr_omp_offload_ilp64", "WOX_CBLAS_CAXPYI_OMP_OFFLOAD_LP64",
             "wox_cblas_ddoti_omp_offload_lp64", "wox_cblas_droti_omp_offload_ilp64",
             "WOX_CBLAS_CSCTR_OMP_OFFLOAD_ILP64",
             // not in the published level 1 to 3 of these precisions
             "cblas_crotm", "cblas_crotmg", "cblas_casum", "cblas_cnrm2", "cblas_cger", "cblas_dgerc", "cblas_dgeru",
             "cblas_csymv", "cblas_csyr", "cblas_csbmv", "cblas_cspmv", "cblas_dhemv", "cblas_dher", "cblas_dhpr",
             "cblas_dhemm", "cblas_dherk", "cblas_dher2k_64",
             // gemm3m and dgmm
             "cblas_dgemm3m", "cblas_dgemm3m_64", "CBLAS_DGEMM3M", "wox_cblas_dgemm3m_omp_offload_lp64",
             "cblas_dgemm3m_batch", "cblas_dgemm3m_batch_strided_64", "WOX_CBLAS_DGEMM3M_BATCH_OMP_OFFLOAD_ILP64",
             "cblas_cdgmm", "cblas_ddgmm", "cblas_ddgmm_64", "wox_cblas_ddgmm_omp_offload_lp64",
             // offload-only matrix-copy batches
             "cblas_cimatcopy_batch", "cblas_cimatcopy_batch_64", "CBLAS_DOMATADD_BATCH_STRIDED",
             "cblas_domatcopy_batch_strided_", "cblas_comatadd_batch", "wox_cblas_comatadd_batch_omp_offload_lp64",
             // packed product and compact sizes
             "wox_cblas_dgemm_pack_omp_offload_lp64", "WOX_CBLAS_DGEMM_COMPUTE_OMP_OFFLOAD_ILP64",
             "wox_cblas_dgemm_pack_get_size_omp_offload_lp64", "cblas_cgemm_pack", "cblas_cgemm_compute_64",
             "cblas_cgemm_pack_get_size", "cblas_cget_size_compact", "cblas_dget_size_compact_64",
             "CBLAS_DGET_SIZE_COMPACT", "wox_cget_size_compact_omp_offload_lp64",
             // name forms outside the rule
             "CBLAS_DGEMM_", "CBLAS_DGEMM_64_", "cblas_dgemm_omp_offload_lp64", "wox_cblas_dgemm_64_omp_offload_lp64",
             "wox_cblas_dgemm_omp_offload_lp64_", "WOX_CBLAS_DGEMM_OMP_OFFLOAD", "wox_cblas_dgemm_omp_offload"}) {
        EXPECT_FALSE(exported(name)) << name;
    }
}

}  // namespace
