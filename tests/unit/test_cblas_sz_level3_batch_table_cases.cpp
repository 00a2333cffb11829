// Rows of the single-real and double-complex level-3, group-batch and
// strided-batch CBLAS tables, checked by name in the generated fixture
// (entries.tsv, named by WOX_ENTRIES_TSV). The ABI tests prove that every
// stub does what its row says; these cases prove that the rows say the
// right thing: which routines exist in which forms, under which names, with
// which back-end name, resolver and failure rule.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "cblas_table_cases.h"

namespace {

using Row = wox_test::EntryRow;

class CblasSzLevel3BatchTableCases : public wox_test::CblasTableCases {};

// ---------------------------------------------------------------- forms
// A routine by its C name and the forms it must have: the two host
// functions (three names each) and the four offload functions (one name
// each), or none of them.
struct Routine {
    const char* c_name;
    bool host;
    bool offload;
    const char* result;
};

const std::vector<Routine>& routines() {
    static const std::vector<Routine> list = {
        // Level 3 with the packed product and the compact-size queries.
        {"cblas_sgemm", true, true, "none"},
        {"cblas_sgemmt", true, true, "none"},
        {"cblas_sgemm_compute", true, false, "none"},
        {"cblas_sgemm_pack", true, false, "none"},
        {"cblas_sgemm_pack_get_size", true, false, "integer"},
        {"cblas_ssymm", true, true, "none"},
        {"cblas_ssyr2k", true, true, "none"},
        {"cblas_ssyrk", true, true, "none"},
        {"cblas_strmm", true, true, "none"},
        {"cblas_strsm", true, true, "none"},
        {"wox_sget_size_compact", true, false, "integer"},
        {"cblas_zgemm", true, true, "none"},
        {"cblas_zgemm3m", true, true, "none"},
        {"cblas_zgemmt", true, true, "none"},
        {"cblas_zhemm", true, true, "none"},
        {"cblas_zsymm", true, true, "none"},
        {"cblas_zsyr2k", true, true, "none"},
        {"cblas_zher2k", true, true, "none"},
        {"cblas_zherk", true, true, "none"},
        {"cblas_zsyrk", true, true, "none"},
        {"cblas_ztrmm", true, true, "none"},
        {"cblas_ztrsm", true, true, "none"},
        {"wox_zget_size_compact", true, false, "integer"},
        // Group batch; the matrix-copy batches are offload only.
        {"cblas_saxpy_batch", true, true, "none"},
        {"cblas_scopy_batch", true, true, "none"},
        {"cblas_sdgmm_batch", true, true, "none"},
        {"cblas_sgemm_batch", true, true, "none"},
        {"cblas_sgemv_batch", true, true, "none"},
        {"cblas_ssyrk_batch", true, true, "none"},
        {"cblas_strsm_batch", true, true, "none"},
        {"cblas_zaxpy_batch", true, true, "none"},
        {"cblas_zcopy_batch", true, true, "none"},
        {"cblas_zdgmm_batch", true, true, "none"},
        {"cblas_zgemm_batch", true, true, "none"},
        {"cblas_zgemm3m_batch", true, true, "none"},
        {"cblas_zgemv_batch", true, true, "none"},
        {"cblas_zsyrk_batch", true, true, "none"},
        {"cblas_ztrsm_batch", true, true, "none"},
        {"cblas_simatcopy_batch", false, true, "none"},
        {"cblas_somatcopy_batch", false, true, "none"},
        {"cblas_zimatcopy_batch", false, true, "none"},
        {"cblas_zomatcopy_batch", false, true, "none"},
        // Strided batch; the matrix-copy and matrix-addition batches are
        // offload only.
        {"cblas_saxpy_batch_strided", true, true, "none"},
        {"cblas_scopy_batch_strided", true, true, "none"},
        {"cblas_sdgmm_batch_strided", true, true, "none"},
        {"cblas_sgemm_batch_strided", true, true, "none"},
        {"cblas_sgemv_batch_strided", true, true, "none"},
        {"cblas_ssyrk_batch_strided", true, true, "none"},
        {"cblas_strsm_batch_strided", true, true, "none"},
        {"cblas_zaxpy_batch_strided", true, true, "none"},
        {"cblas_zcopy_batch_strided", true, true, "none"},
        {"cblas_zdgmm_batch_strided", true, true, "none"},
        {"cblas_zgemm_batch_strided", true, true, "none"},
        {"cblas_zgemm3m_batch_strided", true, true, "none"},
        {"cblas_zgemv_batch_strided", true, true, "none"},
        {"cblas_zsyrk_batch_strided", true, true, "none"},
        {"cblas_ztrsm_batch_strided", true, true, "none"},
        {"cblas_simatcopy_batch_strided", false, true, "none"},
        {"cblas_somatcopy_batch_strided", false, true, "none"},
        {"cblas_somatadd_batch_strided", false, true, "none"},
        {"cblas_zimatcopy_batch_strided", false, true, "none"},
        {"cblas_zomatcopy_batch_strided", false, true, "none"},
        {"cblas_zomatadd_batch_strided", false, true, "none"},
    };
    return list;
}

// Each form is its own function, resolving its own lower-case (host) or
// exported (offload) name, with exit-and-return failure; absent forms
// export none of their names.
TEST_F(CblasSzLevel3BatchTableCases, EveryRoutineHasExactlyItsForms) {
    for (const Routine& routine : routines()) {
        SCOPED_TRACE(routine.c_name);
        unsigned forms = (routine.host ? wox_test::kHostPair : 0u) | (routine.offload ? wox_test::kOffload : 0u);
        expect_routine(routine.c_name, routine.c_name, forms, routine.result);
    }
}

// The level-3 routines of the CBLAS standard in s and z, under exactly
// their standard names, as the reference test programs call them.
TEST_F(CblasSzLevel3BatchTableCases, StandardLevel3RoutinesExistUnderTheirStandardNames) {
    for (const char* name : {"cblas_sgemm", "cblas_ssymm", "cblas_ssyrk", "cblas_ssyr2k", "cblas_strmm",
                             "cblas_strsm", "cblas_zgemm", "cblas_zsymm", "cblas_zhemm", "cblas_zsyrk",
                             "cblas_zherk", "cblas_zsyr2k", "cblas_zher2k", "cblas_ztrmm", "cblas_ztrsm"}) {
        const Row* row = find(name);
        ASSERT_NE(row, nullptr) << name;
        EXPECT_EQ(row->backend, name);
        EXPECT_EQ(row->resolver, "host");
    }
}

// ---------------------------------------------------------------- rows
const std::vector<wox_test::HostRow>& expected_rows() {
    static const std::vector<wox_test::HostRow> rows = {
        // One function under three names resolving the lower-case C name,
        // never the upper-case one; its ILP64 twin resolves its own.
        {"cblas_zgemm", {"cblas_zgemm_", "CBLAS_ZGEMM"}, "cblas_zgemm", "host", "none"},
        {"cblas_zgemm_64", {"cblas_zgemm_64_", "CBLAS_ZGEMM_64"}, "cblas_zgemm_64", "host", "none"},
        // Upper-case offload names resolve the upper-case string.
        {"WOX_CBLAS_ZGEMM_OMP_OFFLOAD_LP64", {}, "WOX_CBLAS_ZGEMM_OMP_OFFLOAD_LP64", "sycl:1", "none"},
        {"wox_cblas_zgemm_omp_offload_lp64", {}, "wox_cblas_zgemm_omp_offload_lp64", "sycl:1", "none"},
        // One routine in full: six functions, ten names.
        {"cblas_zherk", {"cblas_zherk_", "CBLAS_ZHERK"}, "cblas_zherk", "host", "none"},
        {"cblas_zherk_64", {"cblas_zherk_64_", "CBLAS_ZHERK_64"}, "cblas_zherk_64", "host", "none"},
        {"wox_cblas_zherk_omp_offload_ilp64", {}, "wox_cblas_zherk_omp_offload_ilp64", "sycl:1", "none"},
        {"WOX_CBLAS_ZHERK_OMP_OFFLOAD_ILP64", {}, "WOX_CBLAS_ZHERK_OMP_OFFLOAD_ILP64", "sycl:1", "none"},
        {"wox_cblas_zherk_omp_offload_lp64", {}, "wox_cblas_zherk_omp_offload_lp64", "sycl:1", "none"},
        {"WOX_CBLAS_ZHERK_OMP_OFFLOAD_LP64", {}, "WOX_CBLAS_ZHERK_OMP_OFFLOAD_LP64", "sycl:1", "none"},
        // Integer results; the compact-size queries keep wox_ in every name.
        {"cblas_sgemm_pack_get_size", {"cblas_sgemm_pack_get_size_", "CBLAS_SGEMM_PACK_GET_SIZE"},
         "cblas_sgemm_pack_get_size", "host", "integer"},
        {"wox_zget_size_compact", {"wox_zget_size_compact_", "WOX_ZGET_SIZE_COMPACT"}, "wox_zget_size_compact",
         "host", "integer"},
        {"wox_zget_size_compact_64", {"wox_zget_size_compact_64_", "WOX_ZGET_SIZE_COMPACT_64"},
         "wox_zget_size_compact_64", "host", "integer"},
        {"wox_sget_size_compact_64", {"wox_sget_size_compact_64_", "WOX_SGET_SIZE_COMPACT_64"},
         "wox_sget_size_compact_64", "host", "integer"},
        // Group batch.
        {"cblas_sgemm_batch", {"cblas_sgemm_batch_", "CBLAS_SGEMM_BATCH"}, "cblas_sgemm_batch", "host", "none"},
        {"cblas_sgemm_batch_64", {"cblas_sgemm_batch_64_", "CBLAS_SGEMM_BATCH_64"}, "cblas_sgemm_batch_64", "host",
         "none"},
        {"WOX_CBLAS_SGEMM_BATCH_OMP_OFFLOAD_LP64", {}, "WOX_CBLAS_SGEMM_BATCH_OMP_OFFLOAD_LP64", "sycl:1", "none"},
        {"WOX_CBLAS_ZGEMM_BATCH_OMP_OFFLOAD_LP64", {}, "WOX_CBLAS_ZGEMM_BATCH_OMP_OFFLOAD_LP64", "sycl:1", "none"},
        {"wox_cblas_zimatcopy_batch_omp_offload_ilp64", {}, "wox_cblas_zimatcopy_batch_omp_offload_ilp64", "sycl:1",
         "none"},
        // Strided batch.
        {"cblas_sgemm_batch_strided", {"cblas_sgemm_batch_strided_", "CBLAS_SGEMM_BATCH_STRIDED"},
         "cblas_sgemm_batch_strided", "host", "none"},
        {"cblas_sgemm_batch_strided_64", {"cblas_sgemm_batch_strided_64_", "CBLAS_SGEMM_BATCH_STRIDED_64"},
         "cblas_sgemm_batch_strided_64", "host", "none"},
        {"wox_cblas_sgemm_batch_strided_omp_offload_lp64", {}, "wox_cblas_sgemm_batch_strided_omp_offload_lp64",
         "sycl:1", "none"},
        {"WOX_CBLAS_SGEMM_BATCH_STRIDED_OMP_OFFLOAD_LP64", {}, "WOX_CBLAS_SGEMM_BATCH_STRIDED_OMP_OFFLOAD_LP64",
         "sycl:1", "none"},
        {"WOX_CBLAS_ZOMATADD_BATCH_STRIDED_OMP_OFFLOAD_ILP64", {},
         "WOX_CBLAS_ZOMATADD_BATCH_STRIDED_OMP_OFFLOAD_ILP64", "sycl:1", "none"},
        {"wox_cblas_somatadd_batch_strided_omp_offload_lp64", {}, "wox_cblas_somatadd_batch_strided_omp_offload_lp64",
         "sycl:1", "none"},
    };
    return rows;
}

TEST_F(CblasSzLevel3BatchTableCases, HandPickedRowsCarryTheirNamesBackEndAndFailureRule) {
    expect_host_rows(expected_rows());
}

// Entries that must keep their own function and slot, never as aliases of
// one another: the widths, the two cases of an offload name, and routines
// whose names differ by a suffix.
TEST_F(CblasSzLevel3BatchTableCases, LookAlikeEntriesAreSeparate) {
    expect_separate_entries({
        {"cblas_zgemm", "cblas_zgemm_64"},
        {"wox_cblas_zgemm_omp_offload_lp64", "WOX_CBLAS_ZGEMM_OMP_OFFLOAD_LP64"},
        {"wox_cblas_zgemm_omp_offload_lp64", "wox_cblas_zgemm_omp_offload_ilp64"},
        {"cblas_zgemm", "cblas_zgemm3m"},
        {"cblas_sgemm", "cblas_sgemmt"},
        {"cblas_zherk", "cblas_zher2k"},
        {"wox_sget_size_compact", "wox_sget_size_compact_64"},
        {"cblas_sgemm_batch", "cblas_sgemm_batch_64"},
        {"wox_cblas_zgemm_batch_omp_offload_lp64", "WOX_CBLAS_ZGEMM_BATCH_OMP_OFFLOAD_LP64"},
        {"cblas_zgemm_batch", "cblas_zgemm_batch_strided"},
        {"cblas_sgemm_batch_strided", "cblas_sgemm_batch_strided_64"},
        {"wox_cblas_sgemm_batch_strided_omp_offload_lp64", "WOX_CBLAS_SGEMM_BATCH_STRIDED_OMP_OFFLOAD_LP64"},
        {"wox_cblas_simatcopy_batch_omp_offload_lp64", "wox_cblas_simatcopy_batch_omp_offload_ilp64"},
        {"wox_cblas_somatcopy_batch_strided_omp_offload_lp64", "wox_cblas_somatadd_batch_strided_omp_offload_lp64"},
    });
}

// Names the tables must not produce: host names of the offload-only
// batches, offload names of the host-only routines, name forms outside the
// rule, and single-real forms of gemm3m.
TEST_F(CblasSzLevel3BatchTableCases, AbsentNamesAreNotExported) {
    for (const char* name : {
             "cblas_simatcopy_batch", "cblas_zomatcopy_batch_64_", "CBLAS_ZIMATCOPY_BATCH",
             "cblas_somatadd_batch_strided", "CBLAS_ZOMATADD_BATCH_STRIDED_64", "cblas_simatcopy_batch_strided_64",
             "wox_cblas_sgemm_pack_omp_offload_lp64", "WOX_CBLAS_SGEMM_COMPUTE_OMP_OFFLOAD_ILP64",
             "wox_cblas_sgemm_pack_get_size_omp_offload_ilp64", "wox_wox_zget_size_compact_omp_offload_lp64",
             "wox_cblas_zget_size_compact_omp_offload_lp64", "cblas_sget_size_compact", "cblas_zget_size_compact_64",
             "cblas_zgemm_omp_offload_lp64", "CBLAS_ZGEMM_", "CBLAS_ZGEMM_64_", "cblas_zgemm_64_omp_offload_lp64",
             "cblas_sgemm3m", "cblas_sgemm3m_batch", "cblas_sgemm3m_batch_strided_64",
             "wox_cblas_sgemm3m_batch_omp_offload_lp64"}) {
        EXPECT_FALSE(exported(name)) << name;
    }
}

}  // namespace
