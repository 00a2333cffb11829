// Rules the LAPACKE tables keep, checked over every function of the family
// in the generated fixture: the naming rule, the forms of each kind of
// routine, the results, the LAPACK routine behind each operation, the
// routines of the other precision and names that must never exist. What
// each function is, row by row, is pinned by the committed ABI list; these
// rules hold whatever the rows are.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "table_rules.h"

namespace {

using namespace wox_test;

const FamilyFixture& fixture() { return family_fixture("lapacke"); }

// ---------------------------------------------------------------- model
// LAPACKE_x has the forms lp64 (LAPACKE_x), ilp64 (LAPACKE_x_64), work_lp64
// (LAPACKE_x_work) and work_ilp64 (LAPACKE_x_work_64); the routine is x.

const std::string kPrefix = "LAPACKE_";

const Units& units() {
    static const Units built = [] {
        Units out;
        for (const EntryRow* row : fixture().family) {
            if (!starts_with(row->function, kPrefix)) continue;
            std::string routine = row->function.substr(kPrefix.size());
            const bool ilp64 = ends_with(routine, "_64");
            if (ilp64) routine.resize(routine.size() - 3);
            const bool work = ends_with(routine, "_work");
            if (work) routine.resize(routine.size() - 5);
            out[routine][std::string(work ? "work_" : "") + (ilp64 ? "ilp64" : "lp64")] = row;
        }
        return out;
    }();
    return built;
}

// The entries of no precision: the NaN-check switch, the character
// comparison, the version query and the error report.
bool general(const std::string& routine) {
    return routine == "get_nancheck" || routine == "set_nancheck" || routine == "lsame" || routine == "ilaver" ||
           routine == "xerbla";
}

bool nan_check(const std::string& routine) { return !general(routine) && ends_with(routine, "_nancheck"); }
bool transposition(const std::string& routine) { return ends_with(routine, "_trans") || ends_with(routine, "_transc"); }
bool utility(const std::string& routine) { return nan_check(routine) || transposition(routine); }
bool operation(const std::string& routine) { return !general(routine) && !utility(routine); }

std::set<std::string> forms_of(const Forms& forms) {
    std::set<std::string> out;
    for (const auto& [form, row] : forms) out.insert(form);
    return out;
}

// Where the precision letter of `routine` stands: after the first of these
// heads that it starts with and that a precision letter follows; npos for
// the entries of no precision.
size_t precision_at(const std::string& routine) {
    return general(routine) ? std::string::npos : wox_test::precision_at(routine, {"wox_", ""});
}

// Routines of two precisions: they have no twin.
bool two_precisions(const std::string& r) { return precision_conversion(r) || mixed_precision_solver(r); }

// ---------------------------------------------------------------- rules

// LAPACKE_x is one function under LAPACKE_x, LAPACKE_X, lapacke_x and
// lapacke_x_ (x with its _work and _64), resolving its first name: a host
// stub passing every argument on as received, failing by the exit rule.
TEST(LapackeTables, EveryEntryFollowsTheNamingRule) {
    std::vector<std::string> breaches;
    for (const EntryRow* row : fixture().family) {
        const std::string& f = row->function;
        if (!starts_with(f, kPrefix)) {
            breaches.push_back(f + ": not a LAPACKE_ name");
            continue;
        }
        const std::string tail = f.substr(kPrefix.size());
        if (tail != lower(tail)) breaches.push_back(f + ": not lower case after LAPACKE_");
        if (row->aliases != std::set<std::string>{kPrefix + upper(tail), "lapacke_" + tail, "lapacke_" + tail + "_"})
            breaches.push_back(f + ": names " + join(row->aliases));
        if (row->backend != f || row->resolver != "host" || row->fail != "exit")
            breaches.push_back(f + ": resolves " + row->backend + " by " + row->resolver + ", failure " + row->fail);
        if (row->kind != "host" || row->words != -1 || !row->appended.empty() || !row->widened.empty())
            breaches.push_back(f + ": template " + row->kind + " changes its arguments");
    }
    expect_no_breach(breaches, "see the stubs and forms in entries/lapacke/family.tbl");
    EXPECT_GT(fixture().family.size(), 0u);
}

// No other family exports a name of the LAPACKE_ or lapacke_ spelling.
TEST(LapackeTables, OnlyTheFamilyExportsLapackeNames) {
    expect_no_breach(names_of_other_families(
                         fixture().rows, "lapacke",
                         [](const std::string& name) { return starts_with(lower(name), "lapacke_"); }),
                     "see \"Spellings\" in entries/README.md");
}

// An operation has its plain and work entries in both widths, or in LP64
// only; the NaN checks and transpositions have the plain entry in both
// widths; the entries of no precision have one function.
TEST(LapackeTables, EachRoutineHasTheFormsOfItsKind) {
    const std::set<std::string> all = {"lp64", "ilp64", "work_lp64", "work_ilp64"};
    const std::set<std::string> lp64_only = {"lp64", "work_lp64"};
    const std::set<std::string> plain = {"lp64", "ilp64"};
    std::vector<std::string> breaches;
    size_t counts[3] = {0, 0, 0};
    for (const auto& [routine, forms] : units()) {
        const std::set<std::string> have = forms_of(forms);
        if (general(routine)) {
            ++counts[0];
            if (have != std::set<std::string>{"lp64"}) breaches.push_back(routine + ": forms " + join(have));
        } else if (utility(routine)) {
            ++counts[1];
            if (have != plain) breaches.push_back(routine + ": forms " + join(have));
        } else {
            ++counts[2];
            if (have != all && have != lp64_only) breaches.push_back(routine + ": forms " + join(have));
        }
    }
    expect_no_breach(breaches,
                     "see the forms of each kind of routine in entries/lapacke/family.tbl and utilities.tbl, and "
                     "\"ILP64 twins\" in entries/README.md");
    for (size_t count : counts) EXPECT_GT(count, 0u);
}

// The forms of a routine return one result: a NaN check its logical answer,
// a transposition none, an operation its status or its computed value,
// never none or a logical.
TEST(LapackeTables, ResultsFollowTheKindOfRoutine) {
    std::vector<std::string> breaches;
    for (const auto& [routine, forms] : units()) {
        std::set<std::string> results;
        for (const auto& [form, row] : forms) results.insert(row->result);
        if (results.size() != 1) {
            breaches.push_back(routine + ": results " + join(results));
            continue;
        }
        const std::string& result = *results.begin();
        if (nan_check(routine) && result != "logical") breaches.push_back(routine + ": returns " + result);
        if (transposition(routine) && result != "none") breaches.push_back(routine + ": returns " + result);
        if (operation(routine) && (result == "none" || result == "logical"))
            breaches.push_back(routine + ": returns " + result);
    }
    expect_no_breach(breaches, "see the results in entries/lapacke/family.tbl");
}

// LAPACKE is the C interface of the LAPACK routines: every form of an
// operation x fronts the Fortran routine x of its width (x_64 for the
// ILP64 forms), which the library exports.
TEST(LapackeTables, LapackRoutineBehindEveryOperation) {
    std::vector<std::string> breaches;
    size_t fronted = 0;
    for (const auto& [routine, forms] : units()) {
        if (!operation(routine)) continue;
        for (const auto& [form, row] : forms) {
            const std::string fortran = ends_with(form, "ilp64") ? routine + "_64" : routine;
            ++fronted;
            if (!fixture().exports(fortran)) breaches.push_back(row->function + ": no routine " + fortran);
        }
    }
    expect_no_breach(breaches,
                     "see \"Fronts\" in entries/README.md and the routine each entry fronts in "
                     "entries/lapacke/family.tbl");
    EXPECT_GT(fronted, 0u);
}

// Routines come in the two widths of a domain, s and d, c and z: the twin
// has the same forms with the same kind of result. Routines of two
// precisions have none.
TEST(LapackeTables, PrecisionTwinsHaveTheSameForms) {
    std::vector<std::string> breaches;
    const auto twin = [](const std::string& routine) {
        const size_t at = precision_at(routine);
        if (at == std::string::npos || two_precisions(routine)) return std::string();
        return twin_of(routine, at, units());
    };
    const size_t twins = check_precision_twins(units(), twin, same_result_kind, breaches);
    expect_no_breach(breaches,
                     "see \"Precision twins\" in entries/README.md, and in entries/lapacke/family.tbl where the "
                     "letter stands and which routines have no twin");
    EXPECT_GT(twins, 0u);
}

// Hermitian and unitary matrices (he, hp, hb, un, up) are complex, the
// orthogonal ones (or, op) real: no routine of the other domain.
TEST(LapackeTables, HermitianAndUnitaryRoutinesAreComplexOrthogonalOnesReal) {
    expect_no_breach(routines_of_the_other_domain(units(), precision_at),
                     "see \"Domains of operations\" in entries/README.md");
}

// Look-alike operations (cgetrf and cgetrf2, a plain and a work entry, the
// two widths) stay apart: every function has a slot and a back-end name of
// its own.
TEST(LapackeTables, EveryFunctionHasItsOwnSlotAndBackEndName) {
    expect_no_breach(shared_slots_or_backends(fixture().family),
                     "see \"Slots and back-end names\" in entries/README.md");
}

}  // namespace
