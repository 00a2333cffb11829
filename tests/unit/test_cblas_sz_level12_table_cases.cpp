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

#include "entries_fixture.h"

namespace {

using Row = wox_test::EntryRow;
using wox_test::upper;

// Which of the six functions a routine has.
enum Forms : unsigned {
    kLp64 = 1,
    kIlp64 = 2,
    kOffload = 4,  // all four offload functions
    kAll = kLp64 | kIlp64 | kOffload,
    kHostPair = kLp64 | kIlp64,
    kNoIlp64 = kLp64 | kOffload,
};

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
        {"sasum", "sasum", kAll, "float"},           {"saxpby", "saxpby", kAll, "none"},
        {"saxpy", "saxpy", kAll, "none"},            {"saxpyi", "saxpyi", kHostPair, "none"},
        {"scabs1", "scabs1", kLp64, "float"},        {"scasum", "scasum", kAll, "float"},
        {"scnrm2", "scnrm2", kAll, "float"},         {"scopy", "scopy", kAll, "none"},
        {"sdot", "sdot", kAll, "float"},             {"sdoti", "sdoti", kHostPair, "float"},
        {"sdsdot", "sdsdot", kAll, "float"},         {"sgthr", "sgthr", kHostPair, "none"},
        {"sgthrz", "sgthrz", kHostPair, "none"},     {"snrm2", "snrm2", kAll, "float"},
        {"srot", "srot", kAll, "none"},              {"srotg", "srotg", kNoIlp64, "none"},
        {"sroti", "sroti", kHostPair, "none"},       {"srotm", "srotm", kAll, "none"},
        {"srotmg", "srotmg", kNoIlp64, "none"},      {"sscal", "sscal", kAll, "none"},
        {"ssctr", "ssctr", kHostPair, "none"},       {"sswap", "sswap", kAll, "none"},
        {"zaxpby", "zaxpby", kAll, "none"},          {"zaxpy", "zaxpy", kAll, "none"},
        {"zaxpyi", "zaxpyi", kHostPair, "none"},     {"zcopy", "zcopy", kAll, "none"},
        {"zdotc", "zdotc_sub", kAll, "none"},        {"zdotci", "zdotci_sub", kHostPair, "none"},
        {"zdotu", "zdotu_sub", kAll, "none"},        {"zdotui", "zdotui_sub", kHostPair, "none"},
        {"zdrot", "zdrot", kAll, "none"},            {"zdscal", "zdscal", kAll, "none"},
        {"zgthr", "zgthr", kHostPair, "none"},       {"zgthrz", "zgthrz", kHostPair, "none"},
        {"zrot", "zrot", kAll, "none"},              {"zrotg", "zrotg", kNoIlp64, "none"},
        {"zscal", "zscal", kAll, "none"},            {"zsctr", "zsctr", kHostPair, "none"},
        {"zswap", "zswap", kAll, "none"},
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

struct Function {
    std::string name;
    std::set<std::string> aliases;
    const char* resolver;
    unsigned form;
};

// The six functions the naming rule gives a routine; each resolves its own
// first name.
std::vector<Function> functions_of(const std::string& stem, const std::string& host) {
    const std::string lp64 = "cblas_" + host;
    const std::string ilp64 = lp64 + "_64";
    const std::string offload = "wox_cblas_" + stem + "_omp_offload_";
    return {
        {lp64, {lp64 + "_", upper(lp64)}, "host", kLp64},
        {ilp64, {ilp64 + "_", upper(ilp64)}, "host", kIlp64},
        {offload + "ilp64", {}, "sycl:1", kOffload},
        {upper(offload + "ilp64"), {}, "sycl:1", kOffload},
        {offload + "lp64", {}, "sycl:1", kOffload},
        {upper(offload + "lp64"), {}, "sycl:1", kOffload},
    };
}

class CblasSzLevel12TableCases : public wox_test::EntryTableCases {
protected:
    // The functions of `forms` exist with exactly their names, back-end
    // name, resolver, failure rule and result; the others export no name.
    static void expect_routine(const std::string& stem, const std::string& host, unsigned forms,
                               const std::string& result) {
        for (const Function& want : functions_of(stem, host)) {
            SCOPED_TRACE(want.name);
            if (!(forms & want.form)) {
                EXPECT_FALSE(exported(want.name));
                for (const std::string& alias : want.aliases) EXPECT_FALSE(exported(alias)) << alias;
                continue;
            }
            const Row* row = find(want.name);
            ASSERT_NE(row, nullptr) << "no entry function " << want.name;
            EXPECT_EQ(row->aliases, want.aliases);
            EXPECT_EQ(row->backend, want.name);
            EXPECT_EQ(row->resolver, want.resolver);
            EXPECT_EQ(row->kind, "host");
            EXPECT_EQ(row->fail, "exit");
            EXPECT_EQ(row->result, result);
        }
    }
};

// Every level-1 routine has exactly its functions, names, back-end names,
// resolvers and result; the table of cases itself adds up to 39 LP64, 35
// ILP64 and 26 routines with offload entries.
TEST_F(CblasSzLevel12TableCases, Level1RoutinesHaveExactlyTheirFunctions) {
    int lp64 = 0, ilp64 = 0, offload = 0;
    for (const Routine& routine : level1()) {
        SCOPED_TRACE(routine.stem);
        expect_routine(routine.stem, routine.host, routine.forms, routine.result);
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
        expect_routine(stem, stem, kAll, "none");
    }
}

// The rows singled out by name: odd back-end names, the offload forms of
// routines without integers, the float results.
TEST_F(CblasSzLevel12TableCases, HandPickedRowsResolveTheirOwnNames) {
    struct Case {
        const char* function;
        const char* backend;
        const char* resolver;
        const char* result;
    };
    const std::vector<Case> cases = {
        {"cblas_zdotc_sub", "cblas_zdotc_sub", "host", "none"},
        {"cblas_zdotc_sub_64", "cblas_zdotc_sub_64", "host", "none"},
        {"WOX_CBLAS_ZDOTU_OMP_OFFLOAD_ILP64", "WOX_CBLAS_ZDOTU_OMP_OFFLOAD_ILP64", "sycl:1", "none"},
        {"wox_cblas_zdotc_omp_offload_ilp64", "wox_cblas_zdotc_omp_offload_ilp64", "sycl:1", "none"},
        {"WOX_CBLAS_SNRM2_OMP_OFFLOAD_LP64", "WOX_CBLAS_SNRM2_OMP_OFFLOAD_LP64", "sycl:1", "float"},
        {"cblas_scabs1", "cblas_scabs1", "host", "float"},
        {"cblas_sdot", "cblas_sdot", "host", "float"},
        {"wox_cblas_sdot_omp_offload_lp64", "wox_cblas_sdot_omp_offload_lp64", "sycl:1", "float"},
        {"cblas_sdoti_64", "cblas_sdoti_64", "host", "float"},
        {"wox_cblas_srotg_omp_offload_ilp64", "wox_cblas_srotg_omp_offload_ilp64", "sycl:1", "none"},
        {"wox_cblas_srotg_omp_offload_lp64", "wox_cblas_srotg_omp_offload_lp64", "sycl:1", "none"},
        {"WOX_CBLAS_SROTMG_OMP_OFFLOAD_ILP64", "WOX_CBLAS_SROTMG_OMP_OFFLOAD_ILP64", "sycl:1", "none"},
        {"wox_cblas_zrotg_omp_offload_lp64", "wox_cblas_zrotg_omp_offload_lp64", "sycl:1", "none"},
        {"wox_cblas_zaxpby_omp_offload_lp64", "wox_cblas_zaxpby_omp_offload_lp64", "sycl:1", "none"},
        {"cblas_sgthr_64", "cblas_sgthr_64", "host", "none"},
        {"cblas_sgemv_64", "cblas_sgemv_64", "host", "none"},
        {"WOX_CBLAS_ZHER_OMP_OFFLOAD_LP64", "WOX_CBLAS_ZHER_OMP_OFFLOAD_LP64", "sycl:1", "none"},
        {"wox_cblas_zher_omp_offload_lp64", "wox_cblas_zher_omp_offload_lp64", "sycl:1", "none"},
        {"WOX_CBLAS_ZTRSV_OMP_OFFLOAD_ILP64", "WOX_CBLAS_ZTRSV_OMP_OFFLOAD_ILP64", "sycl:1", "none"},
        {"cblas_stpsv_64", "cblas_stpsv_64", "host", "none"},
    };
    for (const Case& want : cases) {
        SCOPED_TRACE(want.function);
        const Row* row = find(want.function);
        ASSERT_NE(row, nullptr) << "no entry function " << want.function;
        EXPECT_EQ(row->backend, want.backend);
        EXPECT_EQ(row->resolver, want.resolver);
        EXPECT_EQ(row->result, want.result);
        EXPECT_EQ(row->fail, "exit");
    }
    // The Fortran-style spellings of a dot product are aliases of the one
    // function that resolves the lower-case name.
    const Row* lp64 = find("cblas_zdotc_sub");
    ASSERT_NE(lp64, nullptr);
    EXPECT_TRUE(lp64->aliases.count("cblas_zdotc_sub_"));
    const Row* ilp64 = find("cblas_zdotc_sub_64");
    ASSERT_NE(ilp64, nullptr);
    EXPECT_TRUE(ilp64->aliases.count("CBLAS_ZDOTC_SUB_64"));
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
