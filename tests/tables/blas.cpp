// Rules the BLAS tables keep, checked over every function of the family in
// the generated fixture: the Fortran naming rule and the ILP64 twins, the
// matrix-copy entries' forms, what the stubs append, the routines of the
// other precision and names that must never exist. What each function is,
// row by row, is pinned by the committed ABI list; these rules hold whatever
// the rows are.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "table_rules.h"

namespace {

using namespace wox_test;

const FamilyFixture& fixture() { return family_fixture("blas"); }

// ---------------------------------------------------------------- model
// Functions by routine and form. A Fortran routine x has the forms lp64 (x)
// and ilp64 (x_64); a matrix-copy operation in precision p has fortran
// (wox_pop) and c (WOX_Pop), its routine being wox_pop.
bool matrix_copy(const EntryRow& row) { return row.kind == "host"; }

const Units& units() {
    static const Units built = [] {
        Units out;
        for (const EntryRow* row : fixture().family) {
            const std::string& f = row->function;
            if (matrix_copy(*row))
                out[lower(f)][starts_with(f, "WOX_") ? "c" : "fortran"] = row;
            else
                out[lp64_name(f)][ends_with(f, "_64") ? "ilp64" : "lp64"] = row;
        }
        return out;
    }();
    return built;
}

// LP64 routines whose entry has no wox_blas__ name: the library's own
// (wox_...) and the direct-call routines.
bool three_names(const std::string& routine) { return starts_with(routine, "wox_") || ends_with(routine, "_direct"); }

// LP64 routines without an ILP64 entry: the direct-call routines and the
// compact-format query.
bool lp64_only(const std::string& routine) {
    return ends_with(routine, "_direct") || routine == "wox_get_format_compact";
}

// Where the precision letter of `routine` stands: after the first of
// these heads that it starts with and that a precision letter follows.
size_t precision_at(const std::string& routine) {
    return wox_test::precision_at(routine, {"wox_jit_create_", "wox_jit_get_", "wox_", "i", ""});
}

// ---------------------------------------------------------------- rules

// Every function is a Fortran stub or a matrix-copy host stub.
TEST(BlasTables, FamilyHasFortranAndMatrixCopyEntries) {
    size_t fortran = 0, copies = 0;
    std::vector<std::string> breaches;
    for (const EntryRow* row : fixture().family) {
        if (row->kind == "fortran") ++fortran;
        else if (matrix_copy(*row)) ++copies;
        else breaches.push_back(row->function + ": template " + row->kind);
    }
    expect_no_breach(breaches, "see the stub kinds in entries/blas/family.tbl");
    EXPECT_GT(fortran, 0u);
    EXPECT_GT(copies, 0u);
}

// A routine x: LP64 entry x, x_, X and wox_blas__x (not for the library's
// own and the direct-call routines), ILP64 entry x_64, x_64_, X_64; each
// resolves its upper-case first name and returns silently on failure.
TEST(BlasTables, FortranEntriesFollowTheNamingRule) {
    std::vector<std::string> breaches;
    for (const EntryRow* row : fixture().family) {
        if (matrix_copy(*row)) continue;
        const std::string& f = row->function;
        std::set<std::string> aliases = {f + "_", upper(f)};
        if (!ends_with(f, "_64") && !three_names(f)) aliases.insert("wox_blas__" + f);
        if (f != lower(f)) breaches.push_back(f + ": not lower case");
        if (row->aliases != aliases) breaches.push_back(f + ": names " + join(row->aliases));
        if (row->backend != upper(f)) breaches.push_back(f + ": resolves " + row->backend);
        if (row->resolver != "host" || row->fail != "silent")
            breaches.push_back(f + ": resolver " + row->resolver + ", failure " + row->fail);
    }
    expect_no_breach(breaches,
                     "see the naming rule in entries/blas/family.tbl, and in compact_direct_jit.tbl the routines "
                     "without a wox_blas__ name");
}

// No other family exports a name of the wox_blas__ spelling.
TEST(BlasTables, OnlyTheFamilyExportsPrefixedNames) {
    expect_no_breach(names_of_other_families(fixture().rows, "blas",
                                             [](const std::string& name) {
                                                 return starts_with(lower(name), "wox_blas__");
                                             }),
                     "see \"Spellings\" in entries/README.md");
}

// Every Fortran routine has both widths, passing the same argument words
// and appended values and returning the same result; only the direct-call
// routines and the compact-format query are LP64 only, and no name of an
// ILP64 form of theirs exists.
TEST(BlasTables, Ilp64TwinsTakeTheSameArguments) {
    std::vector<std::string> breaches;
    size_t lp64_only_routines = 0;
    for (const auto& [routine, forms] : units()) {
        if (forms.count("fortran") || forms.count("c")) continue;
        auto lp64 = forms.find("lp64");
        auto ilp64 = forms.find("ilp64");
        if (lp64 == forms.end()) {
            breaches.push_back(routine + "_64: no LP64 entry");
            continue;
        }
        if (lp64_only(routine)) {
            ++lp64_only_routines;
            for (const std::string& name : {routine + "_64", routine + "_64_", upper(routine) + "_64"})
                if (fixture().exports(name)) breaches.push_back(name + ": exported");
            continue;
        }
        if (ilp64 == forms.end()) {
            breaches.push_back(routine + ": no ILP64 entry");
            continue;
        }
        const EntryRow& a = *lp64->second;
        const EntryRow& b = *ilp64->second;
        if (!same_arguments(a, b) || a.result != b.result) breaches.push_back(routine + ": ILP64 entry differs");
    }
    expect_no_breach(breaches,
                     "see \"ILP64 twins\" in entries/README.md, and in entries/blas/compact_direct_jit.tbl the "
                     "routines without an ILP64 entry");
    EXPECT_GT(lp64_only_routines, 0u);
}

// Matrix copy: an operation op in precision p has the Fortran-named entry
// wox_pop (with wox_pop_ and WOX_POP) and the C entry WOX_Pop, in each of
// s, d, c and z and in no other form; each is a host stub resolving its own
// first name, failing by the exit rule. A group-batch operation has its
// strided-batch operation.
TEST(BlasTables, MatrixCopyOperationsHaveBothEntriesInEveryPrecision) {
    std::vector<std::string> breaches;
    std::map<std::string, std::set<std::string>> forms_of;  // operation -> p/form
    for (const EntryRow* row : fixture().family) {
        if (!matrix_copy(*row)) continue;
        const std::string& f = row->function;
        const std::string routine = lower(f);
        if (routine.size() < 6 || !starts_with(routine, "wox_") || !other_width(routine[4])) {
            breaches.push_back(f + ": not wox_ and a precision letter");
            continue;
        }
        const bool c_entry = starts_with(f, "WOX_");
        const std::string spelled =
            c_entry ? "WOX_" + upper(routine.substr(4, 1)) + routine.substr(5) : routine;
        const std::set<std::string> aliases =
            c_entry ? std::set<std::string>{} : std::set<std::string>{f + "_", upper(f)};
        if (f != spelled) breaches.push_back(f + ": spelt unlike " + spelled);
        if (row->aliases != aliases) breaches.push_back(f + ": names " + join(row->aliases));
        if (row->backend != f || row->resolver != "host" || row->fail != "exit")
            breaches.push_back(f + ": resolves " + row->backend + " by " + row->resolver + ", failure " + row->fail);
        if (row->words != -1 || !row->appended.empty() || !row->widened.empty())
            breaches.push_back(f + ": changes its arguments");
        forms_of[routine.substr(5)].insert(routine.substr(4, 1) + (c_entry ? "/c" : "/fortran"));
    }
    const std::set<std::string> all = {"s/fortran", "s/c", "d/fortran", "d/c",
                                       "c/fortran", "c/c", "z/fortran", "z/c"};
    for (const auto& [operation, forms] : forms_of) {
        if (forms != all) breaches.push_back(operation + ": forms " + join(forms));
        if (ends_with(operation, "_64")) breaches.push_back(operation + ": an ILP64 form");
        if (ends_with(operation, "_batch") && !forms_of.count(operation + "_strided"))
            breaches.push_back(operation + ": no strided-batch operation");
    }
    expect_no_breach(breaches,
                     "see the matrix-copy entries in entries/blas/matrix_copy.tbl and \"Batch pairs\" in "
                     "entries/README.md");
    EXPECT_GT(forms_of.size(), 0u);
}

// The Fortran stubs append a batch zero for a group-batch routine, first,
// and otherwise only hidden lengths of 1; a group-batch routine has its
// strided-batch routine in the same widths.
TEST(BlasTables, OnlyGroupBatchRoutinesAppendABatchZero) {
    std::vector<std::string> breaches;
    size_t group_batch = 0;
    for (const auto& [routine, forms] : units()) {
        const bool batch = ends_with(routine, "_batch");
        if (batch && forms.count("lp64")) {
            ++group_batch;
            auto strided = units().find(routine + "_strided");
            if (strided == units().end() || strided->second.size() != forms.size())
                breaches.push_back(routine + ": no strided-batch routine of the same widths");
        }
        for (const auto& [form, row] : forms) {
            if (matrix_copy(*row)) continue;
            std::vector<std::string> lengths = row->appended;
            if (batch) {
                if (lengths.empty() || lengths.front() != "0") {
                    breaches.push_back(row->function + ": no batch zero first");
                    continue;
                }
                lengths.erase(lengths.begin());
            }
            for (const std::string& value : lengths)
                if (value != "1") breaches.push_back(row->function + ": appends " + join(row->appended));
        }
    }
    expect_no_breach(breaches,
                     "see what the stub appends in entries/blas/family.tbl and \"Batch pairs\" in entries/README.md");
    EXPECT_GT(group_batch, 0u);
}

// The packed-product size queries jump with their one hidden length as the
// fifth register word: four argument words and a 1 appended.
TEST(BlasTables, SizeQueriesTakeFourWordsAndOneHiddenLength) {
    std::vector<std::string> breaches;
    size_t queries = 0;
    for (const EntryRow* row : fixture().family) {
        if (!ends_with(lp64_name(row->function), "_pack_get_size")) continue;
        ++queries;
        if (row->words != 4 || row->appended != std::vector<std::string>{"1"})
            breaches.push_back(row->function + ": " + std::to_string(row->words) + " words, appends " +
                               join(row->appended));
    }
    expect_no_breach(breaches, "see the size queries in entries/blas/packed_gemm.tbl");
    EXPECT_GT(queries, 0u);
}

// Routines come in the two widths of a domain, s and d, c and z: the twin
// has the same forms and takes the same argument words and appended values
// with the same kind of result. Only the extended-precision dot products
// sdsdot and dsdot have none.
TEST(BlasTables, PrecisionTwinsTakeTheSameArguments) {
    std::vector<std::string> breaches;
    const auto twin = [](const std::string& routine) {
        const size_t at = precision_at(routine);
        if (at == std::string::npos || routine == "sdsdot" || routine == "dsdot") return std::string();
        return twin_of(routine, at, units());
    };
    const auto alike = [](const EntryRow& a, const EntryRow& b) {
        return same_arguments(a, b) && a.fail == b.fail && a.resolver == b.resolver && same_result_kind(a, b);
    };
    const size_t twins = check_precision_twins(units(), twin, alike, breaches);
    expect_no_breach(breaches,
                     "see \"Precision twins\" in entries/README.md, and in entries/blas/family.tbl where the letter "
                     "stands and which routines have no twin");
    EXPECT_GT(twins, 0u);
}

// Hermitian matrices, the conjugated and unconjugated products and the
// three-multiplication product are of complex arithmetic: no s or d routine.
TEST(BlasTables, ComplexOnlyRoutinesHaveNoRealPrecision) {
    expect_no_breach(real_routines_of_complex_operations(units(), precision_at),
                     "see \"Domains of operations\" in entries/README.md");
}

// Look-alike routines (csrot and crot, a routine and its ILP64 twin, the
// Fortran and the C matrix copy) stay apart: every function has a slot and
// a back-end name of its own.
TEST(BlasTables, EveryFunctionHasItsOwnSlotAndBackEndName) {
    expect_no_breach(shared_slots_or_backends(fixture().family),
                     "see \"Slots and back-end names\" in entries/README.md");
}

}  // namespace
