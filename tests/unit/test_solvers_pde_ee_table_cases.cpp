// Rows of the PDE support table (Poisson/Helmholtz solvers, sph_np and sph_p
// solvers, trigonometric transforms) and of the C entries of the sparse
// extended eigensolvers, checked in the generated fixture: the name forms,
// the declared word counts (the trailing 32-bit BCtype length of the
// Helmholtz initialisation routines is a declared parameter, never an
// appended value), the back-end names, the failure rules, the totals, and
// the names that must not exist.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "entries_fixture.h"

namespace {

using wox_test::EntryRow;
using wox_test::upper;

class SolversPdeEeTableCases : public wox_test::EntryTableCases {
protected:
    // Fixture rows whose function name matches `pattern`, whatever their kind.
    static std::vector<const EntryRow*> rows_matching(const std::string& pattern) {
        std::regex re(pattern);
        std::vector<const EntryRow*> out;
        for (const auto& [function, row] : rows_)
            if (std::regex_match(function, re)) out.push_back(&row);
        return out;
    }
};

// One line per routine group: its lower-case names and its number of
// declared parameters.
struct PdeGroup {
    std::vector<std::string> names;
    int words;
};

const std::vector<PdeGroup>& pde_groups() {
    static const std::vector<PdeGroup> groups = {
        // Helmholtz 2D: 11 addresses + BCtype length; commit; solve; free.
        {{"d_init_helmholtz_2d", "s_init_helmholtz_2d"}, 12},
        {{"d_commit_helmholtz_2d", "s_commit_helmholtz_2d"}, 9},
        {{"d_helmholtz_2d", "s_helmholtz_2d"}, 9},
        {{"free_helmholtz_2d"}, 3},
        // Helmholtz 3D: 14 addresses + BCtype length.
        {{"d_init_helmholtz_3d", "s_init_helmholtz_3d"}, 15},
        {{"d_commit_helmholtz_3d", "s_commit_helmholtz_3d"}, 12},
        {{"d_helmholtz_3d", "s_helmholtz_3d"}, 12},
        {{"free_helmholtz_3d"}, 4},
        // Non-uniform 3D, single precision only.
        {{"s_init_helmholtz_nonuniform_3d"}, 15},
        {{"s_commit_helmholtz_nonuniform_3d"}, 13},
        {{"s_helmholtz_nonuniform_3d"}, 12},
        // sph_np and sph_p solvers.
        {{"d_init_sph_np", "s_init_sph_np"}, 10},
        {{"d_commit_sph_np", "s_commit_sph_np"}, 5},
        {{"d_sph_np", "s_sph_np"}, 5},
        {{"free_sph_np"}, 3},
        {{"d_init_sph_p", "s_init_sph_p"}, 10},
        {{"d_commit_sph_p", "s_commit_sph_p"}, 6},
        {{"d_sph_p", "s_sph_p"}, 6},
        {{"free_sph_p"}, 4},
        // Trigonometric transforms, with and without a leading underscore.
        {{"d_init_trig_transform", "s_init_trig_transform", "_d_init_trig_transform", "_s_init_trig_transform"}, 5},
        {{"d_commit_trig_transform", "s_commit_trig_transform", "_d_commit_trig_transform",
          "_s_commit_trig_transform"},
         5},
        {{"d_forward_trig_transform", "s_forward_trig_transform", "_d_forward_trig_transform",
          "_s_forward_trig_transform"},
         5},
        {{"d_backward_trig_transform", "s_backward_trig_transform", "_d_backward_trig_transform",
          "_s_backward_trig_transform"},
         5},
        {{"free_trig_transform", "_free_trig_transform"}, 3},
    };
    return groups;
}

// Every routine is one call-through function X with aliases x and x_,
// resolving X, its declared parameters passed on and nothing appended.
TEST_F(SolversPdeEeTableCases, PdeEntriesHaveTheirNameFormsAndWords) {
    int functions = 0;
    int names = 0;
    for (const PdeGroup& group : pde_groups()) {
        for (const std::string& x : group.names) {
            const std::string X = upper(x);
            SCOPED_TRACE(x);
            const EntryRow* row = find(X);
            ASSERT_NE(row, nullptr) << "no entry function " << X;
            ++functions;
            names += 1 + static_cast<int>(row->aliases.size());
            EXPECT_EQ(row->aliases, (std::set<std::string>{x, x + "_"}));
            expect_call_through(*row, X, group.words, "none");
            // No ILP64 forms, no doubled underscore.
            for (const std::string& absent : {x + "_64", x + "_64_", X + "_64", x + "__", X + "_"})
                EXPECT_FALSE(exported(absent)) << absent;
        }
    }
    EXPECT_EQ(functions, 49);
    EXPECT_EQ(names, 147);
}

// The table holds nothing beyond the listed routines: 17 Helmholtz, 14 sph
// and 18 trigonometric-transform functions.
TEST_F(SolversPdeEeTableCases, PdeTotalsByFamily) {
    EXPECT_EQ(rows_matching(".*HELMHOLTZ.*").size(), 17u);
    EXPECT_EQ(rows_matching(".*SPH_N?P").size(), 14u);
    EXPECT_EQ(rows_matching(".*TRIG_TRANSFORM").size(), 18u);
}

// The BCtype length of the Helmholtz initialisation routines is their last
// declared word; it is never supplied as an appended value.
TEST_F(SolversPdeEeTableCases, HelmholtzInitialisationDeclaresTheTrailingLength) {
    const std::vector<std::pair<std::string, int>> inits = {
        {"D_INIT_HELMHOLTZ_2D", 12}, {"S_INIT_HELMHOLTZ_2D", 12},
        {"D_INIT_HELMHOLTZ_3D", 15}, {"S_INIT_HELMHOLTZ_3D", 15},
        {"S_INIT_HELMHOLTZ_NONUNIFORM_3D", 15},
    };
    for (const auto& [function, words] : inits) {
        SCOPED_TRACE(function);
        const EntryRow* row = find(function);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->words, words);
        EXPECT_TRUE(row->appended.empty());
        EXPECT_EQ(row->fail, "exit");
    }
}

