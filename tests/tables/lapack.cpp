// Rules the LAPACK tables keep, checked over every function of the family
// in the generated fixture: the naming rule, the ILP64 twins, what the stubs
// append or widen, the routines of the other precision and names that must
// never exist. What each function is, row by row, is pinned by the
// committed ABI list; these rules hold whatever the rows are.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "table_rules.h"

namespace {

using namespace wox_test;

const FamilyFixture& fixture() { return family_fixture("lapack"); }

// ---------------------------------------------------------------- model
// Functions by routine x and form: lp64 (x) and ilp64 (x_64).
const Units& units() {
    static const Units built = [] {
        Units out;
        for (const EntryRow* row : fixture().family)
            out[lp64_name(row->function)][ends_with(row->function, "_64") ? "ilp64" : "lp64"] = row;
        return out;
    }();
    return built;
}

// The batched singular value decomposition's size query has no
// wox_lapack__ name.
bool three_names(const std::string& routine) { return ends_with(routine, "gesvda_batch_getsizes"); }

bool batch(const std::string& routine) { return ends_with(routine, "_batch") || ends_with(routine, "_batch_strided"); }

// Where the precision letter of `routine` stands: after the first of these
// heads that it starts with and that a precision letter follows.
size_t precision_at(const std::string& routine) {
    return wox_test::precision_at(routine, {"wox_", "i", ""});
}

// Routines without a twin: those of two precisions and chla_transtype, of
// none (its c stands for character).
bool two_precisions(const std::string& r) {
    return precision_conversion(r) || mixed_precision_solver(r) || r == "chla_transtype";
}

// ---------------------------------------------------------------- rules

// A routine x: LP64 entry x, x_, X and wox_lapack__x_, ILP64 entry x_64,
// x_64_, X_64 and wox_lapack__x_64_; each resolves its upper-case first
// name and returns silently on failure.
TEST(LapackTables, EveryEntryFollowsTheNamingRule) {
    std::vector<std::string> breaches;
    for (const EntryRow* row : fixture().family) {
        const std::string& f = row->function;
        std::set<std::string> aliases = {f + "_", upper(f)};
        if (!three_names(f)) aliases.insert("wox_lapack__" + f + "_");
        if (f != lower(f)) breaches.push_back(f + ": not lower case");
        if (row->kind != "fortran" && row->kind != "call") breaches.push_back(f + ": template " + row->kind);
        if (row->aliases != aliases) breaches.push_back(f + ": names " + join(row->aliases));
        if (row->backend != upper(f)) breaches.push_back(f + ": resolves " + row->backend);
        if (row->resolver != "host" || row->fail != "silent")
            breaches.push_back(f + ": resolver " + row->resolver + ", failure " + row->fail);
    }
    expect_no_breach(breaches, "see the forms and stubs in entries/lapack/family.tbl");
    EXPECT_GT(fixture().family.size(), 0u);
}

// The ILP64 entry of a routine passes the same argument words and appended
// values as its LP64 entry and returns the same result.
TEST(LapackTables, Ilp64EntriesPassTheSameArgumentsAsLp64) {
    std::vector<std::string> breaches;
    size_t pairs = 0;
    for (const auto& [routine, forms] : units()) {
        auto lp64 = forms.find("lp64");
        auto ilp64 = forms.find("ilp64");
        if (ilp64 == forms.end()) continue;
        if (lp64 == forms.end()) {
            breaches.push_back(routine + "_64: no LP64 entry");
            continue;
        }
        ++pairs;
        if (!same_arguments(*lp64->second, *ilp64->second) || lp64->second->result != ilp64->second->result)
            breaches.push_back(routine + "_64: differs from " + routine);
    }
    expect_no_breach(breaches, "see \"ILP64 twins\" in entries/README.md");
    EXPECT_GT(pairs, 0u);
}

// A batch routine (_batch, _batch_strided) calls with the batch zero after
// its explicit arguments and nothing else; every other routine appends only
// hidden lengths of 1, one per CHARACTER argument.
TEST(LapackTables, OnlyBatchRoutinesAppendTheBatchZero) {
    std::vector<std::string> breaches;
    size_t batches = 0;
    for (const auto& [routine, forms] : units())
        for (const auto& [form, row] : forms) {
            if (batch(routine)) {
                ++batches;
                if (row->appended != std::vector<std::string>{"0"} || row->kind != "call")
                    breaches.push_back(row->function + ": appends " + join(row->appended) + " by " + row->kind);
                continue;
            }
            if (row->kind != "fortran") breaches.push_back(row->function + ": template " + row->kind);
            for (const std::string& value : row->appended)
                if (value != "1") breaches.push_back(row->function + ": appends " + join(row->appended));
        }
    expect_no_breach(breaches, "see the batch zero and hidden lengths in entries/lapack/family.tbl");
    EXPECT_GT(batches, 0u);
}

// A routine taking strings of any length (the tuning queries, lsamen)
// passes on its caller's hidden lengths, the trailing words, sign-extended
// from 32 bits, and appends none of its own.
TEST(LapackTables, WideningEntriesPassOnTheCallersTrailingLengths) {
    std::vector<std::string> breaches;
    size_t widening = 0;
    for (const EntryRow* row : fixture().family) {
        if (row->widened.empty()) continue;
        ++widening;
        const int first = row->words - static_cast<int>(row->widened.size()) + 1;
        for (size_t i = 0; i < row->widened.size(); ++i)
            if (row->widened[i] != first + static_cast<int>(i))
                breaches.push_back(row->function + ": widens a word that is not a trailing one");
        if (!row->appended.empty()) breaches.push_back(row->function + ": also appends " + join(row->appended));
    }
    expect_no_breach(breaches, "see the strings of any length in entries/lapack/utilities.tbl");
    EXPECT_GT(widening, 0u);
}

// Routines come in the two widths of a domain, s and d, c and z: the twin
// has the same forms and, where it is a function of this family, takes the
// same argument words and appended values with the same kind of result
// (a twin may be an auxiliary of the solvers' tables). Routines of two
// precisions have none.
TEST(LapackTables, PrecisionTwinsTakeTheSameArguments) {
    std::vector<std::string> breaches;
    const auto twin = [](const std::string& routine) {
        const size_t at = precision_at(routine);
        if (at == std::string::npos || two_precisions(routine)) return std::string();
        return twin_of(routine, at, fixture().by_name);
    };
    const auto alike = [](const EntryRow& a, const EntryRow& b) { return same_arguments(a, b) && same_result_kind(a, b); };
    const auto elsewhere = [](const std::string& name) { return fixture().exports(name); };
    const auto form_name = [](const std::string& routine, const std::string& form) {
        return form == "ilp64" ? routine + "_64" : routine;
    };
    const size_t twins = check_precision_twins(units(), twin, alike, elsewhere, form_name, breaches);
    expect_no_breach(breaches,
                     "see \"Precision twins\" in entries/README.md, and in entries/lapack/family.tbl where the "
                     "letter stands and which routines have no twin");
    EXPECT_GT(twins, 0u);
}

// A conversion ?lag2? or ?lat2? joins the two widths of one domain (s and
// d, c and z); a mixed-precision solver works in the wider one and refines
// in the narrower: dsgesv, zcposv, never ssgesv or csgesv.
TEST(LapackTables, MixedPrecisionRoutinesJoinTheTwoWidthsOfOneDomain) {
    std::vector<std::string> breaches;
    size_t mixed = 0;
    for (const auto& [routine, forms] : units()) {
        if (precision_conversion(routine)) {
            ++mixed;
            if (other_width(routine[0]) != routine[5]) breaches.push_back(routine);
        }
        if (mixed_precision_solver(routine)) {
            ++mixed;
            if (!(routine[0] == 'd' && routine[1] == 's') && !(routine[0] == 'z' && routine[1] == 'c'))
                breaches.push_back(routine);
        }
    }
    expect_no_breach(breaches, "see the routines of two precisions in entries/lapack/family.tbl");
    EXPECT_GT(mixed, 0u);
}

// Hermitian and unitary matrices (he, hp, hb, un, up) are complex, the
// orthogonal ones (or, op) real: no routine of the other domain.
TEST(LapackTables, HermitianAndUnitaryRoutinesAreComplexOrthogonalOnesReal) {
    expect_no_breach(routines_of_the_other_domain(units(), precision_at),
                     "see \"Domains of operations\" in entries/README.md");
}

// Look-alike routines (csyswapr and csyswapr1, clarfp and clarfgp, a
// routine and its ILP64 twin) stay apart: every function has a slot and a
// back-end name of its own.
TEST(LapackTables, EveryFunctionHasItsOwnSlotAndBackEndName) {
    expect_no_breach(shared_slots_or_backends(fixture().family),
                     "see \"Slots and back-end names\" in entries/README.md");
}

}  // namespace
