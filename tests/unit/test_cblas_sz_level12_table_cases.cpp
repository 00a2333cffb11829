// Rows of the single-real and double-complex level-1 and level-2 CBLAS
// tables, checked in the generated fixture (entries.tsv, named by
// WOX_ENTRIES_TSV): the ABI tests prove that every stub does what its row
// says, these cases prove that the rows say the right thing, so a wrong
// forms cell, a missing _sub or a name that should not exist is caught by
// name.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "cblas_table_cases.h"

namespace {

using wox_test::kAllSix;
using wox_test::kHostPair;
using wox_test::kIlp64;
using wox_test::kLp64;
using wox_test::kNoIlp64;
using wox_test::kOffload;

struct Routine {
    const char* stem;  // offload names use this
    const char* host;  // host names use this
    unsigned forms;
    const char* result;
};

// Level 1, in table order: the host name differs only for the complex dot
// products; scabs1 is LP64 only; the sparse routines are host pairs; the
// rotation generators have no ILP64 host entry but all four offload ones.
const std::vector<Routine>& level1() {
    static const std::vector<Routine> rows = {
        {"sasum", "sasum", kAllSix, "float"},           {"saxpby", "saxpby", kAllSix, "none"},
        {"saxpy", "saxpy", kAllSix, "none"},            {"saxpyi", "saxpyi", kHostPair, "none"},
        {"scabs1", "scabs1", kLp64, "float"},        {"scasum", "scasum", kAllSix, "float"},
        {"scnrm2", "scnrm2", kAllSix, "float"},         {"scopy", "scopy", kAllSix, "none"},
        {"sdot", "sdot", kAllSix, "float"},             {"sdoti", "sdoti", kHostPair, "float"},
        {"sdsdot", "sdsdot", kAllSix, "float"},         {"sgthr", "sgthr", kHostPair, "none"},
        {"sgthrz", "sgthrz", kHostPair, "none"},     {"snrm2", "snrm2", kAllSix, "float"},
        {"srot", "srot", kAllSix, "none"},              {"srotg", "srotg", kNoIlp64, "none"},
        {"sroti", "sroti", kHostPair, "none"},       {"srotm", "srotm", kAllSix, "none"},
        {"srotmg", "srotmg", kNoIlp64, "none"},      {"sscal", "sscal", kAllSix, "none"},
        {"ssctr", "ssctr", kHostPair, "none"},       {"sswap", "sswap", kAllSix, "none"},
        {"zaxpby", "zaxpby", kAllSix, "none"},          {"zaxpy", "zaxpy", kAllSix, "none"},
        {"zaxpyi", "zaxpyi", kHostPair, "none"},     {"zcopy", "zcopy", kAllSix, "none"},
        {"zdotc", "zdotc_sub", kAllSix, "none"},        {"zdotci", "zdotci_sub", kHostPair, "none"},
        {"zdotu", "zdotu_sub", kAllSix, "none"},        {"zdotui", "zdotui_sub", kHostPair, "none"},
        {"zdrot", "zdrot", kAllSix, "none"},            {"zdscal", "zdscal", kAllSix, "none"},
        {"zgthr", "zgthr", kHostPair, "none"},       {"zgthrz", "zgthrz", kHostPair, "none"},
        {"zrot", "zrot", kAllSix, "none"},              {"zrotg", "zrotg", kNoIlp64, "none"},
        {"zscal", "zscal", kAllSix, "none"},            {"zsctr", "zsctr", kHostPair, "none"},
        {"zswap", "zswap", kAllSix, "none"},
    };
    return rows;
}

// Level 2, the triangular routines included: every routine has all six.
const std::vector<std::string>& level2() {
    static const std::vector<std::string> stems = {
        "sgbmv", "sgemv", "sger",  "ssbmv", "sspmv", "sspr",  "sspr2", "ssymv", "ssyr",  "ssyr2", "zgbmv",
        "zgemv", "zgerc", "zgeru", "zhbmv", "zhemv", "zher",  "zher2", "zhpmv", "zhpr",  "zhpr2", "stbmv",
        "ztbmv", "stbsv", "ztbsv", "stpmv", "ztpmv", "stpsv", "ztpsv", "strmv", "ztrmv", "strsv", "ztrsv"};
    return stems;
}

class CblasSzLevel12TableCases : public wox_test::CblasTableCases {};

// Every level-1 routine has exactly its functions, names, back-end names,
// resolvers and result; the table of cases itself adds up to 39 LP64, 35
// ILP64 and 26 routines with offload entries.
TEST_F(CblasSzLevel12TableCases, Level1RoutinesHaveExactlyTheirFunctions) {
    int lp64 = 0, ilp64 = 0, offload = 0;
    for (const Routine& routine : level1()) {
        SCOPED_TRACE(routine.stem);
        expect_routine(std::string("cblas_") + routine.host, std::string("cblas_") + routine.stem, routine.forms,
                       routine.result);
        lp64 += (routine.forms & kLp64) != 0;
        ilp64 += (routine.forms & kIlp64) != 0;
        offload += (routine.forms & kOffload) != 0;
    }
    EXPECT_EQ(lp64, 39);
    EXPECT_EQ(ilp64, 35);
    EXPECT_EQ(offload, 26);
}

// Every level-2 routine has all six functions: 33 routines, 198 functions.
TEST_F(CblasSzLevel12TableCases, Level2RoutinesHaveAllSixFunctions) {
    EXPECT_EQ(level2().size(), 33u);
    for (const std::string& stem : level2()) {
        SCOPED_TRACE(stem);
        expect_routine("cblas_" + stem, "cblas_" + stem, kAllSix, "none");
    }
}

// The rows singled out by name: odd back-end names, the offload forms of
// routines without integers, the float results.
TEST_F(CblasSzLevel12TableCases, HandPickedRowsResolveTheirOwnNames) {
    expect_host_rows({
        {"cblas_zdotc_sub", {"cblas_zdotc_sub_", "CBLAS_ZDOTC_SUB"}, "cblas_zdotc_sub", "host", "none"},
        {"cblas_zdotc_sub_64", {"cblas_zdotc_sub_64_", "CBLAS_ZDOTC_SUB_64"}, "cblas_zdotc_sub_64", "host", "none"},
        {"WOX_CBLAS_ZDOTU_OMP_OFFLOAD_ILP64", {}, "WOX_CBLAS_ZDOTU_OMP_OFFLOAD_ILP64", "sycl:1", "none"},
        {"wox_cblas_zdotc_omp_offload_ilp64", {}, "wox_cblas_zdotc_omp_offload_ilp64", "sycl:1", "none"},
        {"WOX_CBLAS_SNRM2_OMP_OFFLOAD_LP64", {}, "WOX_CBLAS_SNRM2_OMP_OFFLOAD_LP64", "sycl:1", "float"},
        {"cblas_scabs1", {"cblas_scabs1_", "CBLAS_SCABS1"}, "cblas_scabs1", "host", "float"},
        {"cblas_sdot", {"cblas_sdot_", "CBLAS_SDOT"}, "cblas_sdot", "host", "float"},
        {"wox_cblas_sdot_omp_offload_lp64", {}, "wox_cblas_sdot_omp_offload_lp64", "sycl:1", "float"},
        {"cblas_sdoti_64", {"cblas_sdoti_64_", "CBLAS_SDOTI_64"}, "cblas_sdoti_64", "host", "float"},
        {"wox_cblas_srotg_omp_offload_ilp64", {}, "wox_cblas_srotg_omp_offload_ilp64", "sycl:1", "none"},
        {"wox_cblas_srotg_omp_offload_lp64", {}, "wox_cblas_srotg_omp_offload_lp64", "sycl:1", "none"},
        {"WOX_CBLAS_SROTMG_OMP_OFFLOAD_ILP64", {}, "WOX_CBLAS_SROTMG_OMP_OFFLOAD_ILP64", "sycl:1", "none"},
        {"wox_cblas_zrotg_omp_offload_lp64", {}, "wox_cblas_zrotg_omp_offload_lp64", "sycl:1", "none"},
        {"wox_cblas_zaxpby_omp_offload_lp64", {}, "wox_cblas_zaxpby_omp_offload_lp64", "sycl:1", "none"},
        {"cblas_sgthr_64", {"cblas_sgthr_64_", "CBLAS_SGTHR_64"}, "cblas_sgthr_64", "host", "none"},
        {"cblas_sgemv_64", {"cblas_sgemv_64_", "CBLAS_SGEMV_64"}, "cblas_sgemv_64", "host", "none"},
        {"WOX_CBLAS_ZHER_OMP_OFFLOAD_LP64", {}, "WOX_CBLAS_ZHER_OMP_OFFLOAD_LP64", "sycl:1", "none"},
        {"wox_cblas_zher_omp_offload_lp64", {}, "wox_cblas_zher_omp_offload_lp64", "sycl:1", "none"},
        {"WOX_CBLAS_ZTRSV_OMP_OFFLOAD_ILP64", {}, "WOX_CBLAS_ZTRSV_OMP_OFFLOAD_ILP64", "sycl:1", "none"},
        {"cblas_stpsv_64", {"cblas_stpsv_64_", "CBLAS_STPSV_64"}, "cblas_stpsv_64", "host", "none"},
    });
}

// Look-alike entries keep their own functions and back-end names.
TEST_F(CblasSzLevel12TableCases, LookAlikeEntriesAreSeparate) {
    expect_separate_entries({
        {"cblas_sgthr", "cblas_sgthr_64"},
        {"cblas_sgthr", "cblas_sgthrz"},
        {"cblas_sgemv", "cblas_sgemv_64"},
        {"cblas_stpsv", "cblas_stpsv_64"},
        {"cblas_sdot", "cblas_sdsdot"},
        {"cblas_zdotc_sub", "cblas_zdotu_sub"},
        {"cblas_zrot", "cblas_zdrot"},
        {"cblas_zscal", "cblas_zdscal"},
        {"wox_cblas_srotg_omp_offload_ilp64", "wox_cblas_srotg_omp_offload_lp64"},
        {"wox_cblas_zrotg_omp_offload_lp64", "WOX_CBLAS_ZROTG_OMP_OFFLOAD_LP64"},
        {"wox_cblas_zher_omp_offload_lp64", "WOX_CBLAS_ZHER_OMP_OFFLOAD_LP64"},
        {"wox_cblas_ztrsv_omp_offload_ilp64", "WOX_CBLAS_ZTRSV_OMP_OFFLOAD_ILP64"},
    });
}

// Names the tables must not produce: host dot products without _sub,
// offload dot products with it, ILP64 forms of the routines without
// integers, offload forms of scabs1 and of the sparse routines.
TEST_F(CblasSzLevel12TableCases, AbsentNamesAreNotExported) {
    for (const char* name :
         {"cblas_zdotc", "cblas_zdotc_", "CBLAS_ZDOTC", "cblas_zdotc_64", "cblas_zdotu", "CBLAS_ZDOTU_64_",
          "cblas_zdotci", "cblas_zdotui_64", "wox_cblas_zdotc_sub_omp_offload_lp64",
          "WOX_CBLAS_ZDOTU_SUB_OMP_OFFLOAD_ILP64", "cblas_scabs1_64", "cblas_scabs1_64_", "CBLAS_SCABS1_64",
          "cblas_srotg_64", "cblas_srotmg_64_", "CBLAS_ZROTG_64", "wox_cblas_scabs1_omp_offload_lp64",
          "WOX_CBLAS_SCABS1_OMP_OFFLOAD_ILP64", "wox_cblas_sgthr_omp_offload_ilp64",
          "wox_cblas_zdotci_omp_offload_lp64", "wox_cblas_zdotci_sub_omp_offload_lp64",
          "WOX_CBLAS_SAXPYI_OMP_OFFLOAD_LP64", "wox_cblas_zsctr_omp_offload_ilp64"}) {
        EXPECT_FALSE(exported(name)) << name;
    }
}

}  // namespace
