// Rows of the vector-math offload tables of the functions div to lgamma
// (vm_div_exp, vm_exp10_fmax, vm_fmin_lgamma), checked in the generated
// fixture (entries.tsv, named by WOX_ENTRIES_TSV). The ABI tests prove that
// every stub does what its row says; these cases prove that the rows say
// the right thing: for each precision four routines (plain, strided, mode,
// strided mode), each with eight functions of one name each, resolving that
// name exactly as written in the vector-math device library (index 5), with
// exit-and-return failure and no result, in the family's order.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "offload_table_cases.h"

namespace {

using wox_test::vm_offload_names;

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

std::vector<std::string> routines_of(const MathFunction& function) {
    return wox_test::vm_routines(function.name, function.letters);
}

// Every expected exported name, in the family's order.
std::vector<std::string> expected_in_order() { return wox_test::vm_names_of_functions(functions()); }

std::vector<std::string> function_names() { return wox_test::vm_function_names(functions()); }

// True for a name of a routine of one of this group's math functions, in
// any precision letter.
bool in_group(const std::string& name) { return !wox_test::vm_function_of(name, function_names()).empty(); }

class OffloadVmCTableCases : public wox_test::VmOffloadTableCases {};

// Every routine has its eight entry functions, one name each, each
// resolving its own name in the vector-math device library, passing its
// words on untouched, with exit-and-return failure and no result.
TEST_F(OffloadVmCTableCases, EveryRoutineHasItsEightOffloadEntries) {
    for (const MathFunction& function : functions()) {
        for (const std::string& routine : routines_of(function)) expect_vm_offload_routine(routine, "none");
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
            names_per_table[function.table] += static_cast<int>(vm_offload_names(routine).size());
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
    expect_exactly_these_names(in_group, want, "sycl:5");
}

// The entries stand in the family's order: function by character code,
// precision s, d, c, z, routine kind, then name forms 1 to 8.
TEST_F(OffloadVmCTableCases, EntriesStandInFamilyOrder) {
    const std::vector<std::string> expected = expected_in_order();
    const std::set<std::string> want(expected.begin(), expected.end());
    expect_in_order_among([&](const std::string& name) { return want.count(name) > 0; }, expected);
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
    auto c_ilp64 = [](const std::string& routine) { return vm_offload_names(routine)[0]; };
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
        const std::vector<std::string> names = vm_offload_names(routine);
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
            for (const std::string& name : wox_test::vm_names_of(wox_test::vm_routines(function.name, letter)))
                absent.push_back(name);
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
    const std::set<std::string> names = all_exported_names();
    for (const std::string& name : absent) EXPECT_FALSE(names.count(name)) << name;
}

}  // namespace
