// Rows of the vector-math offload tables of the functions div to lgamma
// (vm_div_exp, vm_exp10_fmax, vm_fmin_lgamma), checked in the generated
// fixture (entries.tsv, named by WOX_ENTRIES_TSV). The ABI tests prove that
// every stub does what its row says; these cases prove that the rows say
// the right thing: for each precision four routines (plain, strided, mode,
// strided mode), each with eight functions of one name each, resolving that
// name exactly as written in the vector-math device library (index 5), with
// exit-and-return failure and no result, in the family's order.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "entries_fixture.h"

namespace {

using wox_test::upper;

// One math function: its name, its precision letters, whether it takes two
// input arrays, and the table that holds it.
struct MathFunction {
    const char* name;
    const char* letters;
    bool two_inputs;
    const char* table;
};

// In the family's order: by function name (character codes, so exp10
// before exp2), the tables one after the other.
const std::vector<MathFunction>& functions() {
    static const std::vector<MathFunction> table = {
        {"div", "sdcz", true, "div_exp"},
        {"erf", "sd", false, "div_exp"},
        {"erfc", "sd", false, "div_exp"},
        {"erfcinv", "sd", false, "div_exp"},
        {"erfinv", "sd", false, "div_exp"},
        {"exp", "sdcz", false, "div_exp"},
        {"exp10", "sd", false, "exp10_fmax"},
        {"exp2", "sd", false, "exp10_fmax"},
        {"expint1", "sd", false, "exp10_fmax"},
        {"expm1", "sd", false, "exp10_fmax"},
        {"fdim", "sd", true, "exp10_fmax"},
        {"floor", "sd", false, "exp10_fmax"},
        {"fmax", "sd", true, "exp10_fmax"},
        {"fmin", "sd", true, "fmin_lgamma"},
        {"fmod", "sd", true, "fmin_lgamma"},
        {"frac", "sd", false, "fmin_lgamma"},
        {"hypot", "sd", true, "fmin_lgamma"},
        {"inv", "sd", false, "fmin_lgamma"},
        {"invcbrt", "sd", false, "fmin_lgamma"},
        {"invsqrt", "sd", false, "fmin_lgamma"},
        {"lgamma", "sd", false, "fmin_lgamma"},
    };
    return table;
}

// The four routines of one precision: plain, strided, mode, strided mode.
// The strided ones append i even after a function name ending in i.
std::vector<std::string> routines_of(const std::string& function, char letter) {
    const std::string p(1, letter);
    return {"v" + p + function, "v" + p + function + "i", "vm" + p + function, "vm" + p + function + "i"};
}

std::vector<std::string> routines_of(const MathFunction& function) {
    std::vector<std::string> out;
    for (const char* letter = function.letters; *letter; ++letter)
        for (const std::string& routine : routines_of(function.name, *letter)) out.push_back(routine);
    return out;
}

// The eight exported names of a routine, in the family's order.
std::vector<std::string> eight_names(const std::string& routine) {
    const std::string x = routine;
    const std::string big = upper(routine);
    return {
        "wox_vm_" + x + "_omp_offload_ilp64",   "wox_vm_" + x + "_omp_offload_lp64",
        "wox_vm_" + x + "_omp_offload_ilp64_",  "WOX_VM_" + big + "_OMP_OFFLOAD_ILP64",
        "WOX_VM_" + big + "_OMP_OFFLOAD_ILP64_", "wox_vm_" + x + "_omp_offload_lp64_",
        "WOX_VM_" + big + "_OMP_OFFLOAD_LP64",  "WOX_VM_" + big + "_OMP_OFFLOAD_LP64_",
    };
}

// Every expected exported name, in the family's order.
std::vector<std::string> expected_in_order() {
    std::vector<std::string> out;
    for (const MathFunction& function : functions())
        for (const std::string& routine : routines_of(function))
            for (const std::string& name : eight_names(routine)) out.push_back(name);
    return out;
}

class OffloadVmCTableCases : public wox_test::EntryTableCases {
protected:
    // The routine inside an offload name (lower case), or "" when `name` is
    // not of the form wox_vm_<r>_omp_offload... in either case.
    static std::string routine_in(const std::string& name) {
        std::string low = name;
        for (char& c : low) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const std::string head = "wox_vm_";
        const size_t tail = low.find("_omp_offload");
        if (low.rfind(head, 0) != 0 || tail == std::string::npos) return "";
        return low.substr(head.size(), tail - head.size());
    }

