// Rules every table of the offload family must keep, checked over each
// offload function of the generated fixture (entries.tsv, named by
// WOX_ENTRIES_TSV) whatever the tables' layout. What each function is, row
// by row, is pinned by the committed ABI list; these rules say what any
// offload table must give: pass-through host stubs that resolve their own
// names in their domain's device library, exactly the eight name forms of
// each routine, a host routine behind every offload routine, and the
// domains' own rules on results, routine kinds and precisions.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "table_rules.h"

namespace {

using namespace wox_test;

const FamilyFixture& fixture() { return family_fixture("offload"); }

// The domains of the family: each has its own name prefix, naming rule and
// device library.
enum class Domain { blas, lapack, vm, vsl, sparse };

struct DomainInfo {
    Domain domain;
    const char* word;  // wox_<word>_..._omp_offload...
};

constexpr DomainInfo kDomains[] = {
    {Domain::blas, "blas"}, {Domain::lapack, "lapack"}, {Domain::vm, "vm"}, {Domain::vsl, "vsl"},
    {Domain::sparse, "sparse"},
};

// The domain whose prefix `name` carries in either case, or null.
const DomainInfo* domain_of_name(const std::string& name) {
    const std::string low = lower(name);
    for (const DomainInfo& info : kDomains)
        if (low.rfind(std::string("wox_") + info.word + "_", 0) == 0) return &info;
    return nullptr;
}

// An offload routine: its domain and the routine as the domain spells it
// (lower case; the statistics routines as their C interface spells them).
struct Routine {
    Domain domain;
    std::string name;
    bool operator<(const Routine& other) const {
        return domain != other.domain ? domain < other.domain : name < other.name;
    }
};

// The routine of a name of the one form every naming has in common,
// wox_<domain>_<routine>_omp_offload_ilp64 (the C form of the statistics
// naming, the lower-case ILP64 form of the others); false for other names.
bool routine_of_key_name(const std::string& name, Routine& routine) {
    const std::string suffix = "_omp_offload_ilp64";
    if (!ends_with(name, suffix)) return false;
    for (const DomainInfo& info : kDomains) {
        const std::string prefix = std::string("wox_") + info.word + "_";
        if (name.rfind(prefix, 0) != 0 || name.size() <= prefix.size() + suffix.size()) continue;
        routine = {info.domain, name.substr(prefix.size(), name.size() - prefix.size() - suffix.size())};
        return true;
    }
    return false;
}

// The eight exported names of a routine, by its domain's naming rule. BLAS,
// LAPACK, vector math and sparse: for ILP64 and LP64 the lower-case name
// without and with a trailing underscore, then the upper-case name likewise;
// the device library spells only the precision letter of trtri in capitals.
// Statistics: three by-reference forms of 64-bit integers (the upper-case
// one without a width word, and without the M of the multivariate Gaussian
// routines), three of 32-bit integers, and the by-value ILP64 and LP64 forms
// that keep the routine as the C interface spells it.
std::vector<std::string> eight_names(const Routine& routine) {
    const std::string& r = routine.name;
    if (routine.domain == Domain::vsl) {
        const std::string x = lower(r), big = upper(r);
        std::string ref_big = big;
        if (ends_with(big, "GAUSSIANMV")) ref_big = big.substr(0, big.size() - 2) + "V";
        return {"wox_vsl_" + x + "_omp_offload",      "wox_vsl_" + x + "_omp_offload_",
                "WOX_VSL_" + ref_big + "_OMP_OFFLOAD", "wox_vsl_" + r + "_omp_offload_ilp64",
                "wox_vsl_" + x + "_omp_offload_lp64", "wox_vsl_" + x + "_omp_offload_lp64_",
                "WOX_VSL_" + big + "_OMP_OFFLOAD_LP64", "wox_vsl_" + r + "_omp_offload_lp64"};
    }
    std::string word;
    for (const DomainInfo& info : kDomains)
        if (info.domain == routine.domain) word = info.word;
    std::string big = upper(r);
    if (routine.domain == Domain::lapack && r.size() == 6 && r.compare(1, 5, "trtri") == 0)
        big = upper(r.substr(0, 1)) + r.substr(1);
    std::vector<std::string> names;
    for (const char* width : {"ilp64", "lp64"}) {
        const std::string small = "wox_" + word + "_" + r + "_omp_offload_" + width;
        const std::string capital = "WOX_" + upper(word) + "_" + big + "_OMP_OFFLOAD_" + upper(width);
        names.insert(names.end(), {small, small + "_", capital, capital + "_"});
    }
    return names;
}

// The device library a domain's routines resolve in; statistics: random
// numbers (v?Rng...) in their own library, summary statistics (?SS...) in
// theirs; empty for a statistics routine of neither kind.
std::string device_library(const Routine& routine) {
    switch (routine.domain) {
    case Domain::blas: return "sycl:1";
    case Domain::lapack: return "sycl:2";
    case Domain::sparse: return "sycl:4";
    case Domain::vm: return "sycl:5";
    case Domain::vsl:
        if (routine.name.size() > 4 && routine.name[0] == 'v' && routine.name.compare(2, 3, "Rng") == 0)
            return "sycl:6";
        if (routine.name.size() > 3 && routine.name.compare(1, 2, "SS") == 0) return "sycl:7";
        return "";
    }
    return "";
}

// The exported names of the host routine an offload routine mirrors, any
// of which the library must export: BLAS routines under their own name or
// the wox_ one of the matrix-copy batches; LAPACK likewise, the singular
// value decomposition without its _cmplx / _real suffix; vector math under
// the routine in any case; statistics under the routine, summary statistics
// with the host's vsl prefix; sparse under wox_sparse_.
std::vector<std::string> host_names(const Routine& routine) {
    std::string r = routine.name;
    switch (routine.domain) {
    case Domain::blas: return {r, "wox_" + r};
    case Domain::lapack:
        for (const char* suffix : {"_cmplx", "_real"})
            if (ends_with(r, suffix)) r.erase(r.size() - std::string(suffix).size());
        return {r, "wox_" + r};
    case Domain::vm: return {r};
    case Domain::vsl: return {r, "vsl" + r};
    case Domain::sparse: return {"wox_sparse_" + r};
    }
    return {};
}

// A vector-math routine v[m]<p><function>[i]: whether it takes a mode, its
// precision letter and the rest of its name; false for the service routines
// (vml...), whose third letter is no precision.
struct VmRoutine {
    bool mode;
    char precision;
    std::string rest;
};

bool parse_vm(const std::string& routine, VmRoutine& out) {
    if (routine.size() < 3 || routine[0] != 'v') return false;
    const size_t at = routine[1] == 'm' ? 2 : 1;
    if (routine.size() <= at + 1 || std::string("sdcz").find(routine[at]) == std::string::npos) return false;
    out = {at == 2, routine[at], routine.substr(at + 1)};
    return true;
}

// The offload routines, read from the names of the common form.
const std::set<Routine>& offload_routines() {
    static const std::set<Routine> found = [] {
        std::set<Routine> out;
        for (const EntryRow* row : fixture().family) {
            Routine routine;
            if (routine_of_key_name(row->function, routine)) out.insert(routine);
        }
        return out;
    }();
    return found;
}

// The function that exports `name`: of the offload family, or of another;
// null when none does.
const EntryRow* offload_function(const std::string& name) {
    auto it = fixture().by_name.find(name);
    return it != fixture().by_name.end() && it->second->family == "offload" ? it->second : nullptr;
}

const EntryRow* host_function(const std::string& name) {
    auto it = fixture().by_name.find(name);
    return it != fixture().by_name.end() && it->second->family != "offload" ? it->second : nullptr;
}

class OffloadTables : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(fixture().family.empty()) << "no function of the offload family"; }
};

