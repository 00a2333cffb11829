// Rows of the CBLAS extension tables (reduced-precision and integer matrix
// products with their packing companions, index searches, JIT creators),
// checked in the generated fixture (entries.tsv, named by WOX_ENTRIES_TSV):
// the ABI tests prove that every stub does what its row says, these cases
// prove that the rows say the right thing, so a mistyped row, forms cell or
// name form is caught by name.
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "cblas_table_cases.h"

namespace {

using wox_test::ends_with;

class CblasExtTableCases : public wox_test::CblasTableCases {};

TEST_F(CblasExtTableCases, HandPickedRowsCarryTheirNamesBackEndAndResult) {
    expect_host_rows({
        // Host entries: the three names of one function, each width resolving
        // its own lower-case name.
        {"cblas_hgemm", {"cblas_hgemm_", "CBLAS_HGEMM"}, "cblas_hgemm", "host", "none"},
        {"cblas_hgemm_64", {"cblas_hgemm_64_", "CBLAS_HGEMM_64"}, "cblas_hgemm_64", "host", "none"},
        {"cblas_gemm_s8u8s32", {"cblas_gemm_s8u8s32_", "CBLAS_GEMM_S8U8S32"}, "cblas_gemm_s8u8s32", "host", "none"},
        {"cblas_gemm_s16s16s32_64", {"cblas_gemm_s16s16s32_64_", "CBLAS_GEMM_S16S16S32_64"},
         "cblas_gemm_s16s16s32_64", "host", "none"},
        {"cblas_gemm_bf16bf16f32_compute", {"cblas_gemm_bf16bf16f32_compute_", "CBLAS_GEMM_BF16BF16F32_COMPUTE"},
         "cblas_gemm_bf16bf16f32_compute", "host", "none"},
        // The size queries are the only narrow-product entries with a result.
        {"cblas_gemm_s8u8s32_pack_get_size",
         {"cblas_gemm_s8u8s32_pack_get_size_", "CBLAS_GEMM_S8U8S32_PACK_GET_SIZE"},
         "cblas_gemm_s8u8s32_pack_get_size", "host", "integer"},
        {"cblas_hgemm_pack_get_size_64", {"cblas_hgemm_pack_get_size_64_", "CBLAS_HGEMM_PACK_GET_SIZE_64"},
         "cblas_hgemm_pack_get_size_64", "host", "integer"},
        // Offload entries: one name each, resolved as exported, in its own case,
        // in the device BLAS library.
        {"wox_cblas_hgemm_omp_offload_lp64", {}, "wox_cblas_hgemm_omp_offload_lp64", "sycl:1", "none"},
        {"WOX_CBLAS_HGEMM_OMP_OFFLOAD_LP64", {}, "WOX_CBLAS_HGEMM_OMP_OFFLOAD_LP64", "sycl:1", "none"},
        {"wox_cblas_gemm_s8u8s32_omp_offload_ilp64", {}, "wox_cblas_gemm_s8u8s32_omp_offload_ilp64", "sycl:1",
         "none"},
        // Index searches.
        {"cblas_izamax", {"cblas_izamax_", "CBLAS_IZAMAX"}, "cblas_izamax", "host", "integer"},
        {"cblas_izamax_64", {"cblas_izamax_64_", "CBLAS_IZAMAX_64"}, "cblas_izamax_64", "host", "integer"},
        {"cblas_isamin", {"cblas_isamin_", "CBLAS_ISAMIN"}, "cblas_isamin", "host", "integer"},
        {"wox_cblas_izamin_omp_offload_ilp64", {}, "wox_cblas_izamin_omp_offload_ilp64", "sycl:1", "integer"},
        {"WOX_CBLAS_IZAMIN_OMP_OFFLOAD_ILP64", {}, "WOX_CBLAS_IZAMIN_OMP_OFFLOAD_ILP64", "sycl:1", "integer"},
        {"WOX_CBLAS_IDAMAX_OMP_OFFLOAD_LP64", {}, "WOX_CBLAS_IDAMAX_OMP_OFFLOAD_LP64", "sycl:1", "integer"},
        // JIT creators: the whole lower-case name is the C name.
        {"wox_cblas_jit_create_dgemm", {"wox_cblas_jit_create_dgemm_", "WOX_CBLAS_JIT_CREATE_DGEMM"},
         "wox_cblas_jit_create_dgemm", "host", "integer"},
        {"wox_cblas_jit_create_dgemm_64", {"wox_cblas_jit_create_dgemm_64_", "WOX_CBLAS_JIT_CREATE_DGEMM_64"},
         "wox_cblas_jit_create_dgemm_64", "host", "integer"},
        {"wox_cblas_jit_create_cgemm", {"wox_cblas_jit_create_cgemm_", "WOX_CBLAS_JIT_CREATE_CGEMM"},
         "wox_cblas_jit_create_cgemm", "host", "integer"},
        {"wox_cblas_jit_create_zgemm_64", {"wox_cblas_jit_create_zgemm_64_", "WOX_CBLAS_JIT_CREATE_ZGEMM_64"},
         "wox_cblas_jit_create_zgemm_64", "host", "integer"},
    });
}

// One routine of these tables: its C name (lower case, without a width
// suffix), whether it has the four offload entries, and its result.
struct Routine {
    std::string c_name;
    bool offload;
    const char* result;
};

std::vector<Routine> routines() {
    std::vector<Routine> out;
    for (const char* product : {"gemm_bf16bf16f32", "gemm_f16f16f32", "gemm_s16s16s32", "gemm_s8u8s32", "hgemm"}) {
        std::string base = std::string("cblas_") + product;
        out.push_back({base, base != "cblas_gemm_s16s16s32", "none"});
        out.push_back({base + "_compute", false, "none"});
        out.push_back({base + "_pack", false, "none"});
        out.push_back({base + "_pack_get_size", false, "integer"});
    }
    for (const char* search : {"isamax", "idamax", "icamax", "izamax", "isamin", "idamin", "icamin", "izamin"})
        out.push_back({std::string("cblas_") + search, true, "integer"});
    for (const char* precision : {"s", "d", "c", "z"})
        out.push_back({std::string("wox_cblas_jit_create_") + precision + "gemm", false, "integer"});
    return out;
}

// The routine an entry function of these tables belongs to: its name in
// lower case without the width or offload suffix and without a leading
// cblas_ / wox_cblas_ (the JIT creators keep theirs); empty for any other
// function. Offload and cblas_ look-alikes of a JIT creator map to it too,
// so that a stray form of one is counted.
std::string routine_of(const std::string& function) {
    std::string name = function;
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const char* suffix : {"_omp_offload_ilp64", "_omp_offload_lp64", "_64"})
        if (ends_with(name, suffix)) {
            name.resize(name.size() - std::string(suffix).size());
            break;
        }
    std::string stem;
    if (name.rfind("wox_cblas_", 0) == 0) stem = name.substr(10);
    else if (name.rfind("cblas_", 0) == 0) stem = name.substr(6);
    else return "";
    for (const Routine& routine : routines()) {
        bool jit = routine.c_name.rfind("wox_cblas_", 0) == 0;
        std::string routine_stem = routine.c_name.substr(jit ? 10 : 6);
        if (stem == routine_stem) return routine.c_name;
    }
    return "";
}

