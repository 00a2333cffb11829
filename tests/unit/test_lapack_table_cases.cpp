// Rows of the LAPACK Fortran-interface tables of the four precisions and of
// the integer utilities, checked in the generated fixture (entries.tsv,
// named by WOX_ENTRIES_TSV): the ABI tests prove that every stub does what
// its row says, these cases prove that the rows say the right thing, so a
// mistyped count, forms cell or name form is caught by name.
#include <gtest/gtest.h>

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

// What sets one precision's family apart: the routines without an ILP64
// entry, the batch routines (the batch zero after n explicit arguments) and
// the total of entry functions.
struct Precision {
    char letter;
    std::set<std::string> lp64_only;
    std::map<std::string, int> batch;
    size_t functions;
};

// The batch routines are the same ten stems in every precision.
std::map<std::string, int> batch_of(char p) {
    const std::pair<const char*, int> stems[] = {
        {"gels_batch_strided", 12}, {"gesvda_batch_strided", 21},    {"getrf_batch", 8},
        {"getrf_batch_strided", 9}, {"getrfnp_batch", 7},            {"getrfnp_batch_strided", 7},
        {"getri_oop_batch", 9},     {"getri_oop_batch_strided", 11}, {"getrs_batch_strided", 13},
        {"getrsnp_batch_strided", 11}};
    std::map<std::string, int> out;
    for (const auto& [stem, n] : stems) out[std::string(1, p) + stem] = n;
    return out;
}

const std::vector<Precision>& precisions() {
    static const std::vector<Precision> list = {
        {'c',
         {"wox_cgeqrf_compact", "cgesvda_batch_getsizes", "cgesvda_batch_kernel", "wox_cgetf2npi",
          "wox_cgetrfnp_compact", "wox_cgetrinp_compact", "cheswapr1", "wox_cpotrf_compact", "wox_cspffrt2",
          "wox_cspffrtx", "csyswapr1"},
         batch_of('c'), 1085},
        {'d',
         {"dcombssq", "dlaq5", "dlaq6", "dlasd9", "dlasr3", "dsymm_nb", "dsyswapr1", "dgesvda_batch_getsizes",
          "dgesvda_batch_kernel", "wox_dgeqrf_compact", "wox_dgetrfnp_compact", "wox_dgetrinp_compact",
          "wox_dpotrf_compact", "wox_dgetf2npi", "wox_dspffrt2", "wox_dspffrtx"},
         batch_of('d'), 1104},
        {'s',
         {"scombssq", "slaq5", "slaq6", "slasd9", "slasr3", "ssymm_nb", "ssyswapr1", "sgesvda_batch_getsizes",
          "sgesvda_batch_kernel", "wox_sgeqrf_compact", "wox_sgetrfnp_compact", "wox_sgetrinp_compact",
          "wox_spotrf_compact", "wox_sgetf2npi", "wox_sspffrt2", "wox_sspffrtx"},
         batch_of('s'), 1100},
        {'z',
         {"wox_zgeqrf_compact", "zgesvda_batch_getsizes", "zgesvda_batch_kernel", "wox_zgetf2npi",
          "wox_zgetrfnp_compact", "wox_zgetrinp_compact", "zheswapr1", "wox_zpotrf_compact", "wox_zspffrt2",
          "wox_zspffrtx", "zsyswapr1"},
         batch_of('z'), 1093},
    };
    return list;
}

std::string precision_name(const ::testing::TestParamInfo<Precision>& info) {
    return std::string(1, info.param.letter);
}

// The routine whose LP64 entry has no wox_lapack__ form.
bool three_names(const std::string& function) { return ends_with(function, "gesvda_batch_getsizes"); }

std::set<std::string> lapack_aliases(const std::string& function) {
    std::set<std::string> aliases = {function + "_", upper(function)};
    if (!three_names(function)) aliases.insert("wox_lapack__" + function + "_");
    return aliases;
}

std::string without_width(const std::string& function) {
    return ends_with(function, "_64") ? function.substr(0, function.size() - 3) : function;
}

