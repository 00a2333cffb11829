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
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "entries_fixture.h"

namespace {

using wox_test::EntryRow;
using wox_test::ends_with;
using wox_test::lower;
using wox_test::upper;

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

// The other precision of the same kind: single and double real, single and
// double complex.
char twin_precision(char precision) {
    switch (precision) {
    case 's': return 'd';
    case 'd': return 's';
    case 'c': return 'z';
    case 'z': return 'c';
    }
    return '?';
}

// The whole fixture, and the offload family's part of it.
struct Fixture {
    std::vector<EntryRow> rows;
    std::vector<const EntryRow*> offload;
    std::map<std::string, const EntryRow*> offload_by_name;  // functions and aliases
    std::map<std::string, const EntryRow*> others_by_name;   // of the other families
    std::set<Routine> routines;  // from the names of the common form
};

// Fills `f` in place: its maps point into its rows.
void load(Fixture& f, const char* path) {
    f.rows = wox_test::load_entries_or_abort(path);
    for (const EntryRow& row : f.rows) {
        auto& by_name = row.family == "offload" ? f.offload_by_name : f.others_by_name;
        by_name.emplace(row.function, &row);
        for (const std::string& alias : row.aliases) by_name.emplace(alias, &row);
        if (row.family != "offload") continue;
        f.offload.push_back(&row);
        Routine routine;
        if (routine_of_key_name(row.function, routine)) f.routines.insert(routine);
    }
}

const Fixture& fixture() {
    static Fixture loaded;
    static const bool once = [] {
        if (const char* path = std::getenv("WOX_ENTRIES_TSV")) load(loaded, path);
        return true;
    }();
    (void)once;
    return loaded;
}

// Fails with the first problems found, one a line.
void expect_no_problems(const std::vector<std::string>& problems) {
    std::string text;
    for (size_t i = 0; i < problems.size() && i < 40; ++i) text += "\n  " + problems[i];
    if (problems.size() > 40) text += "\n  ... " + std::to_string(problems.size() - 40) + " more";
    EXPECT_TRUE(problems.empty()) << problems.size() << " problems:" << text;
}

class OffloadTables : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("WOX_ENTRIES_TSV")) GTEST_SKIP() << "WOX_ENTRIES_TSV is not set";
        ASSERT_FALSE(fixture().offload.empty()) << "no function of the offload family";
    }
    static const Fixture& f() { return fixture(); }
};

// Every offload function is a host stub of one name and one slot of its
// own that resolves that very name, passes every word on as received
// (nothing appended, widened or counted) and, when resolution fails, calls
// the exit service again and returns 0.
TEST_F(OffloadTables, EveryFunctionPassesThroughToItsOwnName) {
    std::vector<std::string> problems;
    std::map<std::string, std::string> slot_owner;
    for (const EntryRow* row : f().offload) {
        const std::string& name = row->function;
        if (row->kind != "host") problems.push_back(name + ": template " + row->kind);
        if (!row->aliases.empty()) problems.push_back(name + ": has aliases");
        if (row->backend != name) problems.push_back(name + ": resolves " + row->backend);
        if (row->words != -1 || !row->appended.empty() || !row->widened.empty())
            problems.push_back(name + ": counts, appends or widens words");
        if (row->fail != "exit") problems.push_back(name + ": failure rule " + row->fail);
        if (row->slots.size() != 1) {
            problems.push_back(name + ": " + std::to_string(row->slots.size()) + " slots");
            continue;
        }
        auto [it, fresh] = slot_owner.emplace(row->slots[0], name);
        if (!fresh) problems.push_back(name + ": shares its slot with " + it->second);
    }
    expect_no_problems(problems);
}

