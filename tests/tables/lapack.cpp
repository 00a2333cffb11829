// Rules the LAPACK tables keep, checked over every function of the family
// in the generated fixture: the naming rule, the ILP64 twins, what the stubs
// append or widen, the routines of the other precision and names that must
// never exist. What each function is, row by row, is pinned by the
// committed ABI list; these rules hold whatever the rows are.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "table_rules.h"

namespace {

using wox_test::ends_with;
using wox_test::EntryRow;
using wox_test::lower;
using wox_test::upper;

using wox_test::expect_no_breach;
using wox_test::join;
using wox_test::result_class;

const wox_test::FamilyFixture& fixture() { return wox_test::family_fixture("lapack"); }

bool same_arguments(const EntryRow& a, const EntryRow& b) {
    return a.kind == b.kind && a.words == b.words && a.appended == b.appended && a.widened == b.widened;
}

// ---------------------------------------------------------------- model
// Functions by routine x and form: lp64 (x) and ilp64 (x_64).
using Units = std::map<std::string, std::map<std::string, const EntryRow*>>;

const Units& units() {
    static const Units built = [] {
        Units out;
        for (const EntryRow* row : fixture().family) {
            const std::string& f = row->function;
            const bool ilp64 = ends_with(f, "_64");
            out[ilp64 ? f.substr(0, f.size() - 3) : f][ilp64 ? "ilp64" : "lp64"] = row;
        }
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

using wox_test::other_width;

// Routines of two precisions: the conversions ?lag2? and ?lat2? and the
// mixed-precision solvers dsgesv, dsposv, zcgesv and zcposv. chla_transtype
// is of none (its c stands for character).
bool conversion(const std::string& r) {
    return r.size() == 6 && other_width(r[0]) && (r.compare(1, 4, "lag2") == 0 || r.compare(1, 4, "lat2") == 0) &&
           other_width(r[5]);
}
bool mixed_solver(const std::string& r) {
    return r.size() == 6 && other_width(r[0]) && other_width(r[1]) &&
           (r.compare(2, 4, "gesv") == 0 || r.compare(2, 4, "posv") == 0);
}
bool two_precisions(const std::string& r) { return conversion(r) || mixed_solver(r) || r == "chla_transtype"; }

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
    expect_no_breach(breaches);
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
    expect_no_breach(breaches);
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
    expect_no_breach(breaches);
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
    expect_no_breach(breaches);
    EXPECT_GT(widening, 0u);
}

// Routines come in the two widths of a domain, s and d, c and z: the twin
// has the same forms and, where it is a function of this family, takes the
// same argument words and appended values with the same kind of result
// (a twin may be an auxiliary of the solvers' tables). Routines of two
// precisions have none.
TEST(LapackTables, PrecisionTwinsTakeTheSameArguments) {
    std::vector<std::string> breaches;
    size_t twins = 0;
    for (const auto& [routine, forms] : units()) {
        const size_t at = precision_at(routine);
        if (at == std::string::npos || two_precisions(routine)) continue;
        std::string twin = routine;
        twin[at] = other_width(routine[at]);
        if (at + 1 < routine.size() && other_width(routine[at + 1]) && !fixture().exported.count(twin)) {
            std::string both = twin;  // a name of two precisions: csrscl, zdrscl
            both[at + 1] = other_width(routine[at + 1]);
            if (fixture().exported.count(both)) twin = both;
        }
        auto other = units().find(twin);
        for (const auto& [form, row] : forms) {
            const std::string name = form == "ilp64" ? twin + "_64" : twin;
            if (other == units().end()) {
                if (!fixture().exported.count(name)) breaches.push_back(row->function + ": no " + name);
                continue;
            }
            auto it = other->second.find(form);
            if (it == other->second.end()) {
                breaches.push_back(row->function + ": no " + name);
                continue;
            }
            ++twins;
            if (!same_arguments(*row, *it->second) || result_class(row->result) != result_class(it->second->result))
                breaches.push_back(row->function + ": differs from " + name);
        }
    }
    expect_no_breach(breaches);
    EXPECT_GT(twins, 0u);
}

// A conversion ?lag2? or ?lat2? joins the two widths of one domain (s and
// d, c and z); a mixed-precision solver works in the wider one and refines
// in the narrower: dsgesv, zcposv, never ssgesv or csgesv.
TEST(LapackTables, MixedPrecisionRoutinesJoinTheTwoWidthsOfOneDomain) {
    std::vector<std::string> breaches;
    size_t mixed = 0;
    for (const auto& [routine, forms] : units()) {
        if (conversion(routine)) {
            ++mixed;
            if (other_width(routine[0]) != routine[5]) breaches.push_back(routine);
        }
        if (mixed_solver(routine)) {
            ++mixed;
            if (!(routine[0] == 'd' && routine[1] == 's') && !(routine[0] == 'z' && routine[1] == 'c'))
                breaches.push_back(routine);
        }
    }
    expect_no_breach(breaches);
    EXPECT_GT(mixed, 0u);
}

// Hermitian and unitary matrices (he, hp, hb, un, up) are complex, the
// orthogonal ones (or, op) real: no routine of the other domain.
TEST(LapackTables, HermitianAndUnitaryRoutinesAreComplexOrthogonalOnesReal) {
    std::vector<std::string> breaches;
    for (const auto& [routine, forms] : units()) {
        const size_t at = precision_at(routine);
        if (at != std::string::npos && wox_test::of_the_other_domain(routine, at)) breaches.push_back(routine);
    }
    expect_no_breach(breaches);
}

// Look-alike routines (csyswapr and csyswapr1, clarfp and clarfgp, a
// routine and its ILP64 twin) stay apart: every function has a slot and a
// back-end name of its own.
TEST(LapackTables, EveryFunctionHasItsOwnSlotAndBackEndName) {
    expect_no_breach(wox_test::shared_slots_or_backends(fixture().family));
}

}  // namespace
