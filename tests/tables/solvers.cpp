// Rules of the solver family's tables, checked over every function of the
// family in the generated fixture: the names each routine has, its ILP64
// twin, what its precisions and related routines share, what every
// call-through stub and eigensolver entry is, and names the family must not
// export. What each function is, row by row, is pinned by the ABI list.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "table_rules.h"

namespace {

using namespace wox_test;

const FamilyFixture& fixture() { return family_fixture("solvers"); }

// How a call-through routine is named, by its first name F (x: lower case,
// X: upper case): the family's default X, x, x_; the direct solvers' six
// spellings of x; the LAPACK forms X, x, x_, wox_lapack__x_; and their ILP64
// twin X_64, x_64, wox_lapack__x_64_.
enum class Scheme { kPlain, kDirectSolver, kLapack, kLapackIlp64, kNone };

Scheme scheme_of(const EntryRow& row) {
    const std::string& f = row.function;
    const std::string x = lower(f), X = upper(f);
    const std::set<std::string> names = names_of(row);
    if (f == X && names == std::set<std::string>{X, x, x + "_"}) return Scheme::kPlain;
    if (f == x && names == std::set<std::string>{x, x + "_", x + "__", X, X + "_", X + "__"})
        return Scheme::kDirectSolver;
    if (f == X && names == std::set<std::string>{X, x, x + "_", "wox_lapack__" + x + "_"}) return Scheme::kLapack;
    if (f == X && ends_with(X, "_64") && names == std::set<std::string>{X, x, "wox_lapack__" + x + "_"})
        return Scheme::kLapackIlp64;
    return Scheme::kNone;
}

// The direct solver interfaces: the solver, its handle utilities, the
// matrix checker, the DSS entries and the string converter.
bool direct_solver_routine(const std::string& x) {
    for (const char* head : {"pardiso", "dss_", "sparse_matrix_checker", "wox_cvt_to_null_terminated_str"})
        if (starts_with(x, head)) return true;
    return false;
}

// A routine of a precision group: its name with the precision letter (and,
// for FEAST, the matrix class that follows from it) replaced by '?', the
// letter, and the precision sets the group may have.
struct PrecisionKey {
    std::string key;
    char precision = 0;
    std::vector<std::string> allowed;  // empty: any
};

bool precision_key(const std::string& X, PrecisionKey& out) {
    auto with_mark = [&](size_t at) {
        out.key = X;
        out.key[at] = '?';
        out.precision = X[at];
    };
    if (starts_with(X, "WOX_")) {  // sparse BLAS, one-based and zero-based
        size_t at = starts_with(X, "WOX_CSPBLAS_") ? 12 : 4;
        with_mark(at);
        out.allowed = {"CDSZ"};
        return true;
    }
    if (X.size() > 8 && X.compare(1, 6, "FEAST_") == 0) {  // FEAST drivers
        // A complex Hermitian driver (HE, H) stands for the real symmetric
        // one (SY, S) of the same problem.
        std::string problem = X.substr(7);
        if (starts_with(problem, "HE")) problem = "SY" + problem.substr(2);
        else if (problem[0] == 'H') problem[0] = 'S';
        out.key = "?FEAST_" + problem;
        out.precision = X[0];
        out.allowed = {"CDSZ", "DS"};
        return true;
    }
    for (const char* stem : {"JACOBI", "TRNLSP"})  // trust region, Jacobian
        if (X.compare(1, std::string(stem).size(), stem) == 0) {
            with_mark(0);
            out.allowed = {"DS"};
            return true;
        }
    size_t at = X[0] == '_' ? 1 : 0;  // PDE support: d_ and s_ routines
    if (X.size() > at + 2 && (X[at] == 'D' || X[at] == 'S') && X[at + 1] == '_') {
        with_mark(at);
        return true;
    }
    return false;
}

const std::vector<const EntryRow*>& family() { return fixture().family; }

const EntryRow* find_in_family(const std::string& function) { return fixture().find_in_family(function); }

// The family holds call-through stubs, and the eigensolvers' C entries with
// the adapters in front of them; nothing else.
TEST(SolversTables, EveryFunctionIsACallThroughStubOrAnEigensolverEntry) {
    SCOPED_TRACE("see the stubs in entries/solvers/family.tbl and sparse_ee.tbl");
    const std::vector<const EntryRow*>& rows = family();
    ASSERT_FALSE(rows.empty());
    for (const EntryRow* row : rows)
        EXPECT_TRUE(row->kind == "call" || row->kind == "host" || row->kind == "adapter")
            << row->function << ": " << row->kind;
}

// Every call-through stub resolves its own first name on the host, passes
// on exactly its declared words (a hidden length is one of them, never an
// appended value), widens nothing, ends a failed resolution with the exit
// rule and fills a slot no other function shares.
TEST(SolversTables, EveryCallThroughStubPassesItsDeclaredWordsThroughASlotOfItsOwn) {
    SCOPED_TRACE(
        "see the call-through stubs in entries/solvers/family.tbl and \"Slots and back-end names\" in "
        "entries/README.md");
    std::map<std::string, int> holders = slot_use(fixture().rows).holders;
    for (const EntryRow* row : family()) {
        if (row->kind != "call") continue;
        SCOPED_TRACE(row->function);
        EXPECT_EQ(row->backend, row->function);
        EXPECT_EQ(row->resolver, "host");
        EXPECT_EQ(row->fail, "exit");
        EXPECT_GE(row->words, 1);
        EXPECT_TRUE(row->appended.empty());
        EXPECT_TRUE(row->widened.empty());
        ASSERT_EQ(row->slots.size(), 1u);
        EXPECT_EQ(holders[row->slots[0]], 1) << "slot " << row->slots[0] << " shared";
    }
}

// Each routine has the names of one scheme; the direct solver interfaces,
// and only they, have the six spellings of their lower-case name.
TEST(SolversTables, EveryRoutineHasTheNamesOfItsScheme) {
    SCOPED_TRACE("see the names in entries/solvers/family.tbl, dss.tbl, pardiso.tbl and lapack_aux.tbl");
    for (const EntryRow* row : family()) {
        if (row->kind != "call") continue;
        SCOPED_TRACE(row->function);
        Scheme scheme = scheme_of(*row);
        EXPECT_NE(scheme, Scheme::kNone) << "names: " << testing::PrintToString(names_of(*row));
        EXPECT_EQ(scheme == Scheme::kDirectSolver, direct_solver_routine(lower(row->function)));
    }
}

// An ILP64 twin is a function of its own with the words and result of its
// LP64 partner. A LAPACK twin ends in _64; a direct solver twin has _64
// right after the routine stem, in front of a _2d suffix. No other routine
// has a _64 name.
TEST(SolversTables, Ilp64TwinsTakeTheirPartnersWordsAndResult) {
    SCOPED_TRACE(
        "see \"ILP64 twins\" in entries/README.md, the ILP64 entries in entries/solvers/family.tbl, pardiso.tbl "
        "and lapack_aux.tbl");
    int twins = 0;
    for (const EntryRow* row : family()) {
        if (row->kind != "call") continue;
        const std::string& f = row->function;
        SCOPED_TRACE(f);
        Scheme scheme = scheme_of(*row);
        size_t mark = f.find("_64");
        std::string partner;
        if (scheme == Scheme::kLapackIlp64) {
            partner = f.substr(0, f.size() - 3);
        } else if (scheme == Scheme::kDirectSolver && mark != std::string::npos) {
            std::string suffix = f.substr(mark + 3);
            partner = f.substr(0, mark) + suffix;
            EXPECT_EQ(suffix, ends_with(partner, "_2d") ? "_2d" : "") << "_64 not right after the stem";
        } else {
            EXPECT_EQ(upper(f).find("_64"), std::string::npos) << "a _64 name outside the ILP64 forms";
            continue;
        }
        ++twins;
        const EntryRow* lp64 = find_in_family(partner);
        ASSERT_NE(lp64, nullptr) << "no LP64 partner " << partner;
        EXPECT_EQ(scheme_of(*lp64), scheme == Scheme::kLapackIlp64 ? Scheme::kLapack : Scheme::kDirectSolver);
        EXPECT_EQ(lp64->words, row->words);
        EXPECT_EQ(lp64->result, row->result);
    }
    EXPECT_GT(twins, 0);
}

// The precisions of one routine take the same words and return the same
// result. Sparse BLAS routines exist in c, d, s and z; trust-region and
// Jacobian routines in d and s; a FEAST driver in all four or in the real
// two, its real precisions solving symmetric problems (s), its complex ones
// Hermitian problems (h).
TEST(SolversTables, PrecisionsOfARoutineTakeTheSameWordsAndResult) {
    SCOPED_TRACE(
        "see \"Precision twins\" in entries/README.md and the precisions in the headers of "
        "entries/solvers/sparse_blas_*.tbl, trust_region.tbl and feast.tbl");
    struct Group {
        std::string precisions;
        std::vector<std::string> allowed;
        const EntryRow* first = nullptr;
    };
    std::map<std::string, Group> groups;
    for (const EntryRow* row : family()) {
        if (row->kind != "call" || scheme_of(*row) != Scheme::kPlain) continue;
        PrecisionKey key;
        if (!precision_key(row->function, key)) continue;
        SCOPED_TRACE(row->function);
        if (row->function.compare(1, 6, "FEAST_") == 0) {
            bool real = key.precision == 'D' || key.precision == 'S';
            EXPECT_EQ(row->function[7], real ? 'S' : 'H') << "matrix class of the precision";
        }
        Group& group = groups[key.key];
        group.precisions += key.precision;
        group.allowed = key.allowed;
        if (!group.first) {
            group.first = row;
            continue;
        }
        EXPECT_EQ(row->words, group.first->words) << "words of " << group.first->function;
        EXPECT_EQ(row->result, group.first->result) << "result of " << group.first->function;
    }
    for (auto& [key, group] : groups) {
        if (group.allowed.empty()) continue;
        std::set<char> have(group.precisions.begin(), group.precisions.end());
        bool ok = false;
        for (const std::string& allowed : group.allowed)
            ok = ok || have == std::set<char>(allowed.begin(), allowed.end());
        EXPECT_TRUE(ok) << key << " in precisions " << group.precisions;
    }
}

// Sparse BLAS: a zero-based routine (wox_cspblas_) takes the words of its
// one-based routine; for each format the symmetric product takes the words
// of the general one, and the triangular solve two CHARACTER arguments
// (uplo, diag) more, each with its hidden length.
TEST(SolversTables, SparseBlasRoutinesRelateByTheirArguments) {
    SCOPED_TRACE("see the header of entries/solvers/sparse_blas_gemv_symv_trsv.tbl");
    int gemv = 0;
    for (const EntryRow* row : family()) {
        const std::string& X = row->function;
        if (row->kind != "call" || !starts_with(X, "WOX_")) continue;
        SCOPED_TRACE(X);
        if (starts_with(X, "WOX_CSPBLAS_")) {
            const EntryRow* one_based = find_in_family("WOX_" + X.substr(12));
            ASSERT_NE(one_based, nullptr) << "no one-based routine";
            EXPECT_EQ(one_based->words, row->words);
        }
        for (const char* op : {"SYMV", "TRSV"}) {
            if (!ends_with(X, op)) continue;
            const EntryRow* general = find_in_family(X.substr(0, X.size() - 4) + "GEMV");
            ASSERT_NE(general, nullptr) << "no general product";
        }
        if (!ends_with(X, "GEMV")) continue;
        ++gemv;
        const std::string stem = X.substr(0, X.size() - 4);
        const EntryRow* symv = find_in_family(stem + "SYMV");
        const EntryRow* trsv = find_in_family(stem + "TRSV");
        ASSERT_NE(symv, nullptr);
        ASSERT_NE(trsv, nullptr);
        EXPECT_EQ(symv->words, row->words);
        EXPECT_EQ(trsv->words, row->words + 4);
    }
    EXPECT_GT(gemv, 0);
}

// A routine spelt with a leading underscore is a function of its own with
// the words and result of the routine without it; only the trigonometric
// transforms have such spellings.
TEST(SolversTables, UnderscoredRoutinesMirrorTheirPlainPartners) {
    SCOPED_TRACE("see the leading underscore in entries/solvers/pde.tbl");
    int underscored = 0;
    for (const EntryRow* row : family()) {
        const std::string& X = row->function;
        if (X[0] != '_') continue;
        ++underscored;
        SCOPED_TRACE(X);
        EXPECT_NE(X.find("TRIG_TRANSFORM"), std::string::npos);
        const EntryRow* plain = find_in_family(X.substr(1));
        ASSERT_NE(plain, nullptr);
        EXPECT_EQ(plain->words, row->words);
        EXPECT_EQ(plain->result, row->result);
    }
    EXPECT_GT(underscored, 0);
}

// The eigensolvers' C entries are host stubs under one name, each resolving
// its own name through a slot of its own and returning silently when the
// routine is missing (the resolver has reported it); in front of each is
// the upper-case adapter of that name, an LP64 adapter of the precision its
// name gives, and no other adapter.
TEST(SolversTables, EigensolverEntriesAreSilentStubsEachWithItsAdapter) {
    SCOPED_TRACE("see entries/solvers/sparse_ee.tbl");
    std::map<std::string, int> holders = slot_use(fixture().rows).holders;
    std::map<std::string, int> adapters_of;
    int entries = 0;
    for (const EntryRow* row : family()) {
        const std::string& f = row->function;
        SCOPED_TRACE(f);
        if (row->kind == "host") {
            ++entries;
            EXPECT_TRUE(starts_with(f, "wox_sparse_"));
            EXPECT_TRUE(row->aliases.empty());
            EXPECT_EQ(row->backend, f);
            EXPECT_EQ(row->resolver, "host");
            EXPECT_EQ(row->fail, "silent");
            EXPECT_EQ(row->words, -1);
            EXPECT_TRUE(row->appended.empty());
            ASSERT_EQ(row->slots.size(), 1u);
            EXPECT_EQ(holders[row->slots[0]], 1) << "slot shared";
            const EntryRow* adapter = find_in_family(upper(f));
            ASSERT_NE(adapter, nullptr) << "no adapter";
            EXPECT_EQ(adapter->kind, "adapter");
            EXPECT_EQ(adapter->callee, f);
        } else if (row->kind == "adapter") {
            ++adapters_of[row->callee];
            const EntryRow* entry = find_in_family(row->callee);
            ASSERT_NE(entry, nullptr) << "calls " << row->callee;
            EXPECT_EQ(entry->kind, "host");
            EXPECT_EQ(f, upper(row->callee));
            EXPECT_TRUE(row->aliases.empty());
            EXPECT_TRUE(row->slots.empty());
            EXPECT_EQ(row->result, entry->result);
            std::vector<std::string> params = wox_test::split(row->params, '/');
            ASSERT_EQ(params.size(), 3u) << row->params;
            EXPECT_EQ(params[2], "lp64");
            // wox_sparse_<p>_... has precision p; a name without one none.
            const std::string rest = row->callee.substr(11);
            bool precision =
                rest.size() > 2 && rest[1] == '_' && std::string("sdcz").find(rest[0]) != std::string::npos;
            EXPECT_EQ(params[1], precision ? rest.substr(0, 1) : "none");
        }
    }
    EXPECT_GT(entries, 0);
    EXPECT_EQ(adapters_of.size(), static_cast<size_t>(entries)) << "entries without an adapter";
    for (const auto& [callee, count] : adapters_of) EXPECT_EQ(count, 1) << callee;
}

// Names the family must not export: single-precision forms of the RCI
// solvers and preconditioners (double only), complex forms of the FEAST rci
// form with pfilter, double forms of the non-uniform Helmholtz routines,
// formats a sparse BLAS operation does not have, and ILP64 forms of routines
// that have none.
TEST(SolversTables, NamesTheFamilyMustNotExport) {
    SCOPED_TRACE(
        "see the precisions and formats in the headers of entries/solvers/rci.tbl, feast.tbl, pde.tbl and "
        "sparse_blas_*.tbl, and the ILP64 entries in family.tbl");
    for (const char* name :
         {"SCG", "SCG_INIT", "SCGMRHS", "SFGMRES", "SFGMRES_INIT", "SCSRILU0", "SCSRILUT", "CFEAST_HRCI_PFILTER",
          "ZFEAST_HRCI_PFILTER", "CFEAST_SRCI_PFILTER", "D_INIT_HELMHOLTZ_NONUNIFORM_3D",
          "D_COMMIT_HELMHOLTZ_NONUNIFORM_3D", "D_HELMHOLTZ_NONUNIFORM_3D", "FREE_HELMHOLTZ_NONUNIFORM_3D",
          "D_FREE_HELMHOLTZ_2D", "_D_INIT_HELMHOLTZ_2D", "_FREE_SPH_NP", "WOX_DCSCGEMV", "WOX_SSKYSYMV",
          "WOX_ZCSCTRSV", "WOX_CSPBLAS_DDIAGEMV", "WOX_CSPBLAS_DCSCMV", "WOX_CSPBLAS_SSKYSV", "DAPPLY_2HV_64",
          "FEASTINIT_64", "DCG_64", "pardiso_export_64", "pardisoinit_64", "dss_create_64"}) {
        EXPECT_FALSE(fixture().exports(name)) << name;
        EXPECT_FALSE(fixture().exports(lower(name))) << lower(name);
    }
}

}  // namespace
