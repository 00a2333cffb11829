// Rows of the LAPACKE tables of the four precisions, the extension entries
// and the general utilities, checked in the generated fixture (entries.tsv,
// named by WOX_ENTRIES_TSV): the ABI tests prove that every stub does what
// its row says, these cases prove that the rows say the right thing, so a
// mistyped row or forms cell is caught by name.
#include <gtest/gtest.h>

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

bool is_utility(const std::string& stem) {
    return ends_with(stem, "_nancheck") || ends_with(stem, "_trans") || ends_with(stem, "_transc");
}

// The four names of an entry function, by the LAPACKE rule.
std::set<std::string> lapacke_aliases(const std::string& function) {
    std::string tail = function.substr(8);
    return {"LAPACKE_" + upper(tail), "lapacke_" + tail, "lapacke_" + tail + "_"};
}

// The general utilities and the error report: one function each.
const std::map<std::string, std::string>& general_entries() {
    static const std::map<std::string, std::string> results = {
        {"LAPACKE_get_nancheck", "int32"}, {"LAPACKE_set_nancheck", "none"}, {"LAPACKE_lsame", "logical"},
        {"LAPACKE_ilaver", "none"},      {"LAPACKE_xerbla", "none"}};
    return results;
}

// What sets one precision's LAPACKE family apart: the operations without
// ILP64 entries, those with a floating result (and its word), and totals.
struct Precision {
    char letter;
    std::set<std::string> lp64_only;
    std::set<std::string> floating;
    const char* floating_word;
    size_t operations, utilities, functions;
};

const std::vector<Precision>& precisions() {
    static const std::vector<Precision> list = {
        {'c',
         {"cgetsqrhrt", "cungtsqr_row"},
         {"clangb", "clange", "clanhe", "clansy", "clantr", "clacrm", "clarcm"},
         "float",
         366,
         41,
         1378},
        {'d',
         {"dgetsqrhrt", "dlamch", "dlapy2", "dlapy3", "dlartgp", "dlartgs", "dorgtsqr_row"},
         {"dlamch", "dlangb", "dlange", "dlansy", "dlantr", "dlapy2", "dlapy3"},
         "double",
         337,
         36,
         1262},
        {'s',
         {"sgetsqrhrt", "sorgtsqr_row", "slamch", "slapy2", "slapy3", "slartgp", "slartgs"},
         {"slamch", "slangb", "slange", "slansy", "slantr", "slapy2", "slapy3"},
         "float",
         335,
         36,
         1254},
        {'z',
         {"zgetsqrhrt", "zungtsqr_row"},
         {"zlangb", "zlange", "zlanhe", "zlansy", "zlantr", "zlacrm", "zlarcm"},
         "double",
         368,
         41,
         1386},
    };
    return list;
}

std::string precision_name(const ::testing::TestParamInfo<Precision>& info) {
    return std::string(1, info.param.letter);
}

class LapackeTableCases : public wox_test::EntryTableCases {
protected:
    // The LAPACKE entry functions of precision p.
    static std::vector<std::string> family(char p) {
        std::vector<std::string> out;
        const std::string prefix = std::string("LAPACKE_") + p;
        for (const auto& [function, row] : rows_)
            if (function.rfind(prefix, 0) == 0 && !general_entries().count(function)) out.push_back(function);
        return out;
    }
};

class LapackePrecisionCases : public LapackeTableCases, public ::testing::WithParamInterface<Precision> {};

// Every entry function: its four names, its own name as the back-end name,
// the host template with exit-and-return failure, and a result kind that
// follows its operation.
TEST_P(LapackePrecisionCases, EveryEntryHasFourNamesAndResolvesItsOwnName) {
    const Precision& precision = GetParam();
    for (const std::string& function : family(precision.letter)) {
        SCOPED_TRACE(function);
        const wox_test::EntryRow& row = *find(function);
        EXPECT_EQ(row.aliases, lapacke_aliases(function));
        EXPECT_EQ(row.backend, function);
        EXPECT_EQ(row.kind, "host");
        EXPECT_EQ(row.resolver, "host");
        EXPECT_EQ(row.fail, "exit");
        std::string stem = stem_of(function);
        std::string result = ends_with(stem, "_nancheck")               ? "logical"
                             : is_utility(stem)                         ? "none"
                             : precision.floating.count(stem) ? precision.floating_word
                                                                        : "status";
        EXPECT_EQ(row.result, result);
    }
}

