// Hand-picked rows of the BLAS Fortran-interface tables, checked in the
// generated fixture (entries.tsv, named by WOX_ENTRIES_TSV): the ABI tests
// prove that every stub does what its row says, these cases prove that the
// rows say the right thing, so a mistyped table row is caught by name.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "entries_fixture.h"

namespace {

using wox_test::EntryTableCases;
using Row = wox_test::EntryRow;

class BlasTableCases : public EntryTableCases {};

struct Expected {
    const char* function;
    std::set<std::string> aliases;
    const char* backend;
    const char* kind;
    int words;  // -1 for host stubs
    std::vector<std::string> appended;
    const char* fail;
};

const std::vector<Expected>& expected_rows() {
    static const std::vector<Expected> rows = {
        // Four CHARACTER arguments after eleven: four 1s as arguments 12-15.
        {"dtrsm", {"dtrsm_", "DTRSM", "wox_blas__dtrsm"}, "DTRSM", "fortran", 11, {"1", "1", "1", "1"}, "silent"},
        // The model member and its ILP64 twin: separate rows, separate back-end names.
        {"dgemm", {"dgemm_", "DGEMM", "wox_blas__dgemm"}, "DGEMM", "fortran", 13, {"1", "1"}, "silent"},
        {"dgemm_64", {"dgemm_64_", "DGEMM_64"}, "DGEMM_64", "fortran", 13, {"1", "1"}, "silent"},
        // Size query: four arguments and its one hidden length as the fifth word.
        {"dgemm_pack_get_size",
         {"dgemm_pack_get_size_", "DGEMM_PACK_GET_SIZE", "wox_blas__dgemm_pack_get_size"},
         "DGEMM_PACK_GET_SIZE", "fortran", 4, {"1"}, "silent"},
        {"gemm_s8u8s32_pack_get_size_64", {"gemm_s8u8s32_pack_get_size_64_", "GEMM_S8U8S32_PACK_GET_SIZE_64"},
         "GEMM_S8U8S32_PACK_GET_SIZE_64", "fortran", 4, {"1"}, "silent"},
        // COMPLEX-valued functions carry the result address as one more word.
        {"cdotc", {"cdotc_", "CDOTC", "wox_blas__cdotc"}, "CDOTC", "fortran", 6, {}, "silent"},
        {"zdotci_64", {"zdotci_64_", "ZDOTCI_64"}, "ZDOTCI_64", "fortran", 5, {}, "silent"},
        // Real-sine and complex-sine rotations are different routines.
        {"csrot", {"csrot_", "CSROT", "wox_blas__csrot"}, "CSROT", "fortran", 7, {}, "silent"},
        {"crot", {"crot_", "CROT", "wox_blas__crot"}, "CROT", "fortran", 7, {}, "silent"},
        // Level 2: one hidden length as the first stack word; three after seven.
        {"sspr", {"sspr_", "SSPR", "wox_blas__sspr"}, "SSPR", "fortran", 6, {"1"}, "silent"},
        {"ztpsv_64", {"ztpsv_64_", "ZTPSV_64"}, "ZTPSV_64", "fortran", 7, {"1", "1", "1"}, "silent"},
        {"zgem2vc_64", {"zgem2vc_64_", "ZGEM2VC_64"}, "ZGEM2VC_64", "fortran", 14, {}, "silent"},
        // Level-3 extensions.
        {"cgemmt", {"cgemmt_", "CGEMMT", "wox_blas__cgemmt"}, "CGEMMT", "fortran", 13, {"1", "1", "1"}, "silent"},
        {"dptrmm", {"dptrmm_", "DPTRMM", "wox_blas__dptrmm"}, "DPTRMM", "fortran", 10, {"1", "1", "1", "1"},
         "silent"},
        // Group batch: the batch zero first, then the hidden lengths; strided batch: no zero.
        {"dgemm_batch", {"dgemm_batch_", "DGEMM_BATCH", "wox_blas__dgemm_batch"}, "DGEMM_BATCH", "fortran", 15,
         {"0", "1", "1"}, "silent"},
        {"saxpy_batch", {"saxpy_batch_", "SAXPY_BATCH", "wox_blas__saxpy_batch"}, "SAXPY_BATCH", "fortran", 8,
         {"0"}, "silent"},
        {"dtrsm_batch_strided",
         {"dtrsm_batch_strided_", "DTRSM_BATCH_STRIDED", "wox_blas__dtrsm_batch_strided"},
         "DTRSM_BATCH_STRIDED", "fortran", 14, {"1", "1", "1", "1"}, "silent"},
        // Three-name forms: direct, compact and JIT routines.
        {"dtrsm_direct", {"dtrsm_direct_", "DTRSM_DIRECT"}, "DTRSM_DIRECT", "fortran", 12, {"1", "1", "1", "1"},
         "silent"},
        {"wox_dgemm_compact_64", {"wox_dgemm_compact_64_", "WOX_DGEMM_COMPACT_64"}, "WOX_DGEMM_COMPACT_64",
         "fortran", 14, {}, "silent"},
        {"wox_jit_destroy_64", {"wox_jit_destroy_64_", "WOX_JIT_DESTROY_64"}, "WOX_JIT_DESTROY_64", "fortran", 1,
         {}, "silent"},
        {"wox_get_format_compact", {"wox_get_format_compact_", "WOX_GET_FORMAT_COMPACT"},
         "WOX_GET_FORMAT_COMPACT", "fortran", 0, {}, "silent"},
        // Matrix copy: host stubs with exit-and-return failure; two entries per
        // operation and precision, each resolving its own first name.
        {"wox_cimatcopy", {"wox_cimatcopy_", "WOX_CIMATCOPY"}, "wox_cimatcopy", "host", -1, {}, "exit"},
        {"WOX_Cimatcopy", {}, "WOX_Cimatcopy", "host", -1, {}, "exit"},
        {"wox_zomatadd_batch_strided", {"wox_zomatadd_batch_strided_", "WOX_ZOMATADD_BATCH_STRIDED"},
         "wox_zomatadd_batch_strided", "host", -1, {}, "exit"},
        {"WOX_Zomatadd_batch_strided", {}, "WOX_Zomatadd_batch_strided", "host", -1, {}, "exit"},
    };
    return rows;
}

TEST_F(BlasTableCases, HandPickedRowsCarryTheirNamesLayoutAndFailureRule) {
    for (const Expected& want : expected_rows()) {
        SCOPED_TRACE(want.function);
        const Row* row = find(want.function);
        ASSERT_NE(row, nullptr) << "no entry function " << want.function;
        EXPECT_EQ(row->aliases, want.aliases);
        EXPECT_EQ(row->backend, want.backend);
        EXPECT_EQ(row->kind, want.kind);
        EXPECT_EQ(row->words, want.words);
        EXPECT_EQ(row->appended, want.appended);
        EXPECT_EQ(row->fail, want.fail);
    }
}

// The size queries are the only entries that jump with an appended value:
// their hidden length must land in the fifth argument register.
TEST_F(BlasTableCases, SizeQueriesAppendTheirLengthAsTheFifthRegisterWord) {
    for (const char* stem : {"sgemm", "dgemm", "hgemm", "gemm_bf16bf16f32", "gemm_f16f16f32", "gemm_s16s16s32",
                             "gemm_s8u8s32"}) {
        for (const char* width : {"", "_64"}) {
            std::string function = std::string(stem) + "_pack_get_size" + width;
            SCOPED_TRACE(function);
            const Row* row = find(function);
            ASSERT_NE(row, nullptr);
            EXPECT_EQ(row->words + static_cast<int>(row->appended.size()), 5);
            EXPECT_EQ(row->appended, std::vector<std::string>{"1"});
        }
    }
}

// Entries that must exist separately, never as aliases of one another.
TEST_F(BlasTableCases, LookAlikeRoutinesAreSeparateEntries) {
    const std::vector<std::pair<std::string, std::string>> pairs = {
        {"csrot", "crot"},       {"csscal", "cscal"},      {"dgemm", "dgemm_64"},
        {"dzasum", "dzasum_64"}, {"wox_simatcopy", "WOX_Simatcopy"},
    };
    expect_separate_entries(pairs);
}

// Names the tables must not produce: the LP64-only routines have no ILP64
// twin, the three-name forms no prefixed alias, the matrix copy entries no
// ILP64 form, and gemm3m no real batch routines.
TEST_F(BlasTableCases, AbsentNamesAreNotExported) {
    for (const char* name :
         {"dgemm_direct_64", "sdot_direct_64_", "ZAXPY_DIRECT_64", "wox_get_format_compact_64",
          "wox_blas__dgemm_direct", "wox_blas__wox_dgemm_compact", "wox_blas__wox_jit_destroy",
          "wox_blas__dgemm_64", "wox_simatcopy_64", "WOX_Simatcopy_64", "sgemm3m_batch", "dgemm3m_batch_strided"}) {
        EXPECT_FALSE(exported(name)) << name;
    }
}

}  // namespace
