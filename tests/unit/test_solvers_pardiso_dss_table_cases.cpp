// Rows of the sparse direct solver tables (the solver with its handle
// utilities and matrix checker, the DSS interface and the string converter),
// checked in the generated fixture: every function is a call-through stub
// under six spellings resolving its lower-case name, with its declared word
// count and result; ILP64 twins are functions of their own with _64 right
// after the routine stem; and the family holds no entry beyond these.
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "entries_fixture.h"

namespace {

using wox_test::upper;

class SolversPardisoDssTableCases : public wox_test::EntryTableCases {
protected:
    static std::set<std::string> six_names(const std::string& x) {
        const std::string X = upper(x);
        return {x, x + "_", x + "__", X, X + "_", X + "__"};
    }

    // One call-through function: its six names, the lower-case back-end name,
    // the host resolver, the declared words, nothing appended or widened,
    // exit-and-return failure and the documented result.
    static void expect_six_name_entry(const std::string& x, int words, const std::string& result) {
        SCOPED_TRACE(x);
        const wox_test::EntryRow* row = find(x);
        ASSERT_NE(row, nullptr) << "no entry function " << x;
        std::set<std::string> names = row->aliases;
        names.insert(row->function);
        EXPECT_EQ(names.size(), 6u);
        EXPECT_EQ(names, six_names(x));
        expect_call_through(*row, x, words, result);
    }