// Operations with all four entry functions, the utilities with the two
// plain forms, the LP64-only operations with the two LP64 forms; totals.
TEST_P(LapackePrecisionCases, OperationsHaveExactlyTheirEntryFunctions) {
    const Precision& precision = GetParam();
    std::map<std::string, std::set<std::string>> by_stem;
    size_t names = 0;
    for (const std::string& function : family(precision.letter)) {
        by_stem[stem_of(function)].insert(function);
        names += 1 + find(function)->aliases.size();
    }
    size_t utilities = 0, functions = 0;
    std::set<std::string> lp64_only;
    for (const auto& [stem, found] : by_stem) {
        SCOPED_TRACE(stem);
        std::string base = "LAPACKE_" + stem;
        std::set<std::string> want = {base + "_64", base, base + "_work_64", base + "_work"};
        if (is_utility(stem)) {
            ++utilities;
            want = {base + "_64", base};
        } else if (precision.lp64_only.count(stem)) {
            lp64_only.insert(stem);
            want = {base, base + "_work"};
        }
        EXPECT_EQ(found, want);
        functions += found.size();
    }
    EXPECT_EQ(lp64_only, precision.lp64_only);
    EXPECT_EQ(by_stem.size(), precision.operations);
    EXPECT_EQ(utilities, precision.utilities);
    EXPECT_EQ(functions, precision.functions);
    EXPECT_EQ(names, 4 * functions);
}

INSTANTIATE_TEST_SUITE_P(Precisions, LapackePrecisionCases, ::testing::ValuesIn(precisions()), precision_name);

// Rows singled out by name: the model operation's four functions, the
// utilities, the LP64-only operations, stems with digits and inner
// underscores, the longest lists.
TEST_F(LapackeTableCases, HandPickedRowsCarryTheirNamesAndResult) {
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"LAPACKE_cgesv", "status"},
        {"LAPACKE_cgesv_64", "status"},
        {"LAPACKE_cgesv_work", "status"},
        {"LAPACKE_cgesv_work_64", "status"},
        {"LAPACKE_c_nancheck", "logical"},
        {"LAPACKE_chp_nancheck_64", "logical"},
        {"LAPACKE_cge_transc_64", "none"},
        {"LAPACKE_chs_trans", "none"},
        {"LAPACKE_cgetsqrhrt_work", "status"},
        {"LAPACKE_cungtsqr_row_work", "status"},
        {"LAPACKE_chetrf_rook_work_64", "status"},
        {"LAPACKE_chesv_aa_2stage_64", "status"},
        {"LAPACKE_cbbcsd_work", "status"},
        {"LAPACKE_cggsvd3_64", "status"},
        {"LAPACKE_chgeqz_work_64", "status"},
        {"LAPACKE_clange", "float"},
        {"LAPACKE_clacrm_work_64", "float"},
        {"LAPACKE_cposvxx_work_64", "status"},
        {"LAPACKE_ctrsyl3_64", "status"},
        {"LAPACKE_cuncsd2by1_64", "status"},
        {"LAPACKE_d_nancheck_64", "logical"},
        {"LAPACKE_dlamch_work", "double"},
        {"LAPACKE_dlapy2", "double"},
        {"LAPACKE_dggevx_work_64", "status"},
        {"LAPACKE_dorgtsqr_row", "status"},
        {"LAPACKE_dsbgvx_work_64", "status"},
        {"LAPACKE_dst_nancheck", "logical"},
        {"LAPACKE_dsy_trans", "none"},
        {"LAPACKE_dtgsja_64", "status"},
        {"LAPACKE_sgetsqrhrt", "status"},
        {"LAPACKE_slapy3", "float"},
        {"LAPACKE_slange_64", "float"},
        {"LAPACKE_sgt_nancheck_64", "logical"},
        {"LAPACKE_sbbcsd_work_64", "status"},
        {"LAPACKE_ssfrk_work", "status"},
        {"LAPACKE_stz_nancheck_64", "logical"},
        {"LAPACKE_zgetsqrhrt_work", "status"},
        {"LAPACKE_z_nancheck_64", "logical"},
        {"LAPACKE_zcgesv_work_64", "status"},
        {"LAPACKE_zgb_trans", "none"},
        {"LAPACKE_zggsvd3_work_64", "status"},
    };
    for (const auto& [function, result] : rows) {
        SCOPED_TRACE(function);
        const wox_test::EntryRow* row = find(function);
        ASSERT_NE(row, nullptr) << "no entry function " << function;
        EXPECT_EQ(row->aliases, lapacke_aliases(function));
        EXPECT_EQ(row->backend, function);
        EXPECT_EQ(row->result, result);
    }
}

