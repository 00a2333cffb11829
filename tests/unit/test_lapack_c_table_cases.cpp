// Rows of the single-complex LAPACK Fortran-interface tables, checked in the
// generated fixture (entries.tsv, named by WOX_ENTRIES_TSV): the ABI tests
// prove that every stub does what its row says, these cases prove that the
// rows say the right thing, so a mistyped count, forms cell or name form is
// caught by name.
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "entries_fixture.h"

namespace {

using Row = wox_test::EntryRow;

using wox_test::ends_with;
using wox_test::upper;

// The routines without an ILP64 entry.
const std::set<std::string>& lp64_only() {
    static const std::set<std::string> names = {
        "wox_cgeqrf_compact", "cgesvda_batch_getsizes", "cgesvda_batch_kernel", "wox_cgetf2npi",
        "wox_cgetrfnp_compact", "wox_cgetrinp_compact", "cheswapr1", "wox_cpotrf_compact",
        "wox_cspffrt2", "wox_cspffrtx", "csyswapr1"};
    return names;
}

// The batch routines: the batch zero after n explicit arguments.
const std::map<std::string, int>& batch_routines() {
    static const std::map<std::string, int> n = {
        {"cgels_batch_strided", 12},    {"cgesvda_batch_strided", 21},    {"cgetrf_batch", 8},
        {"cgetrf_batch_strided", 9},    {"cgetrfnp_batch", 7},            {"cgetrfnp_batch_strided", 7},
        {"cgetri_oop_batch", 9},        {"cgetri_oop_batch_strided", 11}, {"cgetrs_batch_strided", 13},
        {"cgetrsnp_batch_strided", 11}};
    return n;
}

class LapackCTableCases : public wox_test::EntryTableCases {
protected:
    // The single-complex LAPACK entry functions: those with a wox_lapack__
    // alias, and the one routine without that form.
    static std::vector<std::string> family() {
        std::vector<std::string> out;
        for (const auto& [function, row] : rows_) {
            bool single_complex = function.rfind("c", 0) == 0 || function.rfind("wox_c", 0) == 0;
            bool lapack_alias = false;
            for (const std::string& alias : row.aliases)
                lapack_alias = lapack_alias || alias.rfind("wox_lapack__", 0) == 0;
            if (single_complex && (lapack_alias || function == "cgesvda_batch_getsizes"))
                out.push_back(function);
        }
        return out;
    }
};

struct Expected {
    const char* function;
    const char* kind;
    int words;
    int lengths;     // hidden lengths of value 1 appended
    bool batch;      // a batch zero appended, before any lengths
    const char* result;
};

const std::vector<Expected>& expected_rows() {
    static const std::vector<Expected> rows = {
        // Six CHARACTER arguments after 21 and after 32; five after 29.
        {"cgejsv", "fortran", 21, 6, false, "none"},
        {"cuncsd_64", "fortran", 32, 6, false, "none"},
        {"cbbcsd", "fortran", 29, 5, false, "none"},
        {"ctfsm", "fortran", 11, 5, false, "none"},
        {"clatmr_64", "fortran", 28, 6, false, "none"},
        // Hidden lengths landing in registers (jump) and on the stack (call).
        {"chptrf", "fortran", 5, 1, false, "none"},
        {"cpptrf_64", "fortran", 4, 1, false, "none"},
        {"ctptri", "fortran", 5, 2, false, "none"},
        {"cgetrs", "fortran", 9, 1, false, "none"},
        {"cgebak", "fortran", 10, 2, false, "none"},
        // Many arguments, nothing appended.
        {"cgbequ", "fortran", 12, 0, false, "none"},
        {"cla_gbrfsx_extended", "fortran", 31, 0, false, "none"},
        {"ctgsen_64", "fortran", 24, 0, false, "none"},
        // One more argument than the routine of the same name elsewhere.
        {"clahef_aa", "fortran", 11, 1, false, "none"},
        {"clasyf_aa_64", "fortran", 11, 1, false, "none"},
        // REAL functions, jumping and calling.
        {"clangt", "fortran", 5, 1, false, "floating"},
        {"clange", "fortran", 6, 1, false, "floating"},
        {"clanhp_64", "fortran", 5, 2, false, "floating"},
        {"cla_gerpvgrw", "fortran", 6, 0, false, "floating"},
        {"cla_porpvgrw", "fortran", 7, 1, false, "floating"},
        // Extensions: INTEGER functions, the prefixed and the unprefixed.
        {"wox_cspffrt2", "fortran", 5, 0, false, "integer"},
        {"wox_cspffrtx", "fortran", 5, 0, false, "integer"},
        {"wox_cgetrfnp_64", "fortran", 5, 0, false, "none"},
        {"wox_ctppack_64", "fortran", 11, 2, false, "none"},
        {"cheswapr1", "fortran", 6, 1, false, "none"},
        {"csyswapr1", "fortran", 6, 1, false, "none"},
        {"cdttrsb", "fortran", 9, 1, false, "none"},
        {"cherdb", "fortran", 14, 2, false, "none"},
        // Batch routines: the batch zero only, always the call form.
        {"cgetrfnp_batch", "call", 7, 0, true, "none"},
        {"cgesvda_batch_strided_64", "call", 21, 0, true, "none"},
        {"cgetrs_batch_strided", "call", 13, 0, true, "none"},
        // Their companions append nothing at all.
        {"cgesvda_batch_getsizes", "fortran", 8, 0, false, "none"},
        {"cgesvda_batch_kernel", "fortran", 23, 0, false, "none"},
        // Exceptional lists: the result buffer and its length, by-value
        // compact arguments, the COMPLEX result address as the first word.
        {"chla_transtype", "fortran", 3, 0, false, "character"},
        {"chla_transtype_64", "fortran", 3, 0, false, "character"},
        {"wox_cgeqrf_compact", "fortran", 11, 0, false, "none"},
        {"wox_cgetrfnp_compact", "fortran", 8, 0, false, "none"},
        {"wox_cgetrinp_compact", "fortran", 9, 0, false, "none"},
        {"wox_cpotrf_compact", "fortran", 8, 0, false, "none"},
        {"cladiv", "fortran", 3, 0, false, "complex"},
        {"clarnd_64", "fortran", 3, 0, false, "complex"},
        {"clatm2", "fortran", 16, 0, false, "complex"},
        {"clatm3_64", "fortran", 18, 0, false, "complex"},
    };
    return rows;
}

TEST_F(LapackCTableCases, HandPickedRowsCarryTheirLayoutAndResult) {
    for (const Expected& want : expected_rows()) {
        SCOPED_TRACE(want.function);
        const Row* row = find(want.function);
        ASSERT_NE(row, nullptr) << "no entry function " << want.function;
        std::vector<std::string> appended;
        if (want.batch) appended.push_back("0");
        appended.insert(appended.end(), want.lengths, "1");
        std::string function = want.function;
        std::set<std::string> aliases = {function + "_", upper(function)};
        if (function != "cgesvda_batch_getsizes") aliases.insert("wox_lapack__" + function + "_");
        EXPECT_EQ(row->aliases, aliases);
        EXPECT_EQ(row->backend, upper(function));
        EXPECT_EQ(row->kind, want.kind);
        EXPECT_EQ(row->words, want.words);
        EXPECT_EQ(row->appended, appended);
        EXPECT_EQ(row->result, want.result);
        EXPECT_EQ(row->fail, "silent");
    }
}

// Every entry function: four names by the LAPACK rule (three for the
// routine without the wox_lapack__ form), the upper-case back-end name,
// silent failure, and only hidden lengths of 1 or the batch zero appended.
TEST_F(LapackCTableCases, EveryEntryFollowsTheNamingAndFailureRules) {
    std::vector<std::string> functions = family();
    ASSERT_FALSE(functions.empty());
    for (const std::string& function : functions) {
        SCOPED_TRACE(function);
        const Row& row = *find(function);
        std::set<std::string> aliases = {function + "_", upper(function)};
        if (function != "cgesvda_batch_getsizes") aliases.insert("wox_lapack__" + function + "_");
        EXPECT_EQ(row.aliases, aliases);
        EXPECT_EQ(row.backend, upper(function));
        EXPECT_EQ(row.fail, "silent");
        std::string stem = ends_with(function, "_64") ? function.substr(0, function.size() - 3) : function;
        bool batch = batch_routines().count(stem) > 0;
        EXPECT_EQ(row.kind, batch ? "call" : "fortran");
        if (batch) {
            EXPECT_EQ(row.appended, std::vector<std::string>{"0"});
            EXPECT_EQ(row.words, batch_routines().at(stem));
        } else {
            for (const std::string& value : row.appended) EXPECT_EQ(value, "1");
        }
    }
}

// The ILP64 entry of a routine passes the same list as its LP64 entry, and
// exactly the LP64-only routines lack it.
TEST_F(LapackCTableCases, Ilp64EntriesMirrorLp64ExceptTheLp64OnlyRoutines) {
    std::set<std::string> without_twin;
    for (const std::string& function : family()) {
        if (ends_with(function, "_64")) {
            const Row* lp64 = find(function.substr(0, function.size() - 3));
            ASSERT_NE(lp64, nullptr) << function << " has no LP64 entry";
            const Row& ilp64 = *find(function);
            EXPECT_EQ(ilp64.words, lp64->words) << function;
            EXPECT_EQ(ilp64.appended, lp64->appended) << function;
            EXPECT_EQ(ilp64.result, lp64->result) << function;
            EXPECT_EQ(ilp64.kind, lp64->kind) << function;
        } else if (!find(function + "_64")) {
            without_twin.insert(function);
        }
    }
    EXPECT_EQ(without_twin, lp64_only());
    for (const std::string& routine : lp64_only()) {
        for (const std::string& name : {routine + "_64", routine + "_64_", upper(routine) + "_64",
                                        "wox_lapack__" + routine + "_64_"})
            EXPECT_FALSE(exported(name)) << name;
    }
}

// Names the tables must not produce.
TEST_F(LapackCTableCases, AbsentNamesAreNotExported) {
    for (const char* name : {"wox_lapack__cgesvda_batch_getsizes_", "wox_lapack__cgesvda_batch_getsizes",
                             "wox_lapack__cgesv", "wox_cgesvda_batch_getsizes", "WOX_CGETRFNP_64_",
                             "wox_lapack__cgetrfnp_", "wox_lapack__cgetrfnp_64_"})
        EXPECT_FALSE(exported(name)) << name;
    // Look-alike routines are separate entries, never aliases of each other.
    expect_separate_entries({{"csyswapr1", "csyswapr"}, {"cheswapr1", "cheswapr"}, {"clarfp", "clarfgp"},
                             {"ctzrqf", "ctzrzf"}, {"ctrsyl", "ctrsyl3"}, {"cungtsqr", "cungtsqr_row"},
                             {"wox_cgetrfnp", "wox_cgetrfnp_64"}});
}

}  // namespace