    // True when `name`, in any case and with any trailing underscores, starts
    // like one of the family's routines.
    static bool family_name(const std::string& name) {
        std::string x;
        for (char c : name) x += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        for (const char* prefix : {"pardiso", "dss_", "sparse_matrix_checker", "wox_cvt_to_null_terminated_str"})
            if (x.rfind(prefix, 0) == 0) return true;
        return false;
    }
};

// One line of a member table: the LP64 entry, its ILP64 twin (empty: none),
// the declared argument words and the result.
struct Member {
    std::string lp64;
    std::string ilp64;
    int words;
    const char* result;
};

const std::vector<Member>& solver_members() {
    static const std::vector<Member> members = {
        {"pardiso", "pardiso_64", 16, "none"},
        {"pardiso_d", "pardiso_d_64", 16, "none"},
        {"pardiso_s", "pardiso_s_64", 16, "none"},
        {"pardiso_dc", "pardiso_dc_64", 16, "none"},
        {"pardiso_sc", "pardiso_sc_64", 16, "none"},
        // The twin of a _2d form carries _64 in front of _2d.
        {"pardiso_d_2d", "pardiso_d_64_2d", 16, "none"},
        {"pardiso_s_2d", "pardiso_s_64_2d", 16, "none"},
        {"pardiso_dc_2d", "pardiso_dc_64_2d", 16, "none"},
        {"pardiso_sc_2d", "pardiso_sc_64_2d", 16, "none"},
        {"pardiso_export", "", 7, "none"},
        {"pardiso_export_c", "", 7, "none"},
        {"pardiso_export_d", "", 7, "none"},
        {"pardiso_export_s", "", 7, "none"},
        {"pardiso_export_z", "", 7, "none"},
        {"pardiso_getdiag", "", 5, "int32"},
        {"pardiso_getdiag_d", "", 5, "int32"},
        {"pardiso_getdiag_z", "", 5, "int32"},
        {"pardiso_handle_store", "pardiso_handle_store_64", 3, "none"},
        {"pardiso_handle_restore", "pardiso_handle_restore_64", 3, "none"},
        {"pardiso_handle_delete", "pardiso_handle_delete_64", 2, "none"},
        {"pardisoinit", "", 3, "none"},
        {"sparse_matrix_checker", "", 1, "int64"},
        {"sparse_matrix_checker_init", "", 1, "none"},
    };
    return members;
}

const std::vector<Member>& dss_members() {
    static const std::vector<Member> members = {
        {"dss_create", "", 2, "int64"},
        {"dss_define_structure", "", 7, "int64"},
        {"dss_reorder", "", 3, "int64"},
        {"dss_factor_real", "", 3, "int64"},
        {"dss_factor_real_d", "", 3, "int64"},
        {"dss_factor_real_s", "", 3, "int64"},
        {"dss_factor_complex", "", 3, "int64"},
        {"dss_factor_complex_d", "", 3, "int64"},
        {"dss_factor_complex_s", "", 3, "int64"},
        {"dss_solve_real", "", 5, "int64"},
        {"dss_solve_real_d", "", 5, "int64"},
        {"dss_solve_real_s", "", 5, "int64"},
        {"dss_solve_complex", "", 5, "int64"},
        {"dss_solve_complex_d", "", 5, "int64"},
        {"dss_solve_complex_s", "", 5, "int64"},
        {"dss_statistics", "", 4, "int64"},
        {"dss_delete", "", 2, "int64"},
        {"wox_cvt_to_null_terminated_str", "", 4, "none"},
    };
    return members;
}

// Every function of a member list, twins included.
std::vector<std::string> functions_of(const std::vector<Member>& members) {
    std::vector<std::string> out;
    for (const Member& m : members) {
        out.push_back(m.lp64);
        if (!m.ilp64.empty()) out.push_back(m.ilp64);
    }
    return out;
}

// 35 functions: 23 LP64 entries and 12 ILP64 twins, 210 names.
TEST_F(SolversPardisoDssTableCases, SolverEntriesHaveSixNamesTheirWordsAndResults) {
    int functions = 0;
    int twins = 0;
    for (const Member& m : solver_members()) {
        expect_six_name_entry(m.lp64, m.words, m.result);
        ++functions;
        if (m.ilp64.empty()) {
            // No _64 spelling of a routine without a twin, in any place.
            for (const std::string& name : six_names(m.lp64 + "_64")) EXPECT_FALSE(exported(name)) << name;
            continue;
        }
        // The twin has the same parameter list and result as its LP64 entry.
        expect_six_name_entry(m.ilp64, m.words, m.result);
        ++functions;
        ++twins;
    }
    EXPECT_EQ(functions, 35);
    EXPECT_EQ(twins, 12);
}

// 18 functions, 108 names; no ILP64 forms.
TEST_F(SolversPardisoDssTableCases, DssEntriesAndConverterHaveSixNamesTheirWordsAndResults) {
    int functions = 0;
    for (const Member& m : dss_members()) {
        expect_six_name_entry(m.lp64, m.words, m.result);
        ++functions;
        for (const std::string& name : six_names(m.lp64 + "_64")) EXPECT_FALSE(exported(name)) << name;
    }
    EXPECT_EQ(functions, 18);
}

// _64 stands after the stem, never behind _2d.
TEST_F(SolversPardisoDssTableCases, TwoDimensionalTwinsPutTheWidthBeforeTheSuffix) {
    for (const char* stem : {"pardiso_d", "pardiso_s", "pardiso_dc", "pardiso_sc"}) {
        const std::string x = stem;
        for (const std::string& name : six_names(x + "_2d_64")) EXPECT_FALSE(exported(name)) << name;
        const wox_test::EntryRow* twin = find(x + "_64_2d");
        ASSERT_NE(twin, nullptr) << x;
        EXPECT_EQ(twin->backend, x + "_64_2d");
    }
    // All six spellings of one twin are one function.
    const wox_test::EntryRow* row = find("pardiso_sc_64_2d");
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(row->aliases.count("PARDISO_SC_64_2D__"));
    EXPECT_EQ(row->backend, "pardiso_sc_64_2d");
}

// An LP64 entry and its twin, and the plain, _d and _s forms of factor and
// solve, each fill their own slot.
TEST_F(SolversPardisoDssTableCases, LookAlikeEntriesStayApart) {
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const Member& m : solver_members())
        if (!m.ilp64.empty()) pairs.emplace_back(m.lp64, m.ilp64);
    pairs.insert(pairs.end(), {
                                  {"pardiso_d", "pardiso_d_2d"},
                                  {"pardiso_d_64", "pardiso_d_64_2d"},
                                  {"pardiso_export", "pardiso_export_d"},
                                  {"pardiso_getdiag", "pardiso_getdiag_d"},
                                  {"pardiso_getdiag_d", "pardiso_getdiag_z"},
                                  {"pardisoinit", "pardiso"},
                                  {"sparse_matrix_checker", "sparse_matrix_checker_init"},
                                  {"dss_solve_real", "dss_solve_real_d"},
                                  {"dss_solve_real_d", "dss_solve_real_s"},
                                  {"dss_solve_real", "dss_solve_complex"},
                                  {"dss_factor_real", "dss_factor_real_s"},
                                  {"dss_factor_complex_d", "dss_factor_real_d"},
                              });
    expect_separate_entries(pairs);
    const wox_test::EntryRow* solve_d = find("dss_solve_real_d");
    ASSERT_NE(solve_d, nullptr);
    EXPECT_TRUE(solve_d->aliases.count("DSS_SOLVE_REAL_D__"));
    EXPECT_EQ(solve_d->backend, "dss_solve_real_d");
}

// The family exports exactly the names of its member tables: 53 functions
// under 318 names, each name belonging to the function it spells.
TEST_F(SolversPardisoDssTableCases, FamilyHoldsNoEntryBeyondItsMembers) {
    std::map<std::string, std::string> owner;  // exported name -> function
    for (const auto& list : {functions_of(solver_members()), functions_of(dss_members())})
        for (const std::string& x : list)
            for (const std::string& name : six_names(x)) owner[name] = x;
    EXPECT_EQ(owner.size(), 318u);
    int functions = 0;
    int names = 0;
    for (const auto& [function, row] : rows_) {
        std::set<std::string> all = row.aliases;
        all.insert(function);
        bool ours = false;
        for (const std::string& name : all) {
            if (!family_name(name)) continue;
            ours = true;
            ++names;
            auto it = owner.find(name);
            EXPECT_TRUE(it != owner.end()) << "unexpected name " << name;
            if (it != owner.end()) EXPECT_EQ(it->second, function) << name;
        }
        if (ours) ++functions;
    }
    EXPECT_EQ(functions, 53);
    EXPECT_EQ(names, 318);
}

}  // namespace