    // Every entry function (or alias) of the fixture whose routine belongs
    // to one of this group's math functions, in any precision letter.
    static std::set<std::string> group_names() {
        std::set<std::string> routines;
        for (const MathFunction& function : functions())
            for (char letter : std::string("sdcz"))
                for (const std::string& routine : routines_of(function.name, letter)) routines.insert(routine);
        std::set<std::string> out;
        for (const auto& [function, row] : rows_) {
            if (routines.count(routine_in(function))) out.insert(function);
            for (const std::string& alias : row.aliases)
                if (routines.count(routine_in(alias))) out.insert(alias);
        }
        return out;
    }
};

// Every routine has its eight entry functions, one name each, each
// resolving its own name in the vector-math device library, passing its
// words on untouched, with exit-and-return failure and no result.
TEST_F(OffloadVmCTableCases, EveryRoutineHasItsEightOffloadEntries) {
    for (const MathFunction& function : functions()) {
        for (const std::string& routine : routines_of(function)) {
            SCOPED_TRACE(routine);
            const std::vector<std::string> names = eight_names(routine);
            EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), 8u);
            std::vector<wox_test::HostRow> want;
            for (const std::string& name : names) want.push_back({name.c_str(), {}, name.c_str(), "sycl:5", "none"});
            expect_host_rows(want);
            for (const std::string& name : names) {
                const wox_test::EntryRow* row = find(name);
                if (row) EXPECT_TRUE(row->widened.empty()) << name;
            }
        }
    }
}

// Exactly the listed entries exist for these functions (no c or z routine
// where the function has none, nothing stray), with the stated totals:
// 6 functions, 64 routines, 512 functions for div to exp; 7, 56 and 448 for
// exp10 to fmax; 8, 64 and 512 for fmin to lgamma, of which the two-input
// fmin, fmod and hypot have 24 routines and 192 functions.
TEST_F(OffloadVmCTableCases, GroupHasItsTotals) {
    std::map<std::string, int> functions_per_table, routines_per_table, names_per_table;
    int two_input_routines = 0, two_input_names = 0, one_input_routines = 0, one_input_names = 0;
    for (const MathFunction& function : functions()) {
        ++functions_per_table[function.table];
        for (const std::string& routine : routines_of(function)) {
            ++routines_per_table[function.table];
            names_per_table[function.table] += static_cast<int>(eight_names(routine).size());
            if (std::string(function.table) == "fmin_lgamma") {
                (function.two_inputs ? two_input_routines : one_input_routines) += 1;
                (function.two_inputs ? two_input_names : one_input_names) += 8;
            }
        }
    }
    EXPECT_EQ(functions_per_table["div_exp"], 6);
    EXPECT_EQ(routines_per_table["div_exp"], 64);
    EXPECT_EQ(names_per_table["div_exp"], 512);
    EXPECT_EQ(functions_per_table["exp10_fmax"], 7);
    EXPECT_EQ(routines_per_table["exp10_fmax"], 56);
    EXPECT_EQ(names_per_table["exp10_fmax"], 448);
    EXPECT_EQ(functions_per_table["fmin_lgamma"], 8);
    EXPECT_EQ(routines_per_table["fmin_lgamma"], 64);
    EXPECT_EQ(names_per_table["fmin_lgamma"], 512);
    EXPECT_EQ(two_input_routines, 24);
    EXPECT_EQ(two_input_names, 192);
    EXPECT_EQ(one_input_routines, 40);
    EXPECT_EQ(one_input_names, 320);

    const std::vector<std::string> expected = expected_in_order();
    EXPECT_EQ(expected.size(), 1472u);
    const std::set<std::string> want(expected.begin(), expected.end());
    EXPECT_EQ(group_names(), want);

    std::set<std::string> backends;
    for (const std::string& name : want)
        if (const wox_test::EntryRow* row = find(name)) backends.insert(row->backend);
    EXPECT_EQ(backends.size(), 1472u) << "two entries resolve the same name";
}

// The entries stand in the family's order: function by character code,
// precision s, d, c, z, routine kind, then name forms 1 to 8.
TEST_F(OffloadVmCTableCases, EntriesStandInFamilyOrder) {
    std::vector<wox_test::EntryRow> rows;
    std::string error;
    ASSERT_TRUE(wox_test::load_entries(std::getenv("WOX_ENTRIES_TSV"), rows, error)) << error;
    const std::vector<std::string> expected = expected_in_order();
    const std::set<std::string> want(expected.begin(), expected.end());
    std::vector<std::string> seen;
    for (const wox_test::EntryRow& row : rows)
        if (want.count(row.function)) seen.push_back(row.function);
    ASSERT_EQ(seen.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        if (seen[i] != expected[i]) {
            ADD_FAILURE() << "entry " << i << " is " << seen[i] << ", expected " << expected[i];
            break;
        }
}

// Names given as they must be spelt: upper-case routine with its digits and
// the closing i of the strided kinds, lower-case routine in lower-case
// forms; each resolves exactly itself.
TEST_F(OffloadVmCTableCases, SpelledNamesResolveThemselves) {
    for (const std::string name :
         {"WOX_VM_VMDERFCINVI_OMP_OFFLOAD_ILP64_", "wox_vm_vserfc_omp_offload_ilp64",
          "wox_vm_vmzdivi_omp_offload_lp64", "WOX_VM_VMZDIVI_OMP_OFFLOAD_LP64_",
          "wox_vm_vmsdiv_omp_offload_lp64", "WOX_VM_VDEXP_OMP_OFFLOAD_ILP64", "wox_vm_vzexp_omp_offload_lp64",
          "wox_vm_vsexp10i_omp_offload_ilp64", "wox_vm_vdexp2_omp_offload_lp64_",
          "WOX_VM_VMSEXPM1I_OMP_OFFLOAD_ILP64", "WOX_VM_VMDEXPINT1I_OMP_OFFLOAD_LP64_",
          "wox_vm_vsexpint1_omp_offload_lp64", "WOX_VM_VSEXPINT1_OMP_OFFLOAD_LP64",
          "wox_vm_vmdfmaxi_omp_offload_lp64", "WOX_VM_VDFDIM_OMP_OFFLOAD_LP64", "wox_vm_vsfloor_omp_offload_ilp64_",
          "WOX_VM_VMDINVSQRTI_OMP_OFFLOAD_LP64_", "wox_vm_vmdhypoti_omp_offload_lp64",
          "wox_vm_vdhypoti_omp_offload_lp64", "WOX_VM_VDLGAMMA_OMP_OFFLOAD_LP64_", "WOX_VM_VSINVI_OMP_OFFLOAD_ILP64"}) {
        SCOPED_TRACE(name);
        const wox_test::EntryRow* row = find(name);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->backend, name);
        EXPECT_EQ(row->resolver, "sycl:5");
        EXPECT_TRUE(row->aliases.empty());
    }
}

