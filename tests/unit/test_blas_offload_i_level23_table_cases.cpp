// Rows of the OpenMP-offload BLAS tables of the single-complex and
// double-real level-2 and level-3 routines, checked in the generated fixture
// (entries.tsv, named by WOX_ENTRIES_TSV). The ABI tests prove that every
// stub does what its row says; these cases prove that the rows say the right
// thing: each routine has its eight functions, each with one name that it
// resolves itself in the device BLAS library, passed through by a host stub
// with nothing appended, and no look-alike name slips in.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "entries_fixture.h"
#include "offload_table_cases.h"

namespace {

using wox_test::blas_offload_names;

// One group of routines and the number of entry functions it must give.
struct Group {
    const char* label;
    std::vector<std::string> routines;
    size_t functions;
};

const std::vector<Group>& groups() {
    static const std::vector<Group> all = {
        {"single-complex level 3",
         {"cgemm", "chemm", "cher2k", "cherk", "csymm", "csyr2k", "csyrk", "ctrmm", "ctrsm", "cgemm3m", "cgemmt",
          "cgemm_batch", "cgemm3m_batch", "csyrk_batch", "ctrsm_batch", "cgemm_batch_strided",
          "cgemm3m_batch_strided", "csyrk_batch_strided", "ctrsm_batch_strided"},
         152},
        {"double-real level 3", {"dgemm", "dgemmt", "dgemm_batch", "dgemm_batch_strided"}, 32},
        {"single-complex level 2",
         {"cdgmm_batch", "cdgmm_batch_strided", "cgbmv", "cgemv_batch", "cgemv_batch_strided", "cgemv", "cgerc",
          "cgeru", "chbmv", "chemv", "cher2", "cher", "chpmv", "chpr2", "chpr", "ctbmv", "ctbsv", "ctpmv", "ctpsv",
          "ctrmv", "ctrsv"},
         168},
        {"double-real level 2",
         {"ddgmm_batch", "ddgmm_batch_strided", "dgbmv", "dgemv_batch", "dgemv_batch_strided", "dgemv", "dger",
          "dsbmv"},
         64},
    };
    return all;
}

class BlasOffloadILevel23TableCases : public wox_test::EntryTableCases {};

// Every routine of every group has its eight functions; the groups give
// 152, 32, 168 and 64 functions, 416 distinct names in all.
TEST_F(BlasOffloadILevel23TableCases, EveryRoutineHasItsEightFunctions) {
    std::set<std::string> seen;
    size_t total = 0;
    for (const Group& group : groups()) {
        SCOPED_TRACE(group.label);
        size_t functions = 0;
        for (const std::string& routine : group.routines) {
            for (const std::string& name : blas_offload_names(routine)) {
                // Resolved in the device BLAS library; no result.
                expect_offload_function(name, "sycl:1", "none");
                seen.insert(name);
                ++functions;
            }
        }
        EXPECT_EQ(functions, group.functions);
        total += functions;
    }
    EXPECT_EQ(total, 416u);
    EXPECT_EQ(seen.size(), 416u);
}

// Names that differ only in case, trailing underscore or width are entries
// of their own, each resolving its own name; the routines of the edge cases
// (smallest and largest argument lists, the CHARACTER-heavy ones) included.
TEST_F(BlasOffloadILevel23TableCases, LookAlikeNamesAreSeparateEntries) {
    expect_separate_entries({
        {"wox_blas_cgemm_omp_offload_lp64", "wox_blas_cgemm_omp_offload_lp64_"},
        {"wox_blas_cgemm_omp_offload_lp64", "WOX_BLAS_CGEMM_OMP_OFFLOAD_LP64"},
        {"wox_blas_cgemm_omp_offload_lp64", "wox_blas_cgemm_omp_offload_ilp64"},
        {"WOX_BLAS_CGEMM_OMP_OFFLOAD_LP64", "WOX_BLAS_CGEMM_OMP_OFFLOAD_LP64_"},
        {"wox_blas_cherk_omp_offload_ilp64", "wox_blas_csyrk_omp_offload_ilp64"},
        {"wox_blas_cgemm_batch_strided_omp_offload_lp64", "wox_blas_cgemm3m_batch_strided_omp_offload_lp64"},
        {"wox_blas_ctrsm_batch_strided_omp_offload_ilp64", "wox_blas_ctrsm_batch_omp_offload_ilp64"},
        {"wox_blas_ctrmm_omp_offload_ilp64_", "wox_blas_ctrsm_omp_offload_ilp64_"},
        {"wox_blas_dgemm_omp_offload_ilp64", "wox_blas_dgemm_omp_offload_ilp64_"},
        {"wox_blas_dgemm_omp_offload_ilp64", "WOX_BLAS_DGEMM_OMP_OFFLOAD_ILP64"},
        {"wox_blas_dgemm_omp_offload_ilp64", "wox_blas_dgemmt_omp_offload_ilp64"},
        {"WOX_BLAS_DGEMM_BATCH_STRIDED_OMP_OFFLOAD_LP64_", "WOX_BLAS_DGEMM_BATCH_OMP_OFFLOAD_LP64_"},
        {"wox_blas_cgemv_omp_offload_lp64", "wox_blas_cgemv_omp_offload_lp64_"},
        {"wox_blas_cgemv_omp_offload_lp64", "wox_blas_cgemv_batch_omp_offload_lp64"},
        {"WOX_BLAS_CHPR_OMP_OFFLOAD_LP64", "wox_blas_chpr_omp_offload_lp64"},
        {"wox_blas_chpr_omp_offload_ilp64", "wox_blas_chpr2_omp_offload_ilp64"},
        {"wox_blas_cher_omp_offload_ilp64", "wox_blas_cher2_omp_offload_ilp64"},
        {"wox_blas_cgerc_omp_offload_lp64", "wox_blas_cgeru_omp_offload_lp64"},
        {"wox_blas_ctrsv_omp_offload_ilp64_", "wox_blas_ctrmv_omp_offload_ilp64_"},
        {"wox_blas_cdgmm_batch_omp_offload_lp64", "wox_blas_cdgmm_batch_strided_omp_offload_lp64"},
        {"wox_blas_dgemv_omp_offload_lp64", "wox_blas_dgemv_omp_offload_lp64_"},
        {"WOX_BLAS_DGER_OMP_OFFLOAD_LP64", "wox_blas_dger_omp_offload_lp64"},
        {"wox_blas_dgemv_batch_strided_omp_offload_lp64", "wox_blas_dgemv_batch_strided_omp_offload_ilp64"},
        {"WOX_BLAS_DSBMV_OMP_OFFLOAD_ILP64_", "WOX_BLAS_DSBMV_OMP_OFFLOAD_LP64_"},
        {"wox_blas_ddgmm_batch_omp_offload_ilp64", "wox_blas_cdgmm_batch_omp_offload_ilp64"},
    });
}

// Names these tables must not produce: name forms outside the routine set
// (no width, mixed case, a doubled underscore, a 64-bit suffix), and routines
// of the other precision that do not exist (a real gemm3m or gerc, a complex
// plain ger) or batch forms of routines that have none.
TEST_F(BlasOffloadILevel23TableCases, AbsentNamesAreNotExported) {
    std::vector<std::string> absent = {
        "wox_blas_cgemm_omp_offload",          "wox_blas_cgemm_omp_offload_",
        "WOX_BLAS_CGEMM_OMP_OFFLOAD",          "wox_blas_cgemm_omp_offload_LP64",
        "WOX_BLAS_CGEMM_OMP_OFFLOAD_lp64",     "wox_blas_CGEMM_omp_offload_lp64",
        "WOX_BLAS_cgemm_OMP_OFFLOAD_LP64",     "wox_blas_cgemm_omp_offload_lp64__",
        "wox_blas_cgemm_omp_offload_lp64_64",  "wox_blas_cgemm_omp_offload_64",
        "wox_blas_dgemm_omp_offload_64_",      "WOX_BLAS_DGEMV_OMP_OFFLOAD_ILP64__",
        "wox_blas_cgemm_omp_offload_ilp64_64", "WOX_BLAS_CGEMV_OMP_OFFLOAD_64",
    };
    for (const char* r : {"dgemm3m", "dgemm3m_batch", "dgemm3m_batch_strided", "dgerc", "dgeru", "cger", "dhbmv",
                          "dhemv", "cgemmt_batch", "dgemmt_batch", "chemm_batch", "cherk_batch", "cgemv3m",
                          "cgbmv_batch", "dsbmv_batch", "ctrsv_batch"})
        for (const std::string& name : blas_offload_names(r)) absent.push_back(name);
    for (const std::string& name : absent) EXPECT_FALSE(exported(name)) << name;
}

}  // namespace
