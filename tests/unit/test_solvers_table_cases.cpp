// Rows of the call-through tables of the solver family (so far the LAPACK
// auxiliary and extension routines built as call-through stubs), checked in
// the generated fixture: which precisions exist, the name forms, the
// declared word counts (a trailing hidden length is a declared parameter,
// never appended), the back-end names and the exit-and-return failure rule.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "entries_fixture.h"

namespace {

using wox_test::upper;

class SolversTableCases : public wox_test::EntryTableCases {};

struct CallThrough {
    std::string routine;
    int words;
    bool ilp64;
};

std::vector<CallThrough> lapack_call_through() {
    std::vector<CallThrough> out;
    auto add = [&](const char* precisions, const std::string& stem, int words, bool ilp64 = true) {
        for (const char* p = precisions; *p; ++p) out.push_back({std::string(1, *p) + stem, words, ilp64});
    };
    add("cdsz", "getc2", 6);
    add("cdsz", "gtts2", 10);
    add("cd", "larfx", 9);
    add("cdsz", "lartv", 8);
    add("ds", "ptts2", 6);
    add("cz", "ptts2", 7);
    add("c", "spr", 7);
    add("ds", "lasd3", 20);
    add("ds", "lasd4", 9);
    add("cdsz", "dtsvb", 8);
    add("cdsz", "dttrfb", 5);
    add("dz", "apply_2hv", 6, false);
    return out;
}

// 64 functions: 31 LP64 entries, their 31 ILP64 twins and the two
// apply_2hv entries without a twin.
TEST_F(SolversTableCases, LapackCallThroughEntriesHaveTheirFormsAndWords) {
    int functions = 0;
    for (const CallThrough& want : lapack_call_through()) {
        const std::string& x = want.routine;
        const std::string X = upper(x);
        SCOPED_TRACE(x);
        const wox_test::EntryRow* lp64 = find(X);
        ASSERT_NE(lp64, nullptr);
        EXPECT_EQ(lp64->aliases, (std::set<std::string>{x, x + "_", "wox_lapack__" + x + "_"}));
        const wox_test::EntryRow* ilp64 = find(X + "_64");
        if (want.ilp64) {
            ASSERT_NE(ilp64, nullptr);
            EXPECT_EQ(ilp64->aliases, (std::set<std::string>{x + "_64", "wox_lapack__" + x + "_64_"}));
        } else {
            EXPECT_EQ(ilp64, nullptr);
            EXPECT_FALSE(exported(x + "_64"));
        }
        // No family name ends in _64 followed by an underscore.
        EXPECT_FALSE(exported(x + "_64_"));
        expect_call_through(*lp64, X, want.words, "none");
        ++functions;
        if (ilp64) {
            expect_call_through(*ilp64, X + "_64", want.words, "none");
            ++functions;
        }
    }
    EXPECT_EQ(functions, 64);
}

// The other precisions of larfx and cspr are ordinary Fortran-interface
// entries elsewhere, never call-through stubs.
TEST_F(SolversTableCases, OnlyTheListedPrecisionsAreCallThrough) {
    for (const char* function : {"SLARFX", "ZLARFX", "ZSPR", "CLASD3", "ZLASD4", "SAPPLY_2HV"}) {
        const wox_test::EntryRow* row = find(function);
        if (row) EXPECT_NE(row->kind, "call") << function;
    }
}

}  // namespace
