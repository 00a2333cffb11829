// Rows of the offload BLAS tables for the remaining double-real routines
// (level 1 and 2 from dscal on, level 3 and the syrk/trsm batch forms), the
// reduced-precision and integer matrix products and the index searches,
// checked in the generated fixture (entries.tsv, named by WOX_ENTRIES_TSV).
// The ABI tests prove that every stub does what its row says; these cases
// prove that the rows say the right thing: eight functions per routine, one
// name each, each resolving its own name in device library 1, exit-and-return
// failure and the routine's result kind.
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

// One routine: its lower-case name, its group (which table share it belongs
// to), the number of arguments its entries pass on (the offload argument
// last; the host stub passes every word it gets, so this documents the
// row) and its result kind.
struct Routine {
    const char* name;
    const char* group;
    int count;
    const char* result;
};

const std::vector<Routine>& routines() {
    static const std::vector<Routine> table = {
        // Double real, level 1 and 2.
        {"dscal", "d12", 5, "none"},
        {"dsdot", "d12", 6, "double"},
        {"dspmv", "d12", 10, "none"},
        {"dspr2", "d12", 9, "none"},
        {"dspr", "d12", 7, "none"},
        {"dswap", "d12", 6, "none"},
        {"dsymv", "d12", 11, "none"},
        {"dsyr2", "d12", 10, "none"},
        {"dsyr", "d12", 8, "none"},
        {"dtbmv", "d12", 10, "none"},
        {"dtbsv", "d12", 10, "none"},
        {"dtpmv", "d12", 8, "none"},
        {"dtpsv", "d12", 8, "none"},
        {"dtrmv", "d12", 9, "none"},
        {"dtrsv", "d12", 9, "none"},
        {"dzasum", "d12", 4, "double"},
        {"dznrm2", "d12", 4, "double"},
        // Double real, level 3 and batch forms.
        {"dsymm", "d3", 13, "none"},
        {"dsyr2k", "d3", 13, "none"},
        {"dsyrk_batch", "d3", 13, "none"},
        {"dsyrk_batch_strided", "d3", 14, "none"},
        {"dsyrk", "d3", 11, "none"},
        {"dtrmm", "d3", 12, "none"},
        {"dtrsm_batch", "d3", 14, "none"},
        {"dtrsm_batch_strided", "d3", 15, "none"},
        {"dtrsm", "d3", 12, "none"},
        // Matrix products on narrow data.
        {"gemm_bf16bf16f32", "gemm", 14, "none"},
        {"gemm_f16f16f32", "gemm", 14, "none"},
        {"gemm_s8u8s32", "gemm", 18, "none"},
        {"hgemm", "gemm", 14, "none"},
        // Index searches: an INTEGER of the entry's width.
        {"icamax", "index", 4, "integer"},
        {"icamin", "index", 4, "integer"},
        {"idamax", "index", 4, "integer"},
        {"idamin", "index", 4, "integer"},
        {"isamax", "index", 4, "integer"},
        {"isamin", "index", 4, "integer"},
        {"izamax", "index", 4, "integer"},
        {"izamin", "index", 4, "integer"},
    };
    return table;
}

class BlasOffloadExtTableCases : public wox_test::EntryTableCases {
protected:
    // Every entry function whose name, in lower case, starts with the
    // routine's offload stem: the routine's own functions and any stray one.
    static std::set<std::string> functions_of(const std::string& routine) {
        const std::string stem = "wox_blas_" + routine + "_omp_offload";
        std::set<std::string> out;
        for (const auto& [function, row] : rows_)
            if (wox_test::lower(function).rfind(stem, 0) == 0) out.insert(function);
        return out;
    }
};

// Every routine has exactly its eight entry functions, one name each, each
// resolving its own name exactly as written in device library 1, passing
// its words on untouched, with exit-and-return failure and its result.
TEST_F(BlasOffloadExtTableCases, EveryRoutineHasItsEightOffloadEntries) {
    for (const Routine& routine : routines()) {
        SCOPED_TRACE(routine.name);
        const std::vector<std::string> names = blas_offload_names(routine.name);
        for (const std::string& name : names) expect_offload_function(name, "sycl:1", routine.result);
        EXPECT_EQ(functions_of(routine.name), std::set<std::string>(names.begin(), names.end()));
    }
}

// The stated totals: 17 + 9 double-real routines with 136 and 72 entries,
// 4 narrow products with 32 and 8 index searches with 64; one exported name
// per entry, one slot per entry (no two entries resolve the same name).
// 24 DOUBLE PRECISION entries (dsdot, dzasum, dznrm2), 64 integer entries,
// the other 216 without a result.
TEST_F(BlasOffloadExtTableCases, SharesHaveTheirTotals) {
    std::map<std::string, int> routines_per_group, entries_per_group;
    std::map<std::string, int> results;
    std::set<std::string> backends;
    int names = 0;
    for (const Routine& routine : routines()) {
        ++routines_per_group[routine.group];
        for (const std::string& function : functions_of(routine.name)) {
            const wox_test::EntryRow* row = find(function);
            ++entries_per_group[routine.group];
            ++results[row->result];
            names += 1 + static_cast<int>(row->aliases.size());
            backends.insert(row->backend);
        }
    }
    EXPECT_EQ(routines_per_group["d12"], 17);
    EXPECT_EQ(routines_per_group["d3"], 9);
    EXPECT_EQ(routines_per_group["gemm"], 4);
    EXPECT_EQ(routines_per_group["index"], 8);
    EXPECT_EQ(entries_per_group["d12"], 136);
    EXPECT_EQ(entries_per_group["d3"], 72);
    EXPECT_EQ(entries_per_group["gemm"], 32);
    EXPECT_EQ(entries_per_group["index"], 64);
    EXPECT_EQ(entries_per_group["d12"] + entries_per_group["d3"], 208);
    EXPECT_EQ(names, 304);
    EXPECT_EQ(backends.size(), 304u);
    EXPECT_EQ(results["double"], 24);
    EXPECT_EQ(results["integer"], 64);
    EXPECT_EQ(results["none"], 216);
}

