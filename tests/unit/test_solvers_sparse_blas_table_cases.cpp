// Rows of the legacy sparse BLAS tables (matrix-vector products and
// triangular solves, products and solves, conversions and the CSR sum and
// products), checked in the generated fixture: the four precisions of every
// routine, the three name forms of one function, the upper-case back-end
// name, the declared word counts (the trailing hidden lengths are declared
// parameters, never appended), exit-and-return failure, and the routines
// and name forms that must not exist.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "entries_fixture.h"

namespace {

using wox_test::upper;

class SolversSparseBlasTableCases : public wox_test::EntryTableCases {};

// One routine of a member table, `?` standing for the precision letter:
// its declared parameter count and how many of them are hidden lengths.
struct Routine {
    const char* stem;
    int words;
    int lengths;
};

// Matrix-vector products (gemv, symv) and triangular solves (trsv).
const std::vector<Routine> kGemvSymvTrsv = {
    {"wox_?csrgemv", 8, 1},          {"wox_?csrsymv", 8, 1},          {"wox_?csrtrsv", 12, 3},
    {"wox_?bsrgemv", 9, 1},          {"wox_?bsrsymv", 9, 1},          {"wox_?bsrtrsv", 13, 3},
    {"wox_?coogemv", 9, 1},          {"wox_?coosymv", 9, 1},          {"wox_?cootrsv", 13, 3},
    {"wox_?diagemv", 9, 1},          {"wox_?diasymv", 9, 1},          {"wox_?diatrsv", 13, 3},
    {"wox_cspblas_?csrgemv", 8, 1},  {"wox_cspblas_?csrsymv", 8, 1},  {"wox_cspblas_?csrtrsv", 12, 3},
    {"wox_cspblas_?bsrgemv", 9, 1},  {"wox_cspblas_?bsrsymv", 9, 1},  {"wox_cspblas_?bsrtrsv", 13, 3},
    {"wox_cspblas_?coogemv", 9, 1},  {"wox_cspblas_?coosymv", 9, 1},  {"wox_cspblas_?cootrsv", 13, 3},
};

// Products with a vector or matrix (mv, mm), solves with a vector or
// matrix (sv, sm): two hidden lengths each.
const std::vector<Routine> kMvMmSvSm = {
    {"wox_?csrmv", 14, 2}, {"wox_?csrmm", 17, 2}, {"wox_?csrsv", 12, 2}, {"wox_?csrsm", 15, 2},
    {"wox_?cscmv", 14, 2}, {"wox_?cscmm", 17, 2}, {"wox_?cscsv", 12, 2}, {"wox_?cscsm", 15, 2},
    {"wox_?coomv", 14, 2}, {"wox_?coomm", 17, 2}, {"wox_?coosv", 12, 2}, {"wox_?coosm", 15, 2},
    {"wox_?bsrmv", 15, 2}, {"wox_?bsrmm", 18, 2}, {"wox_?bsrsv", 13, 2}, {"wox_?bsrsm", 16, 2},
    {"wox_?diamv", 14, 2}, {"wox_?diamm", 17, 2}, {"wox_?diasv", 12, 2}, {"wox_?diasm", 15, 2},
    {"wox_?skymv", 12, 2}, {"wox_?skymm", 15, 2}, {"wox_?skysv", 10, 2}, {"wox_?skysm", 13, 2},
};

// Conversions (addresses only) and the CSR sum and products (one length).
const std::vector<Routine> kConvertAddMult = {
    {"wox_?csrbsr", 11, 0}, {"wox_?csrcoo", 10, 0},     {"wox_?csrcsc", 9, 0},
    {"wox_?csrdia", 13, 0}, {"wox_?csrsky", 8, 0},      {"wox_?dnscsr", 9, 0},
    {"wox_?csradd", 18, 1}, {"wox_?csrmultcsr", 18, 1}, {"wox_?csrmultd", 13, 1},
};

std::string with_precision(const std::string& stem, char precision) {
    std::string out = stem;
    out[out.find('?')] = precision;
    return out;
}

struct Group {
    const char* what;
    const std::vector<Routine>* routines;
    int functions;
};

const std::vector<Group> kGroups = {
    {"gemv, symv, trsv", &kGemvSymvTrsv, 84},
    {"mv, mm, sv, sm", &kMvMmSvSm, 96},
    {"conversions, csradd, csrmultcsr, csrmultd", &kConvertAddMult, 36},
};

// Every routine in c, d, s and z: one call-through function X with the
// aliases x and x_, resolving X, taking exactly its declared words.
TEST_F(SolversSparseBlasTableCases, EveryRoutineHasFourPrecisionsWithTheirFormsAndWords) {
    int all_functions = 0;
    int all_names = 0;
    for (const Group& group : kGroups) {
        SCOPED_TRACE(group.what);
        int functions = 0;
        for (const Routine& routine : *group.routines) {
            // The class strings: every hidden length follows at least seven
            // addresses, so it always lies on the stack.
            EXPECT_GE(routine.words - routine.lengths, 7) << routine.stem;
            for (char precision : std::string("cdsz")) {
                const std::string x = with_precision(routine.stem, precision);
                const std::string X = upper(x);
                SCOPED_TRACE(x);
                const wox_test::EntryRow* row = find(X);
                ASSERT_NE(row, nullptr) << "no entry function " << X;
                EXPECT_EQ(row->aliases, (std::set<std::string>{x, x + "_"}));
                expect_call_through(*row, X, routine.words, "none");
                ++functions;
                all_names += 1 + static_cast<int>(row->aliases.size());
            }
        }
        EXPECT_EQ(functions, group.functions);
        all_functions += functions;
    }
    EXPECT_EQ(all_functions, 216);
    EXPECT_EQ(all_names, 648);
}

// No ILP64 twin, and none of the name forms of other families.
TEST_F(SolversSparseBlasTableCases, NoTwinsAndNoOtherNameForms) {
    std::set<std::string> all;
    for (const auto& [function, row] : rows_) {
        all.insert(function);
        all.insert(row.aliases.begin(), row.aliases.end());
    }
    for (const Group& group : kGroups)
        for (const Routine& routine : *group.routines)
            for (char precision : std::string("cdsz")) {
                const std::string x = with_precision(routine.stem, precision);
                const std::string X = upper(x);
                SCOPED_TRACE(x);
                for (const std::string& name :
                     {x + "_64", x + "_64_", X + "_64", x + "__", X + "_", X + "__", "wox_lapack__" + x + "_"})
                    EXPECT_FALSE(all.count(name)) << name;
            }
}

// Look-alikes keep their own functions, slots and back-end names.
TEST_F(SolversSparseBlasTableCases, LookAlikesStaySeparate) {
    expect_separate_entries({
        // Same parameter list, other family.
        {"WOX_CSPBLAS_DCSRGEMV", "WOX_DCSRGEMV"},
        {"WOX_CSPBLAS_ZCOOTRSV", "WOX_ZCOOTRSV"},
        // Each precision its own entry.
        {"WOX_SCSRSYMV", "WOX_DCSRSYMV"},
        {"WOX_CCSRSYMV", "WOX_ZCSRSYMV"},
        {"WOX_SCSCMM", "WOX_DCSCMM"},
        {"WOX_CCSRADD", "WOX_ZCSRADD"},
        // Matrix-vector and solve routines of the different tables.
        {"WOX_DCSRMV", "WOX_DCSRGEMV"},
        {"WOX_DCSRSV", "WOX_DCSRTRSV"},
        {"WOX_DCSRMULTCSR", "WOX_DCSRMULTD"},
        {"WOX_DCSRCSC", "WOX_DCSCMV"},
    });
}

// No gemv, symv or trsv for CSC and skyline; no wox_cspblas_ routine for
// DIA, CSC or skyline. Any name shaped like a routine of these tables must be
// one of the listed routines.
TEST_F(SolversSparseBlasTableCases, OnlyTheListedRoutinesExist) {
    for (const char* name : {"wox_dcscgemv", "wox_scscsymv", "wox_zcsctrsv", "wox_dskygemv", "wox_cskysymv",
                             "wox_dskytrsv", "wox_cspblas_ddiagemv", "wox_cspblas_sdiasymv", "wox_cspblas_zdiatrsv",
                             "wox_cspblas_dcscgemv", "wox_cspblas_dskytrsv", "WOX_DCSCGEMV", "WOX_CSPBLAS_DDIAGEMV"})
        EXPECT_FALSE(exported(name)) << name;

    std::set<std::string> listed;
    for (const Group& group : kGroups)
        for (const Routine& routine : *group.routines)
            for (char precision : std::string("cdsz")) listed.insert(upper(with_precision(routine.stem, precision)));
    const std::regex shape("WOX_(CSPBLAS_)?[CDSZ](CSR|CSC|COO|BSR|DIA|SKY|DNS)[A-Z]*_?", std::regex::icase);
    for (const auto& [function, row] : rows_) {
        std::vector<std::string> names(row.aliases.begin(), row.aliases.end());
        names.push_back(function);
        for (const std::string& name : names)
            if (std::regex_match(name, shape)) {
                std::string stem = upper(name);
                if (!stem.empty() && stem.back() == '_') stem.pop_back();
                EXPECT_TRUE(listed.count(stem)) << name << " is no listed routine";
            }
    }
}

}  // namespace