// Look-alike routines are separate entries with their own names: the erf
// group, the inv group, exp against exp10/exp2/expint1/expm1, the mode
// routines of expm1 against its plain ones, and the eight forms of one
// routine among themselves.
TEST_F(OffloadVmCTableCases, LookAlikeRoutinesStayApart) {
    auto c_ilp64 = [](const std::string& routine) { return eight_names(routine)[0]; };
    std::vector<std::pair<std::string, std::string>> pairs;
    const std::vector<std::string> erf = {"vserf", "vserfi", "vserfc", "vserfci",
                                          "vserfcinv", "vserfcinvi", "vserfinv", "vserfinvi"};
    const std::vector<std::string> inv = {"vsinv", "vsinvi", "vsinvcbrt", "vsinvcbrti", "vsinvsqrt", "vsinvsqrti"};
    const std::vector<std::string> exp = {"vsexp", "vsexp10", "vsexp2", "vsexpint1", "vsexpm1", "vmsexpm1", "vsexpi"};
    for (const auto* group : {&erf, &inv, &exp})
        for (size_t i = 0; i < group->size(); ++i)
            for (size_t j = i + 1; j < group->size(); ++j)
                pairs.emplace_back(c_ilp64((*group)[i]), c_ilp64((*group)[j]));
    for (const std::string routine : {"vzexp", "vsfloor", "vshypot", "vdlgamma", "vmzdivi", "vmdexpint1i"}) {
        const std::vector<std::string> names = eight_names(routine);
        for (size_t i = 1; i < names.size(); ++i) pairs.emplace_back(names[0], names[i]);
    }
    expect_separate_entries(pairs);
}

// Names that must not exist: c and z routines of functions with s and d
// only, the host library's mixed-case spellings, a routine in the other
// case than its form, forms without a width word or with a doubled
// underscore, a strided name without its doubled i.
TEST_F(OffloadVmCTableCases, NamesThatMustNotExist) {
    std::vector<std::string> absent;
    for (const MathFunction& function : functions()) {
        if (std::string(function.letters) != "sd") continue;
        for (char letter : std::string("cz"))
            for (const std::string& routine : routines_of(function.name, letter))
                for (const std::string& name : eight_names(routine)) absent.push_back(name);
    }
    EXPECT_EQ(absent.size(), 19u * 8u * 8u);
    for (const std::string name :
         {"wox_vm_vsExpInt1_omp_offload_lp64", "wox_vm_vdExpm1_omp_offload_ilp64", "wox_vm_vsDiv_omp_offload_lp64",
          "WOX_VM_vsdiv_OMP_OFFLOAD_ILP64", "wox_vm_VSDIV_omp_offload_ilp64", "wox_vm_vsdiv_OMP_OFFLOAD_LP64",
          "WOX_VM_VSDIV_omp_offload_lp64", "wox_vm_vsdiv_omp_offload", "wox_vm_vsdiv_omp_offload_",
          "WOX_VM_VSDIV_OMP_OFFLOAD", "wox_vm_vsdiv_omp_offload_lp64__", "WOX_VM_VSDIV_OMP_OFFLOAD_ILP64__",
          "wox_vm_vsdiv_omp_offload_ILP64", "wox_vm_vsdiv", "vsdiv", "wox_vm_vsdiv_ilp64",
          "wox_vm_vsinv_omp_offload_ilp64i", "wox_vm_vsexp10_i_omp_offload_ilp64", "wox_vm_vmsexpm_omp_offload_lp64",
          "WOX_VM_VSEXP10I_OMP_OFFLOAD_LP64__"})
        absent.push_back(name);
    std::set<std::string> names;
    for (const auto& [function, row] : rows_) {
        names.insert(function);
        names.insert(row.aliases.begin(), row.aliases.end());
    }
    for (const std::string& name : absent) EXPECT_FALSE(names.count(name)) << name;
}

}  // namespace