// Every routine has exactly its entry functions: LP64 and ILP64 host
// functions with three names each, resolving their own lower-case names
// through the host resolver, and, where it has them, four offload functions
// of one name each, resolving that name in device library 1; all with
// exit-and-return failure and the routine's result.
TEST_F(CblasExtTableCases, EveryRoutineHasExactlyItsEntryFunctions) {
    std::map<std::string, std::set<std::string>> found;
    for (const auto& [function, row] : rows_) {
        std::string routine = routine_of(function);
        if (!routine.empty()) found[routine].insert(function);
    }
    for (const Routine& routine : routines()) {
        SCOPED_TRACE(routine.c_name);
        unsigned forms = routine.offload ? wox_test::kAllSix : wox_test::kHostPair;
        expect_routine(routine.c_name, routine.c_name, forms, routine.result);
        // No stray function of the routine beyond its forms.
        std::set<std::string> functions;
        for (const wox_test::CblasFunction& function : wox_test::cblas_functions(routine.c_name, routine.c_name))
            if (forms & function.form) functions.insert(function.name);
        EXPECT_EQ(found[routine.c_name], functions);
    }
}

// The totals: 56 entry functions in each of the two families; the narrow
// products 40 host and 16 offload functions under 136 names, the index
// searches and JIT creators 24 host and 32 offload functions under 104.
TEST_F(CblasExtTableCases, FamiliesHaveTheirTotals) {
    struct Count {
        int host = 0, offload = 0, names = 0;
    };
    std::map<std::string, Count> counts;
    for (const auto& [function, row] : rows_) {
        std::string routine = routine_of(function);
        if (routine.empty()) continue;
        bool narrow = routine.find("gemm") != std::string::npos && routine.rfind("wox_cblas_jit", 0) != 0;
        Count& count = counts[narrow ? "narrow" : "index_jit"];
        (row.resolver == "host" ? count.host : count.offload) += 1;
        count.names += 1 + static_cast<int>(row.aliases.size());
    }
    EXPECT_EQ(counts["narrow"].host, 40);
    EXPECT_EQ(counts["narrow"].offload, 16);
    EXPECT_EQ(counts["narrow"].names, 136);
    EXPECT_EQ(counts["index_jit"].host, 24);
    EXPECT_EQ(counts["index_jit"].offload, 32);
    EXPECT_EQ(counts["index_jit"].names, 104);
}