// The family exports exactly the eight names of each of its routines, each
// name its own function; so it has eight functions a routine.
TEST_F(OffloadTables, NamesAreTheEightFormsOfEachRoutine) {
    std::set<std::string> expected;
    std::vector<std::string> problems;
    for (const Routine& routine : f().routines) {
        const std::vector<std::string> names = eight_names(routine);
        const std::set<std::string> distinct(names.begin(), names.end());
        if (distinct.size() != names.size())
            problems.push_back(routine.name + ": its forms are not eight distinct names (a lower-case C spelling?)");
        expected.insert(distinct.begin(), distinct.end());
    }
    std::set<std::string> exported;
    for (const EntryRow* row : f().offload) {
        exported.insert(row->function);
        exported.insert(row->aliases.begin(), row->aliases.end());
    }
    for (const std::string& name : exported)
        if (!expected.count(name)) problems.push_back("stray name " + name);
    for (const std::string& name : expected)
        if (!exported.count(name)) problems.push_back("missing name " + name);
    expect_no_problems(problems);
    EXPECT_EQ(f().offload.size(), 8 * f().routines.size());
}

// Each routine resolves in its domain's device library, in every form.
TEST_F(OffloadTables, EachDomainResolvesInItsDeviceLibrary) {
    std::vector<std::string> problems;
    for (const Routine& routine : f().routines) {
        const std::string want = device_library(routine);
        if (want.empty()) problems.push_back(routine.name + ": a statistics routine of no device library");
        for (const std::string& name : eight_names(routine)) {
            auto it = f().offload_by_name.find(name);
            if (!want.empty() && it != f().offload_by_name.end() && it->second->resolver != want)
                problems.push_back(name + ": resolves in " + it->second->resolver + ", not " + want);
        }
    }
    expect_no_problems(problems);
}

// The offload naming is the family's own: no function of another family
// exports a name of it or resolves one.
TEST_F(OffloadTables, NoOtherFamilyUsesTheOffloadNaming) {
    auto offload_name = [](const std::string& name) {
        return domain_of_name(name) && lower(name).find("_omp_offload") != std::string::npos;
    };
    std::vector<std::string> problems;
    for (const EntryRow& row : f().rows) {
        if (row.family == "offload") continue;
        std::set<std::string> names = row.aliases;
        names.insert(row.function);
        for (const std::string& name : names)
            if (offload_name(name)) problems.push_back(row.family + " exports " + name);
        if (offload_name(row.backend)) problems.push_back(row.family + " " + row.function + " resolves " + row.backend);
    }
    expect_no_problems(problems);
}

// An offload routine runs a routine of the host library on the device, so
// the library exports that host routine too: a misspelt or invented
// routine has none.
TEST_F(OffloadTables, EveryRoutineHasItsHostRoutine) {
    std::set<std::string> host_lower;
    for (const auto& [name, row] : f().others_by_name) host_lower.insert(lower(name));
    std::vector<std::string> problems;
    for (const Routine& routine : f().routines) {
        bool found = false;
        for (const std::string& name : host_names(routine))
            found = found || (routine.domain == Domain::vm ? host_lower.count(name) > 0
                                                           : f().others_by_name.count(name) > 0);
        if (!found) problems.push_back(routine.name + ": no host entry " + host_names(routine)[0]);
    }
    expect_no_problems(problems);
}

// Results by domain: LAPACK routines and vector-math functions report
// through their arguments and return nothing; the vector-math service
// routines return their value; random numbers, summary statistics and
// sparse return a status; a BLAS offload entry returns a value only where
// its host routine does.
TEST_F(OffloadTables, ResultsFollowTheDomain) {
    std::vector<std::string> problems;
    for (const Routine& routine : f().routines) {
        const std::vector<std::string> names = eight_names(routine);
        std::set<std::string> results;
        for (const std::string& name : names)
            if (auto it = f().offload_by_name.find(name); it != f().offload_by_name.end())
                results.insert(it->second->result);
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
                auto it = f().others_by_name.find(host);
                if (it == f().others_by_name.end()) continue;
                const std::string& host_result = it->second->result;
                if ((host_result == "-" || host_result == "none") && result != "none")
                    problems.push_back(routine.name + ": result " + result + ", its host routine has none");
                break;
            }
            break;
        }
    }
    expect_no_problems(problems);
}

