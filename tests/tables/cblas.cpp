// Rules the CBLAS tables keep, checked over every function of the family in
// the generated fixture: the host and offload naming rules, which routines
// have which forms, the BLAS routine behind each host entry, the routines of
// the other precision and names that must never exist. What each function
// is, row by row, is pinned by the committed ABI list; these rules hold
// whatever the rows are.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "table_rules.h"

namespace {

using namespace wox_test;

const FamilyFixture& fixture() { return family_fixture("cblas"); }

// ---------------------------------------------------------------- model
// Functions by routine and form. Host entries: the routine is the LP64
// name (cblas_x, or wox_... for the library's own), forms lp64 and ilp64.
// Offload entries wox_cblas_x_omp_offload_ilp64 and _lp64, in lower and in
// upper case: the routine is cblas_x, forms omp_ilp64, OMP_ILP64, omp_lp64
// and OMP_LP64.

bool offload(const EntryRow& row) { return row.resolver != "host"; }

// The routine and form of an offload entry; false for a name outside the
// offload spelling.
bool parse_offload(const std::string& function, std::string& routine, std::string& form) {
    const std::string name = lower(function);
    const std::string head = "wox_cblas_", infix = "_omp_offload_";
    const size_t at = name.rfind(infix);
    if (!starts_with(name, head) || at == std::string::npos || at <= head.size()) return false;
    const std::string width = name.substr(at + infix.size());
    if (width != "ilp64" && width != "lp64") return false;
    routine = "cblas_" + name.substr(head.size(), at - head.size());
    form = function == name ? "omp_" + width : "OMP_" + upper(width);
    return true;
}

const Units& units() {
    static const Units built = [] {
        Units out;
        for (const EntryRow* row : fixture().family) {
            const std::string& f = row->function;
            std::string routine, form;
            if (!offload(*row))
                out[lp64_name(f)][ends_with(f, "_64") ? "ilp64" : "lp64"] = row;
            else if (parse_offload(f, routine, form)) {
                out[routine][form] = row;
            }
        }
        return out;
    }();
    return built;
}

const std::set<std::string>& offload_forms() {
    static const std::set<std::string> forms = {"omp_ilp64", "OMP_ILP64", "omp_lp64", "OMP_LP64"};
    return forms;
}

bool has_offload(const Forms& forms) {
    for (const auto& [form, row] : forms)
        if (offload_forms().count(form)) return true;
    return false;
}

// The routine after cblas_ and without _sub.
std::string stem_of(std::string routine) {
    if (starts_with(routine, "cblas_")) routine.erase(0, 6);
    if (ends_with(routine, "_sub")) routine.resize(routine.size() - 4);
    return routine;
}

// The complex dot products ?dotc, ?dotu, ?dotci and ?dotui.
bool complex_dot(const std::string& stem) {
    return (stem.size() == 5 || (stem.size() == 6 && stem[5] == 'i')) && (stem[0] == 'c' || stem[0] == 'z') &&
           stem.compare(1, 3, "dot") == 0 && (stem[4] == 'c' || stem[4] == 'u');
}

// Routines without an integer argument: they have no ILP64 host entry.
bool without_integer(const std::string& routine) {
    const std::string stem = stem_of(routine);
    return starts_with(routine, "cblas_") && stem.size() > 1 &&
           (stem.substr(1) == "rotg" || stem.substr(1) == "rotmg" || stem.substr(1) == "cabs1");
}

// Host routines without offload entries: the library's own (wox_...), the
// sparse level-1 routines, the absolute value ?cabs1, the packed-product
// companions and the signed 16-bit integer product.
bool host_only(const std::string& routine) {
    if (!starts_with(routine, "cblas_")) return true;
    const std::string stem = stem_of(routine);
    for (const char* sparse : {"axpyi", "doti", "dotci", "dotui", "gthr", "gthrz", "roti", "sctr", "cabs1"})
        if (stem.substr(1) == sparse) return true;
    return ends_with(stem, "_pack") || ends_with(stem, "_compute") || ends_with(stem, "_pack_get_size") ||
           stem == "gemm_s16s16s32";
}

// A matrix-copy or matrix-addition batch, whose offload entries have no
// CBLAS host entry: its host entry is the BLAS family's wox_<stem>.
bool matrix_copy_batch(const std::string& stem) {
    bool named = false;
    for (const char* operation : {"imatcopy_batch", "omatcopy_batch", "omatadd_batch"})
        named = named || (stem.size() > 1 && starts_with(stem.substr(1), operation));
    const EntryRow* host = fixture().find("wox_" + stem);
    return named && host && host->family == "blas";
}

// Where the precision letter of `routine` stands: after the first of these
// heads that it starts with and that a precision letter follows.
size_t precision_at(const std::string& routine) {
    return wox_test::precision_at(routine, {"wox_cblas_jit_create_", "cblas_i", "cblas_", "wox_"});
}


// ---------------------------------------------------------------- rules

// Every entry is a host stub that passes its arguments on as received:
// nothing appended or widened, and a failed resolution calls the exit
// service once more.
TEST(CblasTables, EveryFunctionPassesItsArgumentsThrough) {
    std::vector<std::string> breaches;
    for (const EntryRow* row : fixture().family)
        if (row->kind != "host" || row->words != -1 || !row->appended.empty() || !row->widened.empty() ||
            row->fail != "exit")
            breaches.push_back(row->function + ": template " + row->kind + ", failure " + row->fail);
    expect_no_breach(breaches, "see the stubs in entries/cblas/family.tbl");
    EXPECT_GT(fixture().family.size(), 0u);
}

// A host entry c (cblas_x, or wox_... for the library's own routines) has
// the names c, c_ and C and resolves c; its ILP64 entry is c_64 likewise.
TEST(CblasTables, HostEntriesFollowTheNamingRule) {
    std::vector<std::string> breaches;
    for (const EntryRow* row : fixture().family) {
        if (offload(*row)) continue;
        const std::string& f = row->function;
        if (f != lower(f) || !(starts_with(f, "cblas_") || starts_with(f, "wox_")))
            breaches.push_back(f + ": not a lower-case cblas_ or wox_ name");
        if (row->aliases != std::set<std::string>{f + "_", upper(f)})
            breaches.push_back(f + ": names " + join(row->aliases));
        if (row->backend != f) breaches.push_back(f + ": resolves " + row->backend);
    }
    expect_no_breach(breaches, "see the host forms in entries/cblas/family.tbl and gemm_extensions.tbl");
}

// An offload entry is one name, wox_cblas_x_omp_offload_ilp64 or _lp64 in
// lower or in upper case, resolving exactly that name in the device BLAS
// library; a routine has all four and they return the same result.
TEST(CblasTables, OffloadEntriesComeInFourSpellingsEachResolvingItself) {
    std::vector<std::string> breaches;
    size_t offload_routines = 0;
    for (const EntryRow* row : fixture().family) {
        if (!offload(*row)) continue;
        const std::string& f = row->function;
        std::string routine, form;
        if (!parse_offload(f, routine, form) || (f != lower(f) && f != upper(f)))
            breaches.push_back(f + ": not an offload name");
        if (!row->aliases.empty()) breaches.push_back(f + ": names " + join(row->aliases));
        if (row->backend != f || row->resolver != "sycl:1")
            breaches.push_back(f + ": resolves " + row->backend + " by " + row->resolver);
    }
    for (const auto& [routine, forms] : units()) {
        if (!has_offload(forms)) continue;
        ++offload_routines;
        std::set<std::string> results;
        for (const std::string& form : offload_forms()) {
            auto it = forms.find(form);
            if (it == forms.end()) breaches.push_back(routine + ": no " + form + " entry");
            else results.insert(it->second->result);
        }
        if (results.size() > 1) breaches.push_back(routine + ": results " + join(results));
    }
    expect_no_breach(breaches, "see the offload forms in entries/cblas/family.tbl");
    EXPECT_GT(offload_routines, 0u);
}

// No other family exports a name of the cblas_ or wox_cblas_ spelling.
TEST(CblasTables, OnlyTheFamilyExportsCblasNames) {
    expect_no_breach(names_of_other_families(fixture().rows, "cblas",
                                             [](const std::string& name) {
                                                 return starts_with(lower(name), "cblas_") ||
                                                        starts_with(lower(name), "wox_cblas_");
                                             }),
                     "see \"Spellings\" in entries/README.md");
}

// Every host routine has both widths, returning the same result, except the
// routines without an integer argument (?rotg, ?rotmg, ?cabs1), which have
// no ILP64 entry.
TEST(CblasTables, Ilp64TwinsExceptForRoutinesWithoutAnInteger) {
    std::vector<std::string> breaches;
    size_t without = 0;
    for (const auto& [routine, forms] : units()) {
        auto lp64 = forms.find("lp64");
        auto ilp64 = forms.find("ilp64");
        if (ilp64 != forms.end() && lp64 == forms.end()) breaches.push_back(routine + "_64: no LP64 entry");
        if (lp64 == forms.end()) continue;
        if (without_integer(routine)) {
            ++without;
            if (ilp64 != forms.end()) breaches.push_back(routine + ": an ILP64 entry, with no integer to widen");
        } else if (ilp64 == forms.end()) {
            breaches.push_back(routine + ": no ILP64 entry");
        } else if (ilp64->second->result != lp64->second->result) {
            breaches.push_back(routine + ": the ILP64 entry returns " + ilp64->second->result);
        }
    }
    expect_no_breach(breaches,
                     "see \"ILP64 twins\" in entries/README.md, and in entries/cblas/level1.tbl the routines without "
                     "an ILP64 entry");
    EXPECT_GT(without, 0u);
}

// Offload entries front host routines: every offload routine has its host
// routine (with _sub for the complex dot products) and returns its result,
// or is a matrix-copy batch whose host entry is the BLAS family's; every
// host routine has offload entries but the host-only classes.
TEST(CblasTables, OffloadFormsCoverTheHostRoutines) {
    std::vector<std::string> breaches;
    for (const auto& [routine, forms] : units()) {
        const std::string stem = stem_of(routine);
        if (has_offload(forms)) {
            auto host = units().find(complex_dot(stem) ? routine + "_sub" : routine);
            if (host != units().end() && host->second.count("lp64")) {
                const std::string& result = host->second.at("lp64")->result;
                for (const auto& [form, row] : forms)
                    if (offload_forms().count(form) && row->result != result)
                        breaches.push_back(row->function + ": returns " + row->result + ", the host " + result);
            } else if (!matrix_copy_batch(stem)) {
                breaches.push_back(routine + ": offload entries without a host routine");
            }
        }
        if (!forms.count("lp64")) continue;
        auto device = units().find("cblas_" + stem);
        const bool offloaded = device != units().end() && has_offload(device->second);
        if (offloaded && host_only(routine)) breaches.push_back(routine + ": offload entries of a host-only routine");
        if (!offloaded && !host_only(routine)) breaches.push_back(routine + ": no offload entries");
    }
    expect_no_breach(breaches,
                     "see the offload entries in entries/cblas/family.tbl and the routines without them in the "
                     "headers of level1.tbl, batch.tbl and gemm_extensions.tbl");
}

// The complex dot products return their value through an address: their
// host names end in _sub and their offload names do not; no other routine
// carries _sub.
TEST(CblasTables, ComplexDotProductsCarrySubInTheirHostNamesOnly) {
    std::vector<std::string> breaches;
    size_t dots = 0;
    for (const auto& [routine, forms] : units()) {
        const bool host = forms.count("lp64") || forms.count("ilp64");
        const bool sub = ends_with(routine, "_sub");
        if (host && complex_dot(stem_of(routine))) ++dots;
        if (host && sub != complex_dot(stem_of(routine))) breaches.push_back(routine + ": _sub wrong");
        if (has_offload(forms) && routine.find("_sub") != std::string::npos)
            breaches.push_back(routine + ": offload name with _sub");
    }
    expect_no_breach(breaches, "see the complex dot products in entries/cblas/level1.tbl");
    EXPECT_GT(dots, 0u);
}

// CBLAS is the C interface of the BLAS routines: every host entry cblas_x
// (cblas_x_64) fronts the BLAS family's routine x (x_64), the complex dot
// products without _sub; the JIT creators wox_cblas_jit_create_x front
// wox_jit_create_x.
TEST(CblasTables, BlasRoutineBehindEveryHostEntry) {
    std::vector<std::string> breaches;
    size_t fronted = 0;
    for (const EntryRow* row : fixture().family) {
        if (offload(*row)) continue;
        const std::string& f = row->function;
        const bool ilp64 = ends_with(f, "_64");
        const std::string routine = ilp64 ? f.substr(0, f.size() - 3) : f;
        std::string fortran;
        if (starts_with(routine, "cblas_")) fortran = stem_of(routine);
        else if (starts_with(routine, "wox_cblas_jit_create_")) fortran = "wox_jit_create_" + routine.substr(21);
        else continue;  // the compact-format size queries have no Fortran routine
        if (ilp64) fortran += "_64";
        ++fronted;
        const EntryRow* blas = fixture().find(fortran);
        if (!blas || blas->family != "blas") breaches.push_back(f + ": no BLAS routine " + fortran);
    }
    expect_no_breach(breaches,
                     "see \"Fronts\" in entries/README.md and the routine each entry fronts in "
                     "entries/cblas/family.tbl");
    EXPECT_GT(fronted, 0u);
}

// Routines come in the two widths of a domain, s and d, c and z: the twin
// has the same forms with the same kind of result. Only the
// extended-precision dot products sdsdot and dsdot have none.
TEST(CblasTables, PrecisionTwinsHaveTheSameForms) {
    std::vector<std::string> breaches;
    const auto twin = [](const std::string& routine) {
        const size_t at = precision_at(routine);
        if (at == std::string::npos || routine == "cblas_sdsdot" || routine == "cblas_dsdot") return std::string();
        return twin_of(routine, at, units());
    };
    const size_t twins = check_precision_twins(units(), twin, same_result_kind, breaches);
    expect_no_breach(breaches,
                     "see \"Precision twins\" in entries/README.md, and in entries/cblas/family.tbl where the letter "
                     "stands and which routines have no twin");
    EXPECT_GT(twins, 0u);
}

// Hermitian matrices, the conjugated and unconjugated products and the
// three-multiplication product are of complex arithmetic: no s or d routine.
TEST(CblasTables, ComplexOnlyRoutinesHaveNoRealPrecision) {
    expect_no_breach(real_routines_of_complex_operations(units(), precision_at),
                     "see \"Domains of operations\" in entries/README.md");
}

// A group-batch routine has its strided-batch routine, in the same forms.
TEST(CblasTables, GroupBatchRoutinesHaveTheirStridedBatch) {
    std::vector<std::string> breaches;
    size_t group_batch = 0;
    for (const auto& [routine, forms] : units()) {
        if (!ends_with(routine, "_batch")) continue;
        ++group_batch;
        auto strided = units().find(routine + "_strided");
        std::set<std::string> have, want;
        for (const auto& [form, row] : forms) want.insert(form);
        if (strided != units().end())
            for (const auto& [form, row] : strided->second) have.insert(form);
        if (have != want) breaches.push_back(routine + "_strided: forms " + join(have) + ", not " + join(want));
    }
    expect_no_breach(breaches, "see \"Batch pairs\" in entries/README.md");
    EXPECT_GT(group_batch, 0u);
}

// Look-alike routines and the forms of one routine stay apart: every
// function has a slot and a back-end name of its own.
TEST(CblasTables, EveryFunctionHasItsOwnSlotAndBackEndName) {
    expect_no_breach(shared_slots_or_backends(fixture().family),
                     "see \"Slots and back-end names\" in entries/README.md");
}

}  // namespace