// Every offload function is a host stub of one name and one slot of its
// own that resolves that very name, passes every word on as received
// (nothing appended, widened or counted) and, when resolution fails, calls
// the exit service again and returns 0.
TEST_F(OffloadTables, EveryFunctionPassesThroughToItsOwnName) {
    std::vector<std::string> problems = shared_slots_or_backends(fixture().family);
    for (const EntryRow* row : fixture().family) {
        const std::string& name = row->function;
        if (row->kind != "host") problems.push_back(name + ": template " + row->kind);
        if (!row->aliases.empty()) problems.push_back(name + ": has aliases");
        if (row->backend != name) problems.push_back(name + ": resolves " + row->backend);
        if (row->words != -1 || !row->appended.empty() || !row->widened.empty())
            problems.push_back(name + ": counts, appends or widens words");
        if (row->fail != "exit") problems.push_back(name + ": failure rule " + row->fail);
    }
    expect_no_breach(problems,
                     "see the stubs in entries/offload/family.tbl and \"Slots and back-end names\" in "
                     "entries/README.md");
}

// The family exports exactly the eight names of each of its routines, each
// name its own function; so it has eight functions a routine.
TEST_F(OffloadTables, NamesAreTheEightFormsOfEachRoutine) {
    std::set<std::string> expected;
    std::vector<std::string> problems;
    for (const Routine& routine : offload_routines()) {
        const std::vector<std::string> names = eight_names(routine);
        const std::set<std::string> distinct(names.begin(), names.end());
        if (distinct.size() != names.size())
            problems.push_back(routine.name + ": its forms are not eight distinct names (a lower-case C spelling?)");
        expected.insert(distinct.begin(), distinct.end());
    }
    std::set<std::string> exported;
    for (const EntryRow* row : fixture().family) {
        const std::set<std::string> names = names_of(*row);
        exported.insert(names.begin(), names.end());
    }
    for (const std::string& name : exported)
        if (!expected.count(name)) problems.push_back("stray name " + name);
    for (const std::string& name : expected)
        if (!exported.count(name)) problems.push_back("missing name " + name);
    expect_no_breach(problems, "see the namings and the eight functions a routine in entries/offload/family.tbl");
    EXPECT_EQ(fixture().family.size(), 8 * offload_routines().size())
        << "see the eight functions a routine in entries/offload/family.tbl";
}