class LapackTableCases : public wox_test::EntryTableCases {
protected:
    // The Fortran-interface LAPACK entry functions of precision p (silent
    // failure, a wox_lapack__ alias or the one routine without it); the
    // call-through entries of some auxiliaries are not among them.
    static std::vector<std::string> family(char p) {
        std::vector<std::string> out;
        const std::string prefixed = std::string("wox_") + p;
        for (const auto& [function, row] : rows_) {
            if (function[0] != p && function.rfind(prefixed, 0) != 0) continue;
            bool lapack_alias = false;
            for (const std::string& alias : row.aliases)
                lapack_alias = lapack_alias || alias.rfind("wox_lapack__", 0) == 0;
            if (row.fail == "silent" && (lapack_alias || three_names(function))) out.push_back(function);
        }
        return out;
    }
};

class LapackPrecisionCases : public LapackTableCases, public ::testing::WithParamInterface<Precision> {};

// Every entry function: four names by the LAPACK rule (three for the
// routine without the wox_lapack__ form), the upper-case back-end name,
// silent failure, and only hidden lengths of 1 or the batch zero appended.
TEST_P(LapackPrecisionCases, EveryEntryFollowsTheNamingAndFailureRules) {
    const Precision& precision = GetParam();
    std::vector<std::string> functions = family(precision.letter);
    EXPECT_EQ(functions.size(), precision.functions);
    for (const std::string& function : functions) {
        SCOPED_TRACE(function);
        const Row& row = *find(function);
        EXPECT_EQ(row.aliases, lapack_aliases(function));
        EXPECT_EQ(row.backend, upper(function));
        EXPECT_EQ(row.fail, "silent");
        EXPECT_TRUE(row.widened.empty());
        auto batch = precision.batch.find(without_width(function));
        EXPECT_EQ(row.kind, batch != precision.batch.end() ? "call" : "fortran");
        if (batch != precision.batch.end()) {
            EXPECT_EQ(row.appended, std::vector<std::string>{"0"});
            EXPECT_EQ(row.words, batch->second);
        } else {
            for (const std::string& value : row.appended) EXPECT_EQ(value, "1");
        }
    }
}