// A vector-math function has, in each of its precisions, four routines:
// plain (v<p><f>), strided (an i appended, even after a final i), mode
// (vm<p><f>) and strided mode; the other routines are the service ones
// (vml...).
TEST_F(OffloadTables, VectorMathFunctionsHaveTheirFourRoutines) {
    std::map<char, std::set<std::string>> routines, rests_without_mode;
    std::vector<std::string> problems;
    for (const Routine& routine : f().routines) {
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
    expect_no_problems(problems);
}

// Real and complex routines come in precision pairs: a single-precision
// routine has its double-precision twin and the reverse, for vector math,
// LAPACK (the precision letter first), the random numbers with real results
// (vs / vd) and summary statistics (s / d). A sparse operation with a
// precision has all four (z_, c_, d_, s_).
TEST_F(OffloadTables, RoutinesComeInPrecisionPairs) {
    std::vector<std::string> problems;
    auto expect_routine = [&](const Routine& from, Domain domain, const std::string& name) {
        if (!f().routines.count({domain, name})) problems.push_back(from.name + " without " + name);
    };
    for (const Routine& routine : f().routines) {
        std::string twin = routine.name;
        VmRoutine vm;
        switch (routine.domain) {
        case Domain::vm:
            if (!parse_vm(routine.name, vm)) break;
            twin[vm.mode ? 2 : 1] = twin_precision(vm.precision);
            expect_routine(routine, Domain::vm, twin);
            break;
        case Domain::lapack:
            twin[0] = twin_precision(twin[0]);
            expect_routine(routine, Domain::lapack, twin);
            break;
        case Domain::vsl:
            // v<p>Rng... and <p>SS...; the integer generators (vi) have no twin.
            if (device_library(routine) == "sycl:6" && (twin[1] == 's' || twin[1] == 'd'))
                twin[1] = twin_precision(twin[1]);
            else if (device_library(routine) == "sycl:7" && (twin[0] == 's' || twin[0] == 'd'))
                twin[0] = twin_precision(twin[0]);
            if (twin != routine.name) expect_routine(routine, Domain::vsl, twin);
            break;
        case Domain::sparse:
            if (twin.size() > 2 && twin[1] == '_' && std::string("zcds").find(twin[0]) != std::string::npos)
                for (char precision : std::string("zcds")) expect_routine(routine, Domain::sparse, precision + twin.substr(1));
            break;
        case Domain::blas: break;
        }
    }
    expect_no_problems(problems);
}

// LAPACK routines start with their precision letter; the singular value
// decomposition carries the suffix of its precision, _cmplx in c and z,
// _real in d and s, and never goes without it.
TEST_F(OffloadTables, LapackRoutinesCarryTheirPrecision) {
    std::vector<std::string> problems;
    for (const Routine& routine : f().routines) {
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
    expect_no_problems(problems);
}

// Routines the family must not offload: the vector-math error callbacks
// (there is no offload callback entry), the negative binomial generator
// spelt with a capital B (the device library spells viRngNegbinomial), and
// statistics routines under the host's vsl prefix.
TEST_F(OffloadTables, RoutinesThatMustNotExist) {
    std::vector<std::string> problems;
    for (const Routine& routine : f().routines) {
        const std::string low = lower(routine.name);
        if (routine.domain == Domain::vm && low.find("errorcallback") != std::string::npos)
            problems.push_back(routine.name + ": an error-callback routine");
        if (routine.domain == Domain::vsl && routine.name.find("NegBinomial") != std::string::npos)
            problems.push_back(routine.name + ": NegBinomial with a capital B");
        if (routine.domain == Domain::vsl && low.rfind("vsl", 0) == 0)
            problems.push_back(routine.name + ": the host's vsl prefix");
    }
    expect_no_problems(problems);
}

}  // namespace
