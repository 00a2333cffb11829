// Rows of the RCI iterative solver, trust-region/Jacobian and FEAST tables,
// checked in the generated fixture: every routine is one call-through
// function exported as X, x and x_ that resolves X, passes exactly its
// declared address words, appends nothing and follows the exit-and-return
// rule; the trust-region and Jacobian entries return a 64-bit integer, the
// others nothing. None of these families has _64 forms.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "entries_fixture.h"

namespace {

using wox_test::upper;

struct Routine {
    std::string name;  // lower-case name x
    int words;
    const char* result;
};

// Expands "?stem" over the given precision letters; a name without "?"
// stands for itself.
void add(std::vector<Routine>& out, const char* precisions, const std::string& pattern, int words,
         const char* result) {
    size_t mark = pattern.find('?');
    if (mark == std::string::npos) {
        out.push_back({pattern, words, result});
        return;
    }
    for (const char* p = precisions; *p; ++p) {
        std::string name = pattern;
        name[mark] = *p;
        out.push_back({name, words, result});
    }
}

std::vector<Routine> rci() {
    std::vector<Routine> out;
    for (auto [name, words] : std::vector<std::pair<const char*, int>>{
             {"dcg_init", 7}, {"dcg_check", 7}, {"dcg", 7}, {"dcg_get", 8},
             {"dcgmrhs_init", 9}, {"dcgmrhs_check", 8}, {"dcgmrhs", 8}, {"dcgmrhs_get", 9},
             {"dfgmres_init", 7}, {"dfgmres_check", 7}, {"dfgmres", 7}, {"dfgmres_get", 8},
             {"dcsrilu0", 8}, {"dcsrilut", 12}})
        add(out, "", name, words, "none");
    return out;
}

std::vector<Routine> trust_region() {
    std::vector<Routine> out;
    const char* r = "int64";
    add(out, "ds", "?jacobi_init", 6, r);
    add(out, "ds", "?jacobi_solve", 4, r);
    add(out, "ds", "?jacobi_delete", 1, r);
    add(out, "ds", "?jacobi", 6, r);
    add(out, "ds", "?jacobix", 7, r);
    add(out, "ds", "?trnlsp_init", 8, r);
    add(out, "ds", "?trnlsp_check", 7, r);
    add(out, "ds", "?trnlsp_solve", 4, r);
    add(out, "ds", "?trnlsp_get", 5, r);
    add(out, "ds", "?trnlsp_delete", 1, r);
    add(out, "ds", "?trnlspbc_init", 10, r);
    add(out, "ds", "?trnlspbc_check", 9, r);
    add(out, "ds", "?trnlspbc_solve", 4, r);
    add(out, "ds", "?trnlspbc_get", 5, r);
    add(out, "ds", "?trnlspbc_delete", 1, r);
    return out;
}

std::vector<Routine> feast() {
    std::vector<Routine> out;
    add(out, "", "feastinit", 1, "none");
    // Real symmetric and complex Hermitian drivers of one row share a count.
    for (auto [real, complex, words] : std::vector<std::tuple<const char*, const char*, int>>{
             {"?feast_syev", "?feast_heev", 15},
             {"?feast_sygv", "?feast_hegv", 17},
             {"?feast_sbev", "?feast_hbev", 16},
             {"?feast_sbgv", "?feast_hbgv", 19},
             {"?feast_scsrev", "?feast_hcsrev", 16},
             {"?feast_scsrgv", "?feast_hcsrgv", 19},
             {"?feast_srci", "?feast_hrci", 18}}) {
        add(out, "ds", real, words, "none");
        add(out, "cz", complex, words, "none");
    }
    add(out, "ds", "?feast_srci_pfilter", 19, "none");
    return out;
}

class SolversRciTrFeastTableCases : public wox_test::EntryTableCases {
protected:
    // Checks every routine's row; returns how many were found.
    static int expect_routines(const std::vector<Routine>& routines) {
        int found = 0;
        for (const Routine& want : routines) {
            const std::string& x = want.name;
            const std::string X = upper(x);
            SCOPED_TRACE(x);
            const wox_test::EntryRow* row = find(X);
            EXPECT_NE(row, nullptr) << "no entry function " << X;
            if (!row) continue;
            ++found;
            EXPECT_EQ(row->aliases, (std::set<std::string>{x, x + "_"}));
            expect_call_through(*row, X, want.words, want.result);
        }
        return found;
    }
};

TEST_F(SolversRciTrFeastTableCases, RciSolversAndPreconditionersAreCallThrough) {
    std::vector<Routine> all = rci();
    EXPECT_EQ(all.size(), 14u);
    EXPECT_EQ(expect_routines(all), 14);
}

TEST_F(SolversRciTrFeastTableCases, TrustRegionAndJacobianEntriesReturnA64BitInteger) {
    std::vector<Routine> all = trust_region();
    EXPECT_EQ(all.size(), 30u);
    EXPECT_EQ(expect_routines(all), 30);
}

TEST_F(SolversRciTrFeastTableCases, FeastEntriesAreCallThrough) {
    std::vector<Routine> all = feast();
    EXPECT_EQ(all.size(), 31u);
    EXPECT_EQ(expect_routines(all), 31);
}

// 75 functions under 225 names; no other entry function exports one of them.
TEST_F(SolversRciTrFeastTableCases, TotalsAndNoSharedNames) {
    std::set<std::string> functions;
    std::set<std::string> names;
    for (const auto& family : {rci(), trust_region(), feast()}) {
        for (const Routine& r : family) {
            const std::string X = upper(r.name);
            EXPECT_TRUE(functions.insert(X).second) << X;
            for (const std::string& name : {X, r.name, r.name + "_"})
                EXPECT_TRUE(names.insert(name).second) << name;
        }
    }
    EXPECT_EQ(functions.size(), 75u);
    EXPECT_EQ(names.size(), 225u);
    for (const auto& [function, row] : rows_) {
        if (functions.count(function)) continue;
        EXPECT_FALSE(names.count(function)) << function;
        for (const std::string& alias : row.aliases)
            EXPECT_FALSE(names.count(alias)) << alias << " also exported by " << function;
    }
}

TEST_F(SolversRciTrFeastTableCases, StackArgumentsAreDeclaredWords) {
    // All eight of dfgmres_get, the seventh and eighth from the stack.
    ASSERT_NE(find("DFGMRES_GET"), nullptr);
    EXPECT_EQ(find("DFGMRES_GET")->words, 8);
    // All ten of dtrnlspbc_init, the seventh to tenth from the stack.
    ASSERT_NE(find("DTRNLSPBC_INIT"), nullptr);
    EXPECT_EQ(find("DTRNLSPBC_INIT")->words, 10);
    // zfeast_hbgv passes its nineteenth argument as its nineteenth.
    ASSERT_NE(find("ZFEAST_HBGV"), nullptr);
    EXPECT_EQ(find("ZFEAST_HBGV")->words, 19);
    // feastinit forwards its single pointer under three names.
    const wox_test::EntryRow* init = find("FEASTINIT");
    ASSERT_NE(init, nullptr);
    EXPECT_EQ(init->words, 1);
    EXPECT_EQ(init->aliases, (std::set<std::string>{"feastinit", "feastinit_"}));
}

TEST_F(SolversRciTrFeastTableCases, LookAlikesKeepTheirOwnSlots) {
    expect_separate_entries({{"DCSRILUT", "DCSRILU0"},
                             {"SJACOBI", "SJACOBIX"},
                             {"DJACOBI", "SJACOBI"},
                             {"DCG", "DCGMRHS"},
                             {"DTRNLSP_INIT", "DTRNLSPBC_INIT"},
                             {"DFEAST_SRCI", "DFEAST_SRCI_PFILTER"},
                             {"DFEAST_SCSREV", "SFEAST_SCSREV"},
                             {"CFEAST_HRCI", "ZFEAST_HRCI"}});
}

TEST_F(SolversRciTrFeastTableCases, NamesThatMustNotExist) {
    std::vector<std::string> absent = {
        // pfilter has no complex form; the complex drivers have no real
        // storage names and the reverse.
        "cfeast_hrci_pfilter", "zfeast_hrci_pfilter", "cfeast_srci_pfilter", "zfeast_srci_pfilter",
        "dfeast_heev", "zfeast_syev", "feastinit_64",
        // RCI: double precision only.
        "scg", "scg_init", "sfgmres", "scsrilu0", "scsrilut", "scgmrhs",
    };
    for (const auto& family : {rci(), trust_region(), feast()}) {
        for (const Routine& r : family) {
            const std::string x = r.name;
            const std::string X = upper(x);
            // No _64 forms; no further underscore spellings.
            for (const std::string& name : {x + "_64", x + "_64_", X + "_64", x + "__", X + "_", X + "__"})
                absent.push_back(name);
        }
    }
    for (const std::string& name : absent) {
        EXPECT_FALSE(exported(name)) << name;
        EXPECT_FALSE(exported(upper(name))) << upper(name);
    }
}

}  // namespace