// Each routine resolves in its domain's device library, in every form.
TEST_F(OffloadTables, EachDomainResolvesInItsDeviceLibrary) {
    std::vector<std::string> problems;
    for (const Routine& routine : offload_routines()) {
        const std::string want = device_library(routine);
        if (want.empty()) problems.push_back(routine.name + ": a statistics routine of no device library");
        for (const std::string& name : eight_names(routine)) {
            const EntryRow* row = offload_function(name);
            if (!want.empty() && row && row->resolver != want)
                problems.push_back(name + ": resolves in " + row->resolver + ", not " + want);
        }
    }
    expect_no_breach(problems, "see the device library of each domain in entries/offload/family.tbl");
}

// The offload naming is the family's own: no function of another family
// exports a name of it or resolves one.
TEST_F(OffloadTables, NoOtherFamilyUsesTheOffloadNaming) {
    auto offload_name = [](const std::string& name) {
        return domain_of_name(name) && lower(name).find("_omp_offload") != std::string::npos;
    };
    std::vector<std::string> problems = names_of_other_families(fixture().rows, "offload", offload_name);
    for (const EntryRow& row : fixture().rows)
        if (row.family != "offload" && offload_name(row.backend))
            problems.push_back(row.family + " " + row.function + " resolves " + row.backend);
    expect_no_breach(problems, "see \"Spellings\" in entries/README.md");
}

// An offload routine runs a routine of the host library on the device, so
// the library exports that host routine too: a misspelt or invented
// routine has none.
TEST_F(OffloadTables, EveryRoutineHasItsHostRoutine) {
    std::set<std::string> host_lower;
    for (const auto& [name, row] : fixture().by_name)
        if (row->family != "offload") host_lower.insert(lower(name));
    std::vector<std::string> problems;
    for (const Routine& routine : offload_routines()) {
        bool found = false;
        for (const std::string& name : host_names(routine))
            found = found || (routine.domain == Domain::vm ? host_lower.count(name) > 0 : host_function(name) != nullptr);
        if (!found) problems.push_back(routine.name + ": no host entry " + host_names(routine)[0]);
    }
    expect_no_breach(problems,
                     "see \"Fronts\" in entries/README.md and the host routine of each domain in "
                     "entries/offload/family.tbl");
}