// The ILP64 entry of a routine passes the same list as its LP64 entry, and
// exactly the LP64-only routines lack it.
TEST_P(LapackPrecisionCases, Ilp64EntriesMirrorLp64ExceptTheLp64OnlyRoutines) {
    const Precision& precision = GetParam();
    std::set<std::string> without_twin;
    for (const std::string& function : family(precision.letter)) {
        if (ends_with(function, "_64")) {
            const Row* lp64 = find(without_width(function));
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
    EXPECT_EQ(without_twin, precision.lp64_only);
    for (const std::string& routine : precision.lp64_only) {
        for (const std::string& name : {routine + "_64", routine + "_64_", upper(routine) + "_64",
                                        "wox_lapack__" + routine + "_64_"})
            EXPECT_FALSE(exported(name)) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(Precisions, LapackPrecisionCases, ::testing::ValuesIn(precisions()), precision_name);

struct Expected {
    const char* function;
    const char* kind;
    int words;
    int lengths;  // hidden lengths of value 1 appended
    bool batch;   // a batch zero appended, before any lengths
    const char* result;
};

const std::vector<Expected>& expected_rows() {
    static const std::vector<Expected> rows = {
        // Six CHARACTER arguments after 21 and after 32; five after 29.
        {"cgejsv", "fortran", 21, 6, false, "none"},
        {"cuncsd_64", "fortran", 32, 6, false, "none"},
        {"cbbcsd", "fortran", 29, 5, false, "none"},
        {"dbbcsd", "fortran", 29, 5, false, "none"},
        {"zbbcsd_64", "fortran", 29, 5, false, "none"},
        {"sgejsv", "fortran", 19, 6, false, "none"},
        {"dorcsd", "fortran", 30, 6, false, "none"},
        {"zuncsd_64", "fortran", 32, 6, false, "none"},
        {"ctfsm", "fortran", 11, 5, false, "none"},
        {"ztfsm_64", "fortran", 11, 5, false, "none"},
        {"clatmr_64", "fortran", 28, 6, false, "none"},
        {"dlatmr", "fortran", 28, 6, false, "none"},
        // Hidden lengths landing in registers (jump) and on the stack (call).
        {"chptrf", "fortran", 5, 1, false, "none"},
        {"zhptrf_64", "fortran", 5, 1, false, "none"},
        {"ssptrf", "fortran", 5, 1, false, "none"},
        {"cpptrf_64", "fortran", 4, 1, false, "none"},
        {"ctptri", "fortran", 5, 2, false, "none"},
        {"dtptri", "fortran", 5, 2, false, "none"},
        {"cgetrs", "fortran", 9, 1, false, "none"},
        {"dgetrs", "fortran", 9, 1, false, "none"},
        {"cgebak", "fortran", 10, 2, false, "none"},
        {"dsyevr", "fortran", 21, 3, false, "none"},
        {"ssyevr_64", "fortran", 21, 3, false, "none"},
        {"dlaqz0", "fortran", 21, 3, false, "none"},
        // Many arguments, nothing appended.
        {"cgbequ", "fortran", 12, 0, false, "none"},
        {"cla_gbrfsx_extended", "fortran", 31, 0, false, "none"},
        {"ctgsen_64", "fortran", 24, 0, false, "none"},
        {"ztgsen", "fortran", 24, 0, false, "none"},
        {"dgesv", "fortran", 8, 0, false, "none"},
        {"zcgesv", "fortran", 14, 0, false, "none"},
        // One more argument than the routine of the same name elsewhere.
        {"clahef_aa", "fortran", 11, 1, false, "none"},
        {"clasyf_aa_64", "fortran", 11, 1, false, "none"},
        {"dlasyf_aa", "fortran", 11, 1, false, "none"},
        {"zlasyf_aa", "fortran", 11, 1, false, "none"},
        // REAL and DOUBLE PRECISION functions, jumping and calling.
        {"clangt", "fortran", 5, 1, false, "floating"},
        {"clange", "fortran", 6, 1, false, "floating"},
        {"zlange_64", "fortran", 6, 1, false, "floating"},
        {"clanhp_64", "fortran", 5, 2, false, "floating"},
        {"dlansp", "fortran", 5, 2, false, "floating"},
        {"dlamch", "fortran", 1, 1, false, "floating"},
        {"slamch", "fortran", 1, 1, false, "floating"},
        {"dzsum1", "fortran", 3, 0, false, "floating"},
        {"scsum1", "fortran", 3, 0, false, "floating"},
        {"cla_gerpvgrw", "fortran", 6, 0, false, "floating"},
        {"cla_porpvgrw", "fortran", 7, 1, false, "floating"},
        {"dla_gercond", "fortran", 12, 1, false, "floating"},
        {"zla_gbrcond_c_64", "fortran", 14, 1, false, "floating"},
        // Functions with an integer-register result.
        {"disnan", "fortran", 1, 0, false, "logical"},
        {"slaisnan_64", "fortran", 2, 0, false, "logical"},
        {"dlaneg_64", "fortran", 6, 0, false, "integer"},
        // Extensions: INTEGER functions, the prefixed and the unprefixed.
        {"wox_cspffrt2", "fortran", 5, 0, false, "integer"},
        {"wox_cspffrtx", "fortran", 5, 0, false, "integer"},
        {"wox_dspffrt2", "fortran", 5, 0, false, "integer"},
        {"wox_zspffrtx", "fortran", 5, 0, false, "integer"},
        {"wox_cgetrfnp_64", "fortran", 5, 0, false, "none"},
        {"wox_dgetrfnp", "fortran", 5, 0, false, "none"},
        {"wox_ctppack_64", "fortran", 11, 2, false, "none"},
        {"wox_dtppack", "fortran", 11, 2, false, "none"},
        {"wox_ztpunpack_64", "fortran", 11, 2, false, "none"},
        {"cheswapr1", "fortran", 6, 1, false, "none"},
        {"csyswapr1", "fortran", 6, 1, false, "none"},
        {"zsyswapr1", "fortran", 6, 1, false, "none"},
        {"cdttrsb", "fortran", 9, 1, false, "none"},
        {"cherdb", "fortran", 14, 2, false, "none"},
        // Batch routines: the batch zero only, always the call form.
        {"cgetrfnp_batch", "call", 7, 0, true, "none"},
        {"cgesvda_batch_strided_64", "call", 21, 0, true, "none"},
        {"cgetrs_batch_strided", "call", 13, 0, true, "none"},
        {"dgetrs_batch_strided", "call", 13, 0, true, "none"},
        {"dgetrfnp_batch_64", "call", 7, 0, true, "none"},
        {"zgetrf_batch", "call", 8, 0, true, "none"},
        {"zgels_batch_strided", "call", 12, 0, true, "none"},
        // Their companions append nothing at all.
        {"cgesvda_batch_getsizes", "fortran", 8, 0, false, "none"},
        {"cgesvda_batch_kernel", "fortran", 23, 0, false, "none"},
        {"dgesvda_batch_getsizes", "fortran", 8, 0, false, "none"},
        {"dgesvda_batch_kernel", "fortran", 23, 0, false, "none"},
        {"zgesvda_batch_getsizes", "fortran", 8, 0, false, "none"},
        // Exceptional lists: the result buffer and its length, by-value
        // compact arguments, the COMPLEX result address as the first word.
        {"chla_transtype", "fortran", 3, 0, false, "character"},
        {"chla_transtype_64", "fortran", 3, 0, false, "character"},
        {"wox_cgeqrf_compact", "fortran", 11, 0, false, "none"},
        {"wox_cgetrfnp_compact", "fortran", 8, 0, false, "none"},
        {"wox_cgetrinp_compact", "fortran", 9, 0, false, "none"},
        {"wox_cpotrf_compact", "fortran", 8, 0, false, "none"},
        {"wox_dpotrf_compact", "fortran", 8, 0, false, "none"},
        {"wox_sgeqrf_compact", "fortran", 11, 0, false, "none"},
        {"wox_spotrf_compact", "fortran", 8, 0, false, "none"},
        {"wox_zgetrfnp_compact", "fortran", 8, 0, false, "none"},
        {"wox_zpotrf_compact", "fortran", 8, 0, false, "none"},
        {"cladiv", "fortran", 3, 0, false, "complex"},
        {"clarnd_64", "fortran", 3, 0, false, "complex"},
        {"clatm2", "fortran", 16, 0, false, "complex"},
        {"clatm3_64", "fortran", 18, 0, false, "complex"},
        {"zladiv", "fortran", 3, 0, false, "complex"},
        {"zlatm3_64", "fortran", 18, 0, false, "complex"},
        // The real precisions' own members.
        {"slarfx", "fortran", 8, 1, false, "none"},
        {"slag2d", "fortran", 7, 0, false, "none"},
        {"dlaq5", "fortran", 6, 0, false, "none"},
        {"sorhr_col", "fortran", 9, 0, false, "none"},
    };
    return rows;
}

TEST_F(LapackTableCases, HandPickedRowsCarryTheirLayoutAndResult) {
    for (const Expected& want : expected_rows()) {
        SCOPED_TRACE(want.function);
        const Row* row = find(want.function);
        ASSERT_NE(row, nullptr) << "no entry function " << want.function;
        std::vector<std::string> appended;
        if (want.batch) appended.push_back("0");
        appended.insert(appended.end(), want.lengths, "1");
        EXPECT_EQ(row->aliases, lapack_aliases(want.function));
        EXPECT_EQ(row->backend, upper(want.function));
        EXPECT_EQ(row->kind, want.kind);
        EXPECT_EQ(row->words, want.words);
        EXPECT_EQ(row->appended, appended);
        EXPECT_EQ(row->result, want.result);
        EXPECT_EQ(row->fail, "silent");
    }
}

// The integer utilities: 22 routines, 44 entry functions. The tuning
// queries and lsamen pass on their caller's own hidden lengths, widened from
// 32 bits, since their strings are of any length; the others append a 1 per
// CHARACTER*1 argument.
TEST_F(LapackTableCases, IntegerUtilitiesCarryTheirLayoutAndResult) {
    struct Utility {
        const char* routine;
        int words;
        int lengths;
        std::vector<int> widened;
        const char* result;
    };
    const std::vector<Utility> utilities = {
        {"icmax1", 3, 0, {}, "integer"},       {"ieeeck", 3, 0, {}, "integer"},
        {"ilaclc", 4, 0, {}, "integer"},       {"ilaclr", 4, 0, {}, "integer"},
        {"iladlc", 4, 0, {}, "integer"},       {"iladlr", 4, 0, {}, "integer"},
        {"ilaslc", 4, 0, {}, "integer"},       {"ilaslr", 4, 0, {}, "integer"},
        {"ilaver", 3, 0, {}, "none"},          {"ilazlc", 4, 0, {}, "integer"},
        {"ilazlr", 4, 0, {}, "integer"},       {"izmax1", 3, 0, {}, "integer"},
        {"iladiag", 1, 1, {}, "integer"},      {"ilaprec", 1, 1, {}, "integer"},
        {"ilatrans", 1, 1, {}, "integer"},     {"ilauplo", 1, 1, {}, "integer"},
        {"xerbla_array", 3, 1, {}, "none"},    {"ilaenv", 9, 0, {8, 9}, "integer"},
        {"ilaenv2stage", 9, 0, {8, 9}, "integer"}, {"iparam2stage", 9, 0, {8, 9}, "integer"},
        {"iparmq", 9, 0, {8, 9}, "integer"},   {"lsamen", 5, 0, {4, 5}, "logical"},
    };
    for (const Utility& want : utilities) {
        for (const std::string& function : {std::string(want.routine), std::string(want.routine) + "_64"}) {
            SCOPED_TRACE(function);
            const Row* row = find(function);
            ASSERT_NE(row, nullptr) << "no entry function " << function;
            EXPECT_EQ(row->aliases, lapack_aliases(function));
            EXPECT_EQ(row->backend, upper(function));
            EXPECT_EQ(row->kind, "fortran");
            EXPECT_EQ(row->words, want.words);
            EXPECT_EQ(row->appended, std::vector<std::string>(want.lengths, "1"));
            EXPECT_EQ(row->widened, want.widened);
            EXPECT_EQ(row->result, want.result);
            EXPECT_EQ(row->fail, "silent");
        }
    }
}

// Names the tables must not produce.
TEST_F(LapackTableCases, AbsentNamesAreNotExported) {
    for (const char* name :
         {"wox_lapack__cgesvda_batch_getsizes_", "wox_lapack__cgesvda_batch_getsizes", "wox_lapack__cgesv",
          "wox_cgesvda_batch_getsizes", "WOX_CGETRFNP_64_", "wox_lapack__cgetrfnp_", "wox_lapack__cgetrfnp_64_",
          "wox_lapack__dgesvda_batch_getsizes_", "wox_lapack__zgesvda_batch_getsizes_", "slag2s", "slat2s",
          "slag2s_", "SLAT2S"})
        EXPECT_FALSE(exported(name)) << name;
    // Look-alike routines are separate entries, never aliases of each other.
    expect_separate_entries({{"csyswapr1", "csyswapr"},
                             {"cheswapr1", "cheswapr"},
                             {"clarfp", "clarfgp"},
                             {"ctzrqf", "ctzrzf"},
                             {"ctrsyl", "ctrsyl3"},
                             {"cungtsqr", "cungtsqr_row"},
                             {"wox_cgetrfnp", "wox_cgetrfnp_64"},
                             {"dsyswapr1", "dsyswapr"},
                             {"dlag2s", "slag2d"},
                             {"zlag2c", "clag2z"},
                             {"ilaenv", "ilaenv_64"},
                             {"lsamen", "lsamen_64"}});
}

}  // namespace
