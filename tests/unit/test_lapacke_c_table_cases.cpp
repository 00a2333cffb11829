// Rows of the single-complex LAPACKE tables (vector NaN check, bidiagonal,
// general, Hermitian and Hessenberg types), checked in the generated fixture
// (entries.tsv, named by WOX_ENTRIES_TSV): the ABI tests prove that every
// stub does what its row says, these cases prove that the rows say the right
// thing, so a mistyped row or forms cell is caught by name.
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "entries_fixture.h"

namespace {


using wox_test::ends_with;
using wox_test::upper;

// The operation of an entry function: its name without LAPACKE_, _64, _work.
std::string stem_of(std::string function) {
    function.erase(0, 8);
    if (ends_with(function, "_64")) function.resize(function.size() - 3);
    if (ends_with(function, "_work")) function.resize(function.size() - 5);
    return function;
}

// The single-complex operations of these tables are the vector check and
// those whose type letters begin with b, g or h; the other single-complex
// LAPACKE operations (la ... up) and the extensions (wox_...) are elsewhere.
bool in_range(const std::string& function) {
    return function.rfind("LAPACKE_c", 0) == 0 && function.size() > 9 &&
           std::string("_bgh").find(function[9]) != std::string::npos;
}

bool is_utility(const std::string& stem) {
    return ends_with(stem, "_nancheck") || ends_with(stem, "_trans") || ends_with(stem, "_transc");
}

class LapackeCTableCases : public wox_test::EntryTableCases {};

TEST_F(LapackeCTableCases, HandPickedRowsCarryTheirNamesBackEndAndResult) {
    expect_host_rows({
        // The four entry functions of the model operation: _64 after _work,
        // before the trailing underscore; each resolves its own first name.
        {"LAPACKE_cgesv", {"LAPACKE_CGESV", "lapacke_cgesv", "lapacke_cgesv_"}, "LAPACKE_cgesv", "host", "status"},
        {"LAPACKE_cgesv_64", {"LAPACKE_CGESV_64", "lapacke_cgesv_64", "lapacke_cgesv_64_"}, "LAPACKE_cgesv_64",
         "host", "status"},
        {"LAPACKE_cgesv_work", {"LAPACKE_CGESV_WORK", "lapacke_cgesv_work", "lapacke_cgesv_work_"},
         "LAPACKE_cgesv_work", "host", "status"},
        {"LAPACKE_cgesv_work_64", {"LAPACKE_CGESV_WORK_64", "lapacke_cgesv_work_64", "lapacke_cgesv_work_64_"},
         "LAPACKE_cgesv_work_64", "host", "status"},
        // Utilities: the vector check, a NaN check and the conjugating
        // transposition, which is its own entry beside cge_trans.
        {"LAPACKE_c_nancheck", {"LAPACKE_C_NANCHECK", "lapacke_c_nancheck", "lapacke_c_nancheck_"},
         "LAPACKE_c_nancheck", "host", "logical"},
        {"LAPACKE_chp_nancheck_64", {"LAPACKE_CHP_NANCHECK_64", "lapacke_chp_nancheck_64", "lapacke_chp_nancheck_64_"},
         "LAPACKE_chp_nancheck_64", "host", "logical"},
        {"LAPACKE_cge_transc_64", {"LAPACKE_CGE_TRANSC_64", "lapacke_cge_transc_64", "lapacke_cge_transc_64_"},
         "LAPACKE_cge_transc_64", "host", "none"},
        {"LAPACKE_chs_trans", {"LAPACKE_CHS_TRANS", "lapacke_chs_trans", "lapacke_chs_trans_"}, "LAPACKE_chs_trans",
         "host", "none"},
        // The LP64-only operation.
        {"LAPACKE_cgetsqrhrt_work", {"LAPACKE_CGETSQRHRT_WORK", "lapacke_cgetsqrhrt_work", "lapacke_cgetsqrhrt_work_"},
         "LAPACKE_cgetsqrhrt_work", "host", "status"},
        // Stems with digits and inner underscores keep them in every name.
        {"LAPACKE_chetrf_rook_work_64",
         {"LAPACKE_CHETRF_ROOK_WORK_64", "lapacke_chetrf_rook_work_64", "lapacke_chetrf_rook_work_64_"},
         "LAPACKE_chetrf_rook_work_64", "host", "status"},
        {"LAPACKE_chesv_aa_2stage_64",
         {"LAPACKE_CHESV_AA_2STAGE_64", "lapacke_chesv_aa_2stage_64", "lapacke_chesv_aa_2stage_64_"},
         "LAPACKE_chesv_aa_2stage_64", "host", "status"},
        {"LAPACKE_cbbcsd_work", {"LAPACKE_CBBCSD_WORK", "lapacke_cbbcsd_work", "lapacke_cbbcsd_work_"},
         "LAPACKE_cbbcsd_work", "host", "status"},
        {"LAPACKE_cggsvd3_64", {"LAPACKE_CGGSVD3_64", "lapacke_cggsvd3_64", "lapacke_cggsvd3_64_"},
         "LAPACKE_cggsvd3_64", "host", "status"},
        {"LAPACKE_chgeqz_work_64", {"LAPACKE_CHGEQZ_WORK_64", "lapacke_chgeqz_work_64", "lapacke_chgeqz_work_64_"},
         "LAPACKE_chgeqz_work_64", "host", "status"},
        {"LAPACKE_chseqr_work_64", {"LAPACKE_CHSEQR_WORK_64", "lapacke_chseqr_work_64", "lapacke_chseqr_work_64_"},
         "LAPACKE_chseqr_work_64", "host", "status"},
    });
}

// Every entry function of the range: its four names, its own name as the
// back-end name, the host template with exit-and-return failure, and a
// result kind that follows its operation.
TEST_F(LapackeCTableCases, EveryEntryHasFourNamesAndResolvesItsOwnName) {
    int checked = 0;
    for (const auto& [function, row] : rows_) {
        if (!in_range(function)) continue;
        SCOPED_TRACE(function);
        ++checked;
        std::string tail = function.substr(8);
        std::set<std::string> want = {"LAPACKE_" + upper(tail), "lapacke_" + tail, "lapacke_" + tail + "_"};
        EXPECT_EQ(row.aliases, want);
        EXPECT_EQ(row.backend, function);
        EXPECT_EQ(row.kind, "host");
        EXPECT_EQ(row.resolver, "host");
        EXPECT_EQ(row.fail, "exit");
        std::string stem = stem_of(function);
        const char* result = ends_with(stem, "_nancheck")                               ? "logical"
                             : (ends_with(stem, "_trans") || ends_with(stem, "_transc")) ? "none"
                                                                                         : "status";
        EXPECT_EQ(row.result, result);
    }
    EXPECT_GT(checked, 0);
}

// 175 operations: computational and driver operations with all four entry
// functions, the utilities with the two plain forms, cgetsqrhrt with the
// two LP64 forms; 664 entry functions under 2,656 names.
TEST_F(LapackeCTableCases, OperationsHaveExactlyTheirEntryFunctions) {
    std::map<std::string, std::set<std::string>> by_stem;
    int names = 0;
    for (const auto& [function, row] : rows_) {
        if (!in_range(function)) continue;
        by_stem[stem_of(function)].insert(function);
        names += 1 + static_cast<int>(row.aliases.size());
    }
    int utilities = 0;
    for (const auto& [stem, functions] : by_stem) {
        SCOPED_TRACE(stem);
        std::string base = "LAPACKE_" + stem;
        std::set<std::string> want;
        if (is_utility(stem)) {
            ++utilities;
            want = {base + "_64", base};
        } else if (stem == "cgetsqrhrt") {
            want = {base, base + "_work"};
        } else {
            want = {base + "_64", base, base + "_work_64", base + "_work"};
        }
        EXPECT_EQ(functions, want);
    }
    size_t functions = 0;
    for (const auto& [stem, set] : by_stem) functions += set.size();
    EXPECT_EQ(by_stem.size(), 175u);
    EXPECT_EQ(utilities, 17);  // 9 NaN checks, 8 transpositions
    EXPECT_EQ(functions, 664u);
    EXPECT_EQ(names, 2656);
}

// Entries that must stay apart: the forms of one operation and look-alike
// operations each have their own slot and back-end name.
TEST_F(LapackeCTableCases, LookAlikeEntriesAreSeparate) {
    const std::vector<std::pair<std::string, std::string>> pairs = {
        {"LAPACKE_cgesv", "LAPACKE_cgesv_64"},     {"LAPACKE_chetrf", "LAPACKE_chetrf_work"},
        {"LAPACKE_cge_trans", "LAPACKE_cge_transc"}, {"LAPACKE_cgetrf", "LAPACKE_cgetrf2"},
        {"LAPACKE_cgges", "LAPACKE_cgges3"},       {"LAPACKE_chetrs_aa", "LAPACKE_chetrs_aa_2stage"},
    };
    expect_separate_entries(pairs);
}

// Names the tables must not produce: no ILP64 forms of cgetsqrhrt, no work
// forms of the utilities, no _64 before _work, no mixed-case upper names.
TEST_F(LapackeCTableCases, AbsentNamesAreNotExported) {
    for (const char* name :
         {"LAPACKE_cgetsqrhrt_64", "LAPACKE_CGETSQRHRT_64", "lapacke_cgetsqrhrt_64", "lapacke_cgetsqrhrt_64_",
          "LAPACKE_cgetsqrhrt_work_64", "LAPACKE_CGETSQRHRT_WORK_64", "lapacke_cgetsqrhrt_work_64_",
          "LAPACKE_c_nancheck_work", "LAPACKE_cge_trans_work", "LAPACKE_cge_transc_work_64",
          "LAPACKE_chp_nancheck_work", "lapacke_chs_trans_work_", "LAPACKE_cgesv_64_work", "lapacke_cgesv_64_work_",
          "LAPACKE_CGESV_work", "LAPACKE_CGESV_WORK_64_", "LAPACKE_cgesv_", "lapacke_CGESV"}) {
        EXPECT_FALSE(exported(name)) << name;
    }
}

}  // namespace