// Results by domain: LAPACK routines and vector-math functions report
// through their arguments and return nothing; the vector-math service
// routines return their value; random numbers, summary statistics and
// sparse return a status; a BLAS offload entry returns a value only where
// its host routine does.
TEST_F(OffloadTables, ResultsFollowTheDomain) {
    std::vector<std::string> problems;
    for (const Routine& routine : offload_routines()) {
        const std::vector<std::string> names = eight_names(routine);
        std::set<std::string> results;
        for (const std::string& name : names)
            if (const EntryRow* row = offload_function(name)) results.insert(row->result);
        if (results.size() != 1) {
            problems.push_back(routine.name + ": its forms differ in result");
            continue;
        }
        const std::string result = *results.begin();
        VmRoutine vm;
        switch (routine.domain) {
        case Domain::lapack:
            if (result != "none") problems.push_back(routine.name + ": result " + result);
            break;
        case Domain::vm:
            if (parse_vm(routine.name, vm) ? result != "none" : result == "none")
                problems.push_back(routine.name + ": result " + result);
            break;
        case Domain::vsl:
        case Domain::sparse:
            if (result != "status") problems.push_back(routine.name + ": result " + result);
            break;
        case Domain::blas:
            for (const std::string& host : host_names(routine)) {
                const EntryRow* host_row = host_function(host);
                if (!host_row) continue;
                const std::string& host_result = host_row->result;
                if ((host_result == "-" || host_result == "none") && result != "none")
                    problems.push_back(routine.name + ": result " + result + ", its host routine has none");
                break;
            }
            break;
        }
    }
    expect_no_breach(problems, "see the results of each domain in entries/offload/family.tbl");
}

// A vector-math function has, in each of its precisions, four routines:
// plain (v<p><f>), strided (an i appended, even after a final i), mode
// (vm<p><f>) and strided mode; the other routines are the service ones
// (vml...).
TEST_F(OffloadTables, VectorMathFunctionsHaveTheirFourRoutines) {
    std::map<char, std::set<std::string>> routines, rests_without_mode;
    std::vector<std::string> problems;
    for (const Routine& routine : offload_routines()) {
        if (routine.domain != Domain::vm) continue;
        VmRoutine vm;
        if (parse_vm(routine.name, vm)) {
            routines[vm.precision].insert(routine.name);
            if (!vm.mode) rests_without_mode[vm.precision].insert(vm.rest);
        } else if (routine.name.rfind("vml", 0) != 0) {
            problems.push_back(routine.name + ": neither a math nor a service routine");
        }
    }
    for (const auto& [precision, rests] : rests_without_mode) {
        // Shortest first, so that a function claims its strided routine
        // before that one could pass for a function of its own (acospi and
        // acospii).
        std::vector<std::string> by_length(rests.begin(), rests.end());
        std::stable_sort(by_length.begin(), by_length.end(),
                         [](const std::string& a, const std::string& b) { return a.size() < b.size(); });
        std::set<std::string> strided, expected;
        const std::string p(1, precision);
        for (const std::string& rest : by_length) {
            if (strided.count(rest)) continue;
            strided.insert(rest + "i");
            expected.insert({"v" + p + rest, "v" + p + rest + "i", "vm" + p + rest, "vm" + p + rest + "i"});
        }
        const std::set<std::string>& have = routines[precision];
        for (const std::string& name : expected)
            if (!have.count(name)) problems.push_back("missing " + name);
        for (const std::string& name : have)
            if (!expected.count(name)) problems.push_back("stray " + name);
    }
    for (const auto& [precision, have] : routines)
        if (!rests_without_mode.count(precision))
            problems.push_back(std::string(1, precision) + ": mode routines without plain ones");
    expect_no_breach(problems, "see the vm naming in entries/offload/family.tbl");
}