// Entries that must stay apart: the widths and the four offload forms of one
// routine, a routine and its companions, the largest and smallest searches,
// and the C entries beside the Fortran-convention ones of the same routine.
TEST_F(CblasExtTableCases, LookAlikeEntriesAreSeparate) {
    const std::vector<std::pair<std::string, std::string>> pairs = {
        {"cblas_hgemm", "cblas_hgemm_64"},
        {"wox_cblas_hgemm_omp_offload_lp64", "WOX_CBLAS_HGEMM_OMP_OFFLOAD_LP64"},
        {"wox_cblas_hgemm_omp_offload_lp64", "wox_cblas_hgemm_omp_offload_ilp64"},
        {"WOX_CBLAS_HGEMM_OMP_OFFLOAD_ILP64", "WOX_CBLAS_HGEMM_OMP_OFFLOAD_LP64"},
        {"WOX_CBLAS_IDAMAX_OMP_OFFLOAD_LP64", "wox_cblas_idamax_omp_offload_lp64"},
        {"WOX_CBLAS_IDAMAX_OMP_OFFLOAD_LP64", "WOX_CBLAS_IDAMAX_OMP_OFFLOAD_ILP64"},
        {"cblas_hgemm_pack", "cblas_hgemm_pack_get_size"},
        {"cblas_gemm_f16f16f32", "cblas_gemm_bf16bf16f32"},
        {"cblas_gemm_s8u8s32", "cblas_gemm_s8u8s32_compute"},
        {"cblas_izamax", "cblas_izamax_64"},
        {"cblas_isamax", "cblas_isamin"},
        {"cblas_icamax", "cblas_izamax"},
        {"wox_cblas_jit_create_dgemm", "wox_cblas_jit_create_dgemm_64"},
        {"wox_cblas_jit_create_cgemm", "wox_cblas_jit_create_zgemm"},
        {"wox_cblas_jit_create_dgemm", "wox_jit_create_dgemm"},
        {"cblas_hgemm", "hgemm"},
        {"cblas_isamax", "isamax"},
    };
    expect_separate_entries(pairs);
}

// Names the tables must not produce: offload forms of the host-only routines
// and of the JIT creators, cblas_ forms of the JIT creators, further names
// of an offload entry, and the narrow products under other spellings.
TEST_F(CblasExtTableCases, AbsentNamesAreNotExported) {
    for (const char* name : {
             "wox_cblas_gemm_s16s16s32_omp_offload_lp64", "WOX_CBLAS_GEMM_S16S16S32_OMP_OFFLOAD_ILP64",
             "wox_cblas_gemm_s8u8s32_compute_omp_offload_lp64", "WOX_CBLAS_HGEMM_PACK_OMP_OFFLOAD_LP64",
             "wox_cblas_gemm_bf16bf16f32_pack_get_size_omp_offload_ilp64",
             "wox_cblas_jit_create_dgemm_omp_offload_lp64", "WOX_CBLAS_JIT_CREATE_SGEMM_OMP_OFFLOAD_ILP64",
             "wox_wox_cblas_jit_create_zgemm_omp_offload_lp64", "cblas_jit_create_dgemm", "CBLAS_JIT_CREATE_DGEMM",
             "cblas_wox_cblas_jit_create_dgemm", "CBLAS_WOX_CBLAS_JIT_CREATE_DGEMM_64",
             "wox_cblas_hgemm_omp_offload_lp64_",
             "wox_cblas_hgemm_omp_offload", "cblas_hgemm_omp_offload_lp64", "wox_cblas_izamax_64", "cblas_izamax_sub",
             "CBLAS_hgemm", "cblas_HGEMM", "cblas_hgemm_64_omp_offload_lp64", "cblas_gemm_s8u8s32_pack_get_size_64__",
         }) {
        EXPECT_FALSE(exported(name)) << name;
    }
}

}  // namespace