// Look-alike entries stay apart: case, trailing underscore and width of one
// routine; a routine and its batch forms (neither falls back to the other);
// routines with the same argument count; largest and smallest searches; the
// two half-precision-input products.
TEST_F(BlasOffloadExtTableCases, LookAlikeEntriesAreSeparate) {
    expect_separate_entries({
        {"wox_blas_dscal_omp_offload_lp64", "wox_blas_dscal_omp_offload_ilp64"},
        {"wox_blas_dscal_omp_offload_lp64", "wox_blas_dscal_omp_offload_lp64_"},
        {"WOX_BLAS_DZNRM2_OMP_OFFLOAD_ILP64", "wox_blas_dznrm2_omp_offload_ilp64"},
        {"WOX_BLAS_DZNRM2_OMP_OFFLOAD_ILP64", "WOX_BLAS_DZNRM2_OMP_OFFLOAD_ILP64_"},
        {"WOX_BLAS_DTRSV_OMP_OFFLOAD_LP64_", "WOX_BLAS_DTRSV_OMP_OFFLOAD_ILP64_"},
        {"wox_blas_dsyrk_batch_omp_offload_ilp64", "wox_blas_dsyrk_batch_strided_omp_offload_ilp64"},
        {"wox_blas_dsyrk_batch_omp_offload_ilp64", "wox_blas_dsyrk_omp_offload_ilp64"},
        {"wox_blas_dsyrk_batch_strided_omp_offload_ilp64", "wox_blas_dsyrk_omp_offload_ilp64"},
        {"wox_blas_dtrsm_batch_omp_offload_lp64_", "wox_blas_dtrsm_omp_offload_lp64_"},
        {"WOX_BLAS_DTRSM_BATCH_STRIDED_OMP_OFFLOAD_ILP64", "WOX_BLAS_DTRSM_BATCH_OMP_OFFLOAD_ILP64"},
        {"wox_blas_dsymm_omp_offload_lp64", "wox_blas_dsyr2k_omp_offload_lp64"},
        {"wox_blas_dsymm_omp_offload_lp64", "wox_blas_dsyrk_batch_omp_offload_lp64"},
        {"wox_blas_dspr_omp_offload_lp64", "wox_blas_dspr2_omp_offload_lp64"},
        {"wox_blas_dsyr_omp_offload_lp64", "wox_blas_dsyr2_omp_offload_lp64"},
        {"wox_blas_dsyrk_omp_offload_lp64", "wox_blas_dsyr2k_omp_offload_lp64"},
        {"WOX_BLAS_GEMM_BF16BF16F32_OMP_OFFLOAD_LP64_", "WOX_BLAS_GEMM_F16F16F32_OMP_OFFLOAD_LP64_"},
        {"wox_blas_gemm_f16f16f32_omp_offload_ilp64", "wox_blas_hgemm_omp_offload_ilp64"},
        {"wox_blas_gemm_s8u8s32_omp_offload_lp64", "wox_blas_gemm_s8u8s32_omp_offload_ilp64"},
        {"wox_blas_isamax_omp_offload_lp64", "wox_blas_isamax_omp_offload_ilp64"},
        {"wox_blas_isamax_omp_offload_lp64", "wox_blas_isamin_omp_offload_lp64"},
        {"wox_blas_idamin_omp_offload_lp64", "WOX_BLAS_IDAMIN_OMP_OFFLOAD_LP64"},
        {"WOX_BLAS_IZAMIN_OMP_OFFLOAD_ILP64_", "WOX_BLAS_IZAMAX_OMP_OFFLOAD_ILP64_"},
        {"wox_blas_icamax_omp_offload_ilp64", "wox_blas_izamax_omp_offload_ilp64"},
    });
}

// Names these tables must not produce: other spellings and widths of the
// offload names, host-style names, and offload forms of host routines that
// have none (the 16-bit integer product, the complex absolute value).
TEST_F(BlasOffloadExtTableCases, AbsentNamesAreNotExported) {
    for (const char* name : {
             "wox_blas_dscal_omp_offload", "wox_blas_dscal_omp_offload_64", "wox_blas_dscal_omp_offload_lp64__",
             "wox_blas_dscal_omp_offload_LP64", "WOX_BLAS_dscal_OMP_OFFLOAD_LP64", "wox_blas_DSCAL_omp_offload_lp64",
             "WOX_BLAS_DSCAL_OMP_OFFLOAD_lp64", "dscal_omp_offload_lp64", "DSCAL_OMP_OFFLOAD_LP64",
             "wox_blas_dscal_omp_offload_ilp64_64", "wox_blas__dscal_omp_offload_lp64",
             "wox_blas_dsyrk_batch_omp_offload", "wox_blas_dtrsm_batch_strided_omp_offload_64_",
             "wox_blas_gemm_s16s16s32_omp_offload_lp64", "WOX_BLAS_GEMM_S16S16S32_OMP_OFFLOAD_ILP64_",
             "wox_blas_dcabs1_omp_offload_ilp64", "wox_blas_isamax_omp_offload_lp64_64",
             "wox_blas_hgemm_omp_offload",
         })
        EXPECT_FALSE(exported(name)) << name;
}

}  // namespace