// Forms with and without a leading underscore, and the d_ and s_ forms, are
// separate functions resolving separate names.
TEST_F(SolversPdeEeTableCases, LookAlikePdeRoutinesStaySeparate) {
    expect_separate_entries({
        {"_S_COMMIT_TRIG_TRANSFORM", "S_COMMIT_TRIG_TRANSFORM"},
        {"_D_FORWARD_TRIG_TRANSFORM", "D_FORWARD_TRIG_TRANSFORM"},
        {"_FREE_TRIG_TRANSFORM", "FREE_TRIG_TRANSFORM"},
        {"D_INIT_HELMHOLTZ_2D", "S_INIT_HELMHOLTZ_2D"},
        {"D_SPH_NP", "D_SPH_P"},
        {"S_INIT_HELMHOLTZ_3D", "S_INIT_HELMHOLTZ_NONUNIFORM_3D"},
    });
    const EntryRow* underscored = find("_S_COMMIT_TRIG_TRANSFORM");
    ASSERT_NE(underscored, nullptr);
    EXPECT_EQ(underscored->backend, "_S_COMMIT_TRIG_TRANSFORM");
    const EntryRow* plain = find("S_COMMIT_TRIG_TRANSFORM");
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->backend, "S_COMMIT_TRIG_TRANSFORM");
}

// Names the family must not have: a d_ non-uniform routine, a non-uniform
// free routine, precision forms of the free routines, and leading-underscore
// forms of anything but the trigonometric transforms.
TEST_F(SolversPdeEeTableCases, PdeNamesThatMustNotExist) {
    for (const std::string x :
         {"d_init_helmholtz_nonuniform_3d", "d_commit_helmholtz_nonuniform_3d", "d_helmholtz_nonuniform_3d",
          "free_helmholtz_nonuniform_3d", "d_free_helmholtz_2d", "s_free_helmholtz_3d", "d_free_trig_transform",
          "s_free_sph_np", "_d_init_helmholtz_2d", "_s_helmholtz_3d", "_free_helmholtz_2d", "_d_sph_p",
          "_free_sph_np"}) {
        EXPECT_FALSE(exported(x)) << x;
        EXPECT_FALSE(exported(x + "_")) << x;
        EXPECT_FALSE(exported(upper(x))) << x;
    }
}

// The seven C entries of the sparse extended eigensolvers: one name each,
// host stubs resolving their own name, integer result, silent failure (the
// exit service is called once, by the resolver only).
TEST_F(SolversPdeEeTableCases, SparseEigensolverCEntriesAreSilentHostStubs) {
    const std::vector<std::string> entries = {"wox_sparse_ee_init", "wox_sparse_d_ev",  "wox_sparse_s_ev",
                                              "wox_sparse_d_gv",    "wox_sparse_s_gv",  "wox_sparse_d_svd",
                                              "wox_sparse_s_svd"};
    for (const std::string& name : entries) {
        SCOPED_TRACE(name);
        const EntryRow* row = find(name);
        ASSERT_NE(row, nullptr);
        EXPECT_TRUE(row->aliases.empty());
        EXPECT_EQ(row->backend, name);
        EXPECT_EQ(row->resolver, "host");
        EXPECT_EQ(row->kind, "host");
        EXPECT_EQ(row->words, -1);
        EXPECT_TRUE(row->appended.empty());
        EXPECT_EQ(row->fail, "silent");
        EXPECT_EQ(row->result, "integer");
        for (const std::string& absent : {name + "_", name + "__", name + "_64", name + "_64_", upper(name) + "_"})
            EXPECT_FALSE(exported(absent)) << absent;
        // The upper-case name is the by-reference adapter: never a stub or an
        // alias of the C entry.
        const EntryRow* adapter = find(upper(name));
        if (adapter) EXPECT_NE(adapter->kind, "host");
        EXPECT_FALSE(row->aliases.count(upper(name)));
    }
    // No further slotted entries of the family.
    EXPECT_EQ(rows_matching("wox_sparse_(ee_init|[a-z]_(ev|gv|svd))").size(), 7u);
    expect_separate_entries({{"wox_sparse_d_ev", "wox_sparse_s_ev"}, {"wox_sparse_d_gv", "wox_sparse_d_svd"}});
}

}  // namespace