// The extension entries: 20 operations, each with all four functions; the
// general utilities and the error report: one function each.
TEST_F(LapackeTableCases, ExtensionsAndGeneralEntries) {
    size_t extensions = 0;
    for (const char* routine : {"getrfnp", "getrfnpi", "getrinp", "tppack", "tpunpack"}) {
        for (const char* p : {"c", "d", "s", "z"}) {
            std::string base = std::string("LAPACKE_wox_") + p + routine;
            for (const std::string& function : {base, base + "_64", base + "_work", base + "_work_64"}) {
                SCOPED_TRACE(function);
                const wox_test::EntryRow* row = find(function);
                ASSERT_NE(row, nullptr) << "no entry function " << function;
                EXPECT_EQ(row->aliases, lapacke_aliases(function));
                EXPECT_EQ(row->backend, function);
                EXPECT_EQ(row->result, "status");
                EXPECT_EQ(row->fail, "exit");
                ++extensions;
            }
        }
    }
    EXPECT_EQ(extensions, 80u);
    for (const auto& [function, result] : general_entries()) {
        SCOPED_TRACE(function);
        const wox_test::EntryRow* row = find(function);
        ASSERT_NE(row, nullptr) << "no entry function " << function;
        EXPECT_EQ(row->aliases, lapacke_aliases(function));
        EXPECT_EQ(row->backend, function);
        EXPECT_EQ(row->result, result);
        for (const char* form : {"_64", "_work", "_work_64"}) EXPECT_FALSE(exported(function + form));
    }
}

// Entries that must stay apart: the forms of one operation and look-alike
// operations each have their own slot and back-end name.
TEST_F(LapackeTableCases, LookAlikeEntriesAreSeparate) {
    expect_separate_entries({
        {"LAPACKE_cgesv", "LAPACKE_cgesv_64"},
        {"LAPACKE_chetrf", "LAPACKE_chetrf_work"},
        {"LAPACKE_cge_trans", "LAPACKE_cge_transc"},
        {"LAPACKE_cgetrf", "LAPACKE_cgetrf2"},
        {"LAPACKE_cgges", "LAPACKE_cgges3"},
        {"LAPACKE_chetrs_aa", "LAPACKE_chetrs_aa_2stage"},
        {"LAPACKE_dsgesv", "LAPACKE_dgesv"},
        {"LAPACKE_zcgesv", "LAPACKE_zgesv"},
        {"LAPACKE_sorgtsqr", "LAPACKE_sorgtsqr_row"},
        {"LAPACKE_wox_dgetrfnp", "LAPACKE_wox_dgetrfnpi"},
        {"LAPACKE_lsame", "LAPACKE_slamch"},
    });
}

// Names the tables must not produce: no ILP64 forms of the LP64-only
// operations, no work forms of the utilities, no _64 before _work, no
// mixed-case upper names, no utilities the types do not have.
TEST_F(LapackeTableCases, AbsentNamesAreNotExported) {
    for (const char* name :
         {"LAPACKE_cgetsqrhrt_64", "LAPACKE_CGETSQRHRT_64", "lapacke_cgetsqrhrt_64", "lapacke_cgetsqrhrt_64_",
          "LAPACKE_cgetsqrhrt_work_64", "LAPACKE_CGETSQRHRT_WORK_64", "lapacke_cgetsqrhrt_work_64_",
          "LAPACKE_c_nancheck_work", "LAPACKE_cge_trans_work", "LAPACKE_cge_transc_work_64",
          "LAPACKE_chp_nancheck_work", "lapacke_chs_trans_work_", "LAPACKE_cgesv_64_work", "lapacke_cgesv_64_work_",
          "LAPACKE_CGESV_work", "LAPACKE_CGESV_WORK_64_", "LAPACKE_cgesv_", "lapacke_CGESV",
          "LAPACKE_dorgtsqr_row_64", "LAPACKE_slamch_64", "LAPACKE_dlapy2_work_64", "LAPACKE_zgetsqrhrt_64",
          "LAPACKE_cpt_trans", "LAPACKE_dst_trans", "LAPACKE_sgt_trans", "LAPACKE_zgt_trans", "LAPACKE_xerbla_64",
          "LAPACKE_lsame_work", "LAPACKE_wox_dgetrfnp_64_work"}) {
        EXPECT_FALSE(exported(name)) << name;
    }
}

}  // namespace
