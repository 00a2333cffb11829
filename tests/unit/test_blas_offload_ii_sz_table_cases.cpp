// Rows of the single-real and double-complex Fortran-interface BLAS offload
// tables, checked by name in the generated fixture (entries.tsv, named by
// WOX_ENTRIES_TSV). The ABI tests prove that every stub passes its words on
// as its row says; these cases prove that the rows say the right thing:
// which routines exist, their eight names, each its own function resolving
// its own name in the device BLAS library, the failure rule and the result.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "entries_fixture.h"
#include "offload_table_cases.h"

namespace {

using Row = wox_test::EntryRow;
using wox_test::blas_offload_names;

// The fixture adds nothing of its own; find, exported, expect_offload_function and
// expect_separate_entries all come from wox_test::EntryTableCases, which reads the fixture named
// by WOX_ENTRIES_TSV.
class BlasOffloadSzTableCases : public wox_test::EntryTableCases {};

// ---------------------------------------------------------------- cases
struct Routine {
    // Passed unchanged to blas_offload_names, so it must be the routine part alone, without the
    // wox_blas_ prefix, the _omp_offload infix or a width.
    const char* name;    // lower case, as in the exported names
    // Compared verbatim with EntryRow::result, so only the exact strings "none" and "float" match;
    // ResultKindsFollowTheRoutine expects "float" on exactly 48 rows.
    const char* result;  // none, or float for a REAL result
};

struct Group {
    // Used as the key into routines_per_group in GroupsAndTotalsHaveTheirCounts, where .at()
    // throws for a label not in that map, so a renamed group must be renamed there too.
    const char* what;
    // A routine listed twice, in one group or across two, is caught by the insert check in
    // GroupsAndTotalsHaveTheirCounts.
    std::vector<Routine> routines;
};

// The routines by group, as their tables list them.
const std::vector<Group>& groups() {
    // A function-local static, built once on first use and then shared read-only by every test in
    // this file.
    static const std::vector<Group> list = {
        {"single-real vector routines",
         {{"sasum", "float"},   {"saxpby", "none"}, {"saxpy_batch", "none"}, {"saxpy_batch_strided", "none"},
          {"saxpy", "none"},    {"scasum", "float"}, {"scnrm2", "float"},    {"scopy_batch", "none"},
          {"scopy_batch_strided", "none"}, {"scopy", "none"}, {"sdot", "float"}, {"sdsdot", "float"},
          {"snrm2", "float"},   {"srot", "none"},   {"srotg", "none"},       {"srotm", "none"},
          {"srotmg", "none"},   {"sscal", "none"},  {"sswap", "none"}}},
        {"single-real matrix-vector routines",
         {{"sgbmv", "none"}, {"sgemv_batch", "none"}, {"sgemv_batch_strided", "none"}, {"sgemv", "none"},
          {"sger", "none"},  {"ssbmv", "none"},       {"sspmv", "none"},               {"sspr2", "none"},
          {"sspr", "none"},  {"ssymv", "none"},       {"ssyr2", "none"},               {"ssyr", "none"},
          {"stbmv", "none"}, {"stbsv", "none"},       {"stpmv", "none"},               {"stpsv", "none"},
          {"strmv", "none"}, {"strsv", "none"}}},
        {"single-real matrix-matrix routines and batches",
         {{"sdgmm_batch", "none"}, {"sdgmm_batch_strided", "none"}, {"sgemm_batch", "none"},
          {"sgemm_batch_strided", "none"}, {"sgemm", "none"}, {"sgemmt", "none"}, {"ssymm", "none"},
          {"ssyr2k", "none"}, {"ssyrk_batch", "none"}, {"ssyrk_batch_strided", "none"}, {"ssyrk", "none"},
          {"strmm", "none"}, {"strsm_batch", "none"}, {"strsm_batch_strided", "none"}, {"strsm", "none"}}},
        {"double-complex vector routines",
         {{"zaxpby", "none"}, {"zaxpy_batch", "none"}, {"zaxpy_batch_strided", "none"}, {"zaxpy", "none"},
          {"zcopy_batch", "none"}, {"zcopy_batch_strided", "none"}, {"zcopy", "none"}, {"zdotc", "none"},
          {"zdotu", "none"}, {"zdrot", "none"}, {"zdscal", "none"}, {"zrot", "none"}, {"zrotg", "none"},
          {"zscal", "none"}, {"zswap", "none"}}},
        {"double-complex matrix-vector routines",
         {{"zgbmv", "none"}, {"zgemv_batch", "none"}, {"zgemv_batch_strided", "none"}, {"zgemv", "none"},
          {"zgerc", "none"}, {"zgeru", "none"}, {"zhbmv", "none"}, {"zhemv", "none"}, {"zher2", "none"},
          {"zher", "none"},  {"zhpmv", "none"}, {"zhpr2", "none"}, {"zhpr", "none"}, {"ztbmv", "none"},
          {"ztbsv", "none"}, {"ztpmv", "none"}, {"ztpsv", "none"}, {"ztrmv", "none"}, {"ztrsv", "none"}}},
        {"double-complex matrix-matrix routines and batches",
         {{"zdgmm_batch", "none"}, {"zdgmm_batch_strided", "none"}, {"zgemm3m_batch", "none"},
          {"zgemm3m_batch_strided", "none"}, {"zgemm3m", "none"}, {"zgemm_batch", "none"},
          {"zgemm_batch_strided", "none"}, {"zgemm", "none"}, {"zgemmt", "none"}, {"zhemm", "none"},
          {"zher2k", "none"}, {"zherk", "none"}, {"zsymm", "none"}, {"zsyr2k", "none"}, {"zsyrk_batch", "none"},
          {"zsyrk_batch_strided", "none"}, {"zsyrk", "none"}, {"ztrmm", "none"}, {"ztrsm_batch", "none"},
          {"ztrsm_batch_strided", "none"}, {"ztrsm", "none"}}},
    };
    return list;
}

// ---------------------------------------------------------------- tests
TEST_F(BlasOffloadSzTableCases, EveryRoutineHasItsEightEntriesEachItsOwnFunction) {
    // Every routine is checked group by group; nothing here compares routines across groups.
    for (const Group& group : groups()) {
        for (const Routine& routine : group.routines) {
            // The generated names alone do not say which table row they came from, so the trace
            // puts the routine name on any failure raised inside expect_offload_function.
            SCOPED_TRACE(routine.name);
            // Resolved in the device BLAS library.
            for (const std::string& name : blas_offload_names(routine.name))
                expect_offload_function(name, "sycl:1", routine.result);
        }
    }
}

// Routines and entries per group and in all, with no name twice.
TEST_F(BlasOffloadSzTableCases, GroupsAndTotalsHaveTheirCounts) {
    // The six counts add up to 19 + 18 + 15 + 15 + 19 + 21 = 107, the routine total checked below.
    const std::map<std::string, size_t> routines_per_group = {
        {"single-real vector routines", 19},
        {"single-real matrix-vector routines", 18},
        {"single-real matrix-matrix routines and batches", 15},
        {"double-complex vector routines", 15},
        {"double-complex matrix-vector routines", 19},
        {"double-complex matrix-matrix routines and batches", 21},
    };
    // The set finds duplicate routines; the names set and the entries count are kept apart so that
    // a missing row and a repeated name show up as different failures.
    std::set<std::string> routines;
    std::set<std::string> names;
    size_t entries = 0;
    for (const Group& group : groups()) {
        // Checked per group, so a routine moved to another group fails here even when the overall
        // total still comes to 107.
        EXPECT_EQ(group.routines.size(), routines_per_group.at(group.what)) << group.what;
        for (const Routine& routine : group.routines) {
            // insert().second is false for a name already present, so a routine listed twice fails
            // with its name instead of just leaving routines.size() short of 107.
            EXPECT_TRUE(routines.insert(routine.name).second) << routine.name << " listed twice";
            for (const std::string& name : blas_offload_names(routine.name)) {
                // entries counts only names that the fixture holds as a function of their own,
                // while names collects every generated name whether or not it exists; 856 in both
                // means all generated names are distinct and present.
                if (find(name)) ++entries;
                names.insert(name);
            }
        }
    }
    // 107 routines, matching the per-group counts above.
    EXPECT_EQ(routines.size(), 107u);
    // 107 routines times eight names each gives 856; a set, so a name generated for two routines
    // would leave it below 856.
    EXPECT_EQ(names.size(), 856u);
    // The same 856 means none of the generated names is missing from the fixture or present only
    // as an alias.
    EXPECT_EQ(entries, 856u);
}

// The six REAL results stay REAL (nothing widens them to DOUBLE
// PRECISION); the complex dot products return through their result
// address and have no result of their own.
TEST_F(BlasOffloadSzTableCases, ResultKindsFollowTheRoutine) {
    // Counts every generated name of every routine whose row says "float", so a routine wrongly
    // marked float in the fixture raises the total.
    size_t real_entries = 0;
    for (const Group& group : groups())
        for (const Routine& routine : group.routines)
            for (const std::string& name : blas_offload_names(routine.name))
                if (const Row* row = find(name); row && row->result == "float") ++real_entries;
    // Six REAL-result routines (sasum, scasum, scnrm2, sdot, sdsdot, snrm2) times eight names
    // gives 48.
    EXPECT_EQ(real_entries, 48u);
    // The total alone would miss a swap, such as one float routine losing its result while another
    // gains one, so each of the six is checked by name.
    for (const char* routine : {"sasum", "scasum", "scnrm2", "sdot", "sdsdot", "snrm2"})
        for (const std::string& name : blas_offload_names(routine)) {
            const Row* row = find(name);
            // ASSERT_NE ends the whole test on failure, so the remaining names and the zdotc and
            // zdotu checks are skipped after the first missing row.
            ASSERT_NE(row, nullptr) << name;
            EXPECT_EQ(row->result, "float") << name;
        }
    // The complex dot products are the easy routines to mark with a result by mistake, so each of
    // their sixteen names is checked for "none" explicitly.
    for (const char* routine : {"zdotc", "zdotu"})
        for (const std::string& name : blas_offload_names(routine)) {
            const Row* row = find(name);
            ASSERT_NE(row, nullptr) << name;
            EXPECT_EQ(row->result, "none") << name;
        }
}

// Entries that look alike, share an argument list or differ only in case,
// width or a suffix keep their own functions and resolve their own names:
// none falls back to a related routine.
TEST_F(BlasOffloadSzTableCases, LookAlikeEntriesAreSeparate) {
    // Each pair is two names that must stay distinct functions: case, trailing underscore, width,
    // batch and strided forms, and routines one letter or suffix apart, such as sdot and sdsdot or
    // zgemm and zgemm3m.
    expect_separate_entries({
        {"wox_blas_sgemm_omp_offload_lp64", "WOX_BLAS_SGEMM_OMP_OFFLOAD_LP64"},
        {"wox_blas_sgemm_omp_offload_lp64", "wox_blas_sgemm_omp_offload_lp64_"},
        {"WOX_BLAS_SGEMM_OMP_OFFLOAD_LP64", "WOX_BLAS_SGEMM_OMP_OFFLOAD_LP64_"},
        {"wox_blas_sgemm_omp_offload_lp64", "wox_blas_sgemm_omp_offload_ilp64"},
        {"wox_blas_sgemm_omp_offload_lp64", "wox_blas_sgemm_batch_omp_offload_lp64"},
        {"wox_blas_sgemm_batch_omp_offload_lp64", "wox_blas_sgemm_batch_strided_omp_offload_lp64"},
        {"wox_blas_sgemm_omp_offload_lp64", "wox_blas_sgemmt_omp_offload_lp64"},
        {"wox_blas_saxpy_omp_offload_lp64", "wox_blas_saxpy_batch_omp_offload_lp64"},
        {"wox_blas_saxpy_batch_omp_offload_lp64", "wox_blas_saxpy_batch_strided_omp_offload_lp64"},
        {"wox_blas_saxpy_omp_offload_lp64", "wox_blas_saxpby_omp_offload_lp64"},
        {"wox_blas_scopy_omp_offload_lp64", "wox_blas_sswap_omp_offload_lp64"},
        {"wox_blas_sdot_omp_offload_lp64", "wox_blas_sdsdot_omp_offload_lp64"},
        {"wox_blas_snrm2_omp_offload_lp64", "wox_blas_scnrm2_omp_offload_lp64"},
        {"wox_blas_sasum_omp_offload_lp64", "wox_blas_scasum_omp_offload_lp64"},
        {"wox_blas_srotm_omp_offload_ilp64", "wox_blas_srotmg_omp_offload_ilp64"},
        {"wox_blas_srotg_omp_offload_ilp64", "wox_blas_srot_omp_offload_ilp64"},
        {"WOX_BLAS_STBMV_OMP_OFFLOAD_ILP64", "WOX_BLAS_STBSV_OMP_OFFLOAD_ILP64"},
        {"WOX_BLAS_STPMV_OMP_OFFLOAD_ILP64", "WOX_BLAS_STPSV_OMP_OFFLOAD_ILP64"},
        {"wox_blas_strmm_omp_offload_lp64", "wox_blas_strsm_omp_offload_lp64"},
        {"wox_blas_sspr_omp_offload_ilp64", "wox_blas_sspr2_omp_offload_ilp64"},
        {"wox_blas_sdgmm_batch_omp_offload_lp64", "wox_blas_sdgmm_batch_strided_omp_offload_lp64"},
        {"wox_blas_zdotc_omp_offload_lp64", "wox_blas_zdotu_omp_offload_lp64"},
        {"WOX_BLAS_ZDOTU_OMP_OFFLOAD_ILP64", "WOX_BLAS_ZDOTC_OMP_OFFLOAD_ILP64"},
        {"wox_blas_zrotg_omp_offload_lp64", "wox_blas_zrotg_omp_offload_ilp64"},
        {"wox_blas_zrot_omp_offload_lp64", "wox_blas_zdrot_omp_offload_lp64"},
        {"wox_blas_zscal_omp_offload_lp64", "wox_blas_zdscal_omp_offload_lp64"},
        {"wox_blas_zgerc_omp_offload_lp64", "wox_blas_zgeru_omp_offload_lp64"},
        {"wox_blas_zher_omp_offload_lp64", "wox_blas_zher2_omp_offload_lp64"},
        {"wox_blas_zhpr_omp_offload_lp64", "wox_blas_zhpr2_omp_offload_lp64"},
        {"wox_blas_ztrmv_omp_offload_ilp64", "wox_blas_ztrsv_omp_offload_ilp64"},
        {"wox_blas_zgemm_omp_offload_lp64", "wox_blas_zgemm3m_omp_offload_lp64"},
        {"wox_blas_zgemm_batch_omp_offload_lp64", "wox_blas_zgemm3m_batch_omp_offload_lp64"},
        {"wox_blas_zgemm_batch_strided_omp_offload_ilp64", "wox_blas_zgemm3m_batch_strided_omp_offload_ilp64"},
        {"wox_blas_zhemm_omp_offload_lp64", "wox_blas_zsymm_omp_offload_lp64"},
        {"wox_blas_zherk_omp_offload_lp64", "wox_blas_zsyrk_omp_offload_lp64"},
        {"wox_blas_zher2k_omp_offload_lp64", "wox_blas_zsyr2k_omp_offload_lp64"},
        {"wox_blas_zsyrk_omp_offload_lp64", "wox_blas_zsyrk_batch_omp_offload_lp64"},
        {"wox_blas_ztrsm_batch_omp_offload_ilp64", "wox_blas_ztrsm_batch_strided_omp_offload_ilp64"},
        {"wox_blas_zgemv_omp_offload_lp64", "wox_blas_zgemv_batch_omp_offload_lp64"},
        {"WOX_BLAS_ZGEMM3M_BATCH_STRIDED_OMP_OFFLOAD_LP64_", "WOX_BLAS_ZGEMM3M_BATCH_STRIDED_OMP_OFFLOAD_LP64"},
    });
}

// Names these families never export: the single-problem diagonal-matrix
// product, routines outside the families, host-style width suffixes,
// CBLAS-style dot-product names, names without a width or with a doubled
// underscore, and mixed-case names.
TEST_F(BlasOffloadSzTableCases, NamesOutsideTheFamiliesAreNotExported) {
    // Each stem goes through blas_offload_names, so all eight spellings of every stem are checked;
    // sgemv_batch_strided_64 tests that a width-like suffix inside the routine part produces no
    // export.
    for (const char* routine : {"sdgmm", "zdgmm", "sgemm3m", "sgemm3m_batch", "zdotc_sub", "zdotu_sub",
                                "sgemv_batch_strided_64", "zhemm_batch", "srotg_batch", "ssyr2k_batch",
                                "zher2k_batch", "zherk_batch", "sgemmt_batch", "zgemmt_batch_strided"}) {
        // exported covers aliases as well as functions, so a stray name fails here whichever of
        // the two it is.
        for (const std::string& name : blas_offload_names(routine)) EXPECT_FALSE(exported(name)) << name;
    }
    // These are literal names outside what blas_offload_names generates: no width, a doubled
    // underscore, a width followed by _64, and case mixed between the parts of one name.
    for (const char* name : {
             "wox_blas_sgemm_omp_offload",
             "WOX_BLAS_SGEMM_OMP_OFFLOAD",
             "wox_blas_sgemm_omp_offload_lp64__",
             "wox_blas_sgemm_omp_offload_ilp64_64",
             "wox_blas_sgemm_omp_offload_lp64_64_",
             "wox_blas_sgemm_omp_offload_64",
             "WOX_BLAS_sgemm_OMP_OFFLOAD_LP64",
             "wox_blas_SGEMM_omp_offload_lp64",
             "WOX_BLAS_SGEMM_OMP_OFFLOAD_lp64",
             "wox_blas_zdotc_sub_omp_offload_lp64",
             "wox_blas_zdotu_omp_offload",
             "wox_blas_zgemm_omp_offload_LP64",
             "wox_blas_zgemm_batch_omp_offload_lp64_64",
             "wox_blas_saxpy_omp_offload_ilp64__",
             "WOX_BLAS_ZTRSM_OMP_OFFLOAD_ILP64__",
         })
        EXPECT_FALSE(exported(name)) << name;
}

}  // namespace