// Real and complex routines come in precision pairs: a single-precision
// routine has its double-precision twin and the reverse, for vector math,
// LAPACK (the precision letter first), the random numbers with real results
// (vs / vd) and summary statistics (s / d). A sparse operation with a
// precision has all four (z_, c_, d_, s_).
TEST_F(OffloadTables, RoutinesComeInPrecisionPairs) {
    std::vector<std::string> problems;
    auto expect_routine = [&](const Routine& from, Domain domain, const std::string& name) {
        if (!offload_routines().count({domain, name})) problems.push_back(from.name + " without " + name);
    };
    for (const Routine& routine : offload_routines()) {
        std::string twin = routine.name;
        VmRoutine vm;
        switch (routine.domain) {
        case Domain::vm:
            if (!parse_vm(routine.name, vm)) break;
            twin[vm.mode ? 2 : 1] = other_width(vm.precision);
            expect_routine(routine, Domain::vm, twin);
            break;
        case Domain::lapack:
            if (!other_width(twin[0])) {
                problems.push_back(routine.name + " without a precision letter");
                break;
            }
            twin[0] = other_width(twin[0]);
            expect_routine(routine, Domain::lapack, twin);
            break;
        case Domain::vsl:
            // v<p>Rng... and <p>SS...; the integer generators (vi) have no twin.
            if (device_library(routine) == "sycl:6" && (twin[1] == 's' || twin[1] == 'd'))
                twin[1] = other_width(twin[1]);
            else if (device_library(routine) == "sycl:7" && (twin[0] == 's' || twin[0] == 'd'))
                twin[0] = other_width(twin[0]);
            if (twin != routine.name) expect_routine(routine, Domain::vsl, twin);
            break;
        case Domain::sparse:
            if (twin.size() > 2 && twin[1] == '_' && std::string("zcds").find(twin[0]) != std::string::npos)
                for (char precision : std::string("zcds")) expect_routine(routine, Domain::sparse, precision + twin.substr(1));
            break;
        case Domain::blas: break;
        }
    }
    expect_no_breach(problems,
                     "see \"Precision twins\" in entries/README.md and the precision twins of each domain in "
                     "entries/offload/family.tbl");
}

// LAPACK routines start with their precision letter; the singular value
// decomposition carries the suffix of its precision, _cmplx in c and z,
// _real in d and s, and never goes without it.
TEST_F(OffloadTables, LapackRoutinesCarryTheirPrecision) {
    std::vector<std::string> problems;
    for (const Routine& routine : offload_routines()) {
        if (routine.domain != Domain::lapack) continue;
        const std::string& r = routine.name;
        if (std::string("cdsz").find(r[0]) == std::string::npos) {
            problems.push_back(r + ": no precision letter");
            continue;
        }
        const bool complex = r[0] == 'c' || r[0] == 'z';
        if ((ends_with(r, "_cmplx") && !complex) || (ends_with(r, "_real") && complex))
            problems.push_back(r + ": the suffix of the other precision");
        if (r.compare(1, std::string::npos, "gesvd") == 0) problems.push_back(r + ": without its suffix");
    }
    expect_no_breach(problems,
                     "see the precision letter in entries/offload/family.tbl and the suffixes of the singular "
                     "value decomposition in lapack_eigen_svd.tbl");
}

// Routines the family must not offload: the vector-math error callbacks
// (there is no offload callback entry), the negative binomial generator
// spelt with a capital B (the device library spells viRngNegbinomial), and
// statistics routines under the host's vsl prefix.
TEST_F(OffloadTables, RoutinesThatMustNotExist) {
    std::vector<std::string> problems;
    for (const Routine& routine : offload_routines()) {
        const std::string low = lower(routine.name);
        if (routine.domain == Domain::vm && low.find("errorcallback") != std::string::npos)
            problems.push_back(routine.name + ": an error-callback routine");
        if (routine.domain == Domain::vsl && routine.name.find("NegBinomial") != std::string::npos)
            problems.push_back(routine.name + ": NegBinomial with a capital B");
        if (routine.domain == Domain::vsl && low.rfind("vsl", 0) == 0)
            problems.push_back(routine.name + ": the host's vsl prefix");
    }
    expect_no_breach(problems,
                     "see the error callback in entries/offload/vm_service.tbl, the negative binomial in "
                     "rng_integer.tbl and the vsl prefix in family.tbl");
}

}  // namespace
