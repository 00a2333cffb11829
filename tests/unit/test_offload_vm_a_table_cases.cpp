// Rows of the offload vector-math tables of abs, acos, acosh, acospi, add,
// arg, asin and asinh, checked in the generated fixture (entries.tsv, named
// by WOX_ENTRIES_TSV). The ABI tests prove that every stub does what its row
// says; these cases prove that the rows say the right thing: eight functions
// per routine, one name each, each resolving its own name exactly as written
// in the vector-math device library (index 5), passing every word on
// untouched, exit-and-return failure and no result; the routines, their
// totals and their order.
#include <gtest/gtest.h>

#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "offload_table_cases.h"

namespace {

using wox_test::vm_offload_names;

// One math function as the member lists give it: its precision letters,
// its number of input arrays, its routines in export order and its count
// of exported functions.
struct MathFunction {
    const char* name;
    const char* letters;
    int inputs;
    std::vector<std::string> routines;
    int exported;
};

// The first four functions of the family (one group of members).
const std::vector<MathFunction>& first_group() {
    static const std::vector<MathFunction> table = {
        {"abs", "sdcz", 1,
         {"vsabs", "vsabsi", "vmsabs", "vmsabsi", "vdabs", "vdabsi", "vmdabs", "vmdabsi", "vcabs", "vcabsi",
          "vmcabs", "vmcabsi", "vzabs", "vzabsi", "vmzabs", "vmzabsi"},
         128},
        {"acos", "sdcz", 1,
         {"vsacos", "vsacosi", "vmsacos", "vmsacosi", "vdacos", "vdacosi", "vmdacos", "vmdacosi", "vcacos",
          "vcacosi", "vmcacos", "vmcacosi", "vzacos", "vzacosi", "vmzacos", "vmzacosi"},
         128},
        {"acosh", "sdcz", 1,
         {"vsacosh", "vsacoshi", "vmsacosh", "vmsacoshi", "vdacosh", "vdacoshi", "vmdacosh", "vmdacoshi",
          "vcacosh", "vcacoshi", "vmcacosh", "vmcacoshi", "vzacosh", "vzacoshi", "vmzacosh", "vmzacoshi"},
         128},
        {"acospi", "sd", 1,
         {"vsacospi", "vsacospii", "vmsacospi", "vmsacospii", "vdacospi", "vdacospii", "vmdacospi",
          "vmdacospii"},
         64},
    };
    return table;
}

// The next four functions (the second group of members).
const std::vector<MathFunction>& second_group() {
    static const std::vector<MathFunction> table = {
        {"add", "sdcz", 2,
         {"vsadd", "vsaddi", "vmsadd", "vmsaddi", "vdadd", "vdaddi", "vmdadd", "vmdaddi", "vcadd", "vcaddi",
          "vmcadd", "vmcaddi", "vzadd", "vzaddi", "vmzadd", "vmzaddi"},
         128},
        {"arg", "cz", 1, {"vcarg", "vcargi", "vmcarg", "vmcargi", "vzarg", "vzargi", "vmzarg", "vmzargi"}, 64},
        {"asin", "sdcz", 1,
         {"vsasin", "vsasini", "vmsasin", "vmsasini", "vdasin", "vdasini", "vmdasin", "vmdasini", "vcasin",
          "vcasini", "vmcasin", "vmcasini", "vzasin", "vzasini", "vmzasin", "vmzasini"},
         128},
        {"asinh", "sdcz", 1,
         {"vsasinh", "vsasinhi", "vmsasinh", "vmsasinhi", "vdasinh", "vdasinhi", "vmdasinh", "vmdasinhi",
          "vcasinh", "vcasinhi", "vmcasinh", "vmcasinhi", "vzasinh", "vzasinhi", "vmzasinh", "vmzasinhi"},
         128},
    };
    return table;
}

std::vector<MathFunction> all_functions() {
    std::vector<MathFunction> out = first_group();
    out.insert(out.end(), second_group().begin(), second_group().end());
    return out;
}

// The names of the eight functions.
std::vector<std::string> function_names() { return wox_test::vm_function_names(all_functions()); }

// Every exported name of a group, in export order.
std::vector<std::string> group_names(const std::vector<MathFunction>& group) {
    std::vector<std::string> out;
    for (const MathFunction& function : group)
        for (const std::string& name : wox_test::vm_names_of(function.routines)) out.push_back(name);
    return out;
}

// The math function of an exported offload vector-math name when it is
// one of this group's eight, else "".
std::string own_function_of(const std::string& name) { return wox_test::vm_function_of(name, function_names()); }

class OffloadVmATableCases : public wox_test::VmOffloadTableCases {};

// The member lists follow the family's naming rule: for each precision
// letter in s, d, c, z order, the plain, strided, mode and strided mode
// routine, the strided ones with an i appended to the whole name.
TEST_F(OffloadVmATableCases, MemberListsFollowTheRoutineNamingRule) {
    for (const MathFunction& function : all_functions()) {
        SCOPED_TRACE(function.name);
        EXPECT_EQ(function.routines, wox_test::vm_routines(function.name, function.letters));
        EXPECT_EQ(static_cast<int>(function.routines.size()) * 8, function.exported);
    }
}

// Every routine has its eight entry functions, one name each, each
// resolving its own name exactly as written in the vector-math device
// library, passing its words on untouched, with exit-and-return failure
// and no result.
TEST_F(OffloadVmATableCases, EveryRoutineHasItsEightOffloadEntries) {
    for (const MathFunction& function : all_functions()) {
        for (const std::string& routine : function.routines) expect_vm_offload_routine(routine, "none");
    }
}

// Exactly the listed names exist for these eight functions, nothing stray
// (no acospi with c or z, no arg with s or d, no other spelling), with the
// stated totals: 56 routines and 448 functions in each group, 128 or 64
// per function, 896 names with 896 back-end names.
TEST_F(OffloadVmATableCases, GroupsHaveTheirTotals) {
    int first_routines = 0, second_routines = 0;
    for (const MathFunction& function : first_group()) first_routines += static_cast<int>(function.routines.size());
    for (const MathFunction& function : second_group()) second_routines += static_cast<int>(function.routines.size());
    EXPECT_EQ(first_routines, 56);
    EXPECT_EQ(second_routines, 56);
    EXPECT_EQ(group_names(first_group()).size(), 448u);
    EXPECT_EQ(group_names(second_group()).size(), 448u);

    std::set<std::string> expected;
    for (const std::string& name : group_names(first_group())) expected.insert(name);
    for (const std::string& name : group_names(second_group())) expected.insert(name);
    ASSERT_EQ(expected.size(), 896u);
    auto own = [](const std::string& name) { return !own_function_of(name).empty(); };
    expect_exactly_these_names(own, expected, "sycl:5");

    std::map<std::string, int> per_function;
    for (const std::string& name : all_exported_names())
        if (own(name)) ++per_function[own_function_of(name)];
    for (const MathFunction& function : all_functions())
        EXPECT_EQ(per_function[function.name], function.exported) << function.name;
}

// The entries stand in family order: by function, then precision letter,
// then routine kind, then name form 1 to 8; the first group runs from
// wox_vm_vsabs_omp_offload_ilp64 to WOX_VM_VMDACOSPII_OMP_OFFLOAD_LP64_ and
// the second follows it directly, ending in
// WOX_VM_VMZASINHI_OMP_OFFLOAD_LP64_.
TEST_F(OffloadVmATableCases, EntriesStandInFamilyOrder) {
    std::vector<std::string> want = group_names(first_group());
    EXPECT_EQ(want.front(), "wox_vm_vsabs_omp_offload_ilp64");
    EXPECT_EQ(want.back(), "WOX_VM_VMDACOSPII_OMP_OFFLOAD_LP64_");
    const std::vector<std::string> second = group_names(second_group());
    EXPECT_EQ(second.front(), "wox_vm_vsadd_omp_offload_ilp64");
    EXPECT_EQ(second.back(), "WOX_VM_VMZASINHI_OMP_OFFLOAD_LP64_");
    want.insert(want.end(), second.begin(), second.end());

    expect_consecutive(functions_in_file_order(), want);
}

// Routine names that are prefixes of one another, and the eight forms of
// one routine, are separate functions resolving separate names: the
// strided acospi routines carry a doubled i, and no name is matched by a
// prefix.
TEST_F(OffloadVmATableCases, LookAlikeRoutinesAndFormsStayApart) {
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const std::string form : {"wox_vm_%_omp_offload_lp64", "wox_vm_%_omp_offload_ilp64"}) {
        auto name = [&](const std::string& routine) {
            std::string out = form;
            return out.replace(out.find('%'), 1, routine);
        };
        const std::vector<std::string> acos = {"vsacos", "vsacosi", "vsacosh", "vsacoshi", "vsacospi", "vsacospii"};
        for (size_t i = 0; i < acos.size(); ++i)
            for (size_t j = i + 1; j < acos.size(); ++j) pairs.push_back({name(acos[i]), name(acos[j])});
        const std::vector<std::string> asin = {"vsasin", "vsasini", "vsasinh", "vsasinhi"};
        for (size_t i = 0; i < asin.size(); ++i)
            for (size_t j = i + 1; j < asin.size(); ++j) pairs.push_back({name(asin[i]), name(asin[j])});
        pairs.push_back({name("vmdacospi"), name("vmdacospii")});
        pairs.push_back({name("vsabs"), name("vmsabs")});
        pairs.push_back({name("vcadd"), name("vzadd")});
    }
    for (const std::string routine : {"vmdacospii", "vcadd", "vsabs", "vdasinh", "vmzasinhi"}) {
        const std::vector<std::string> names = vm_offload_names(routine);
        for (size_t i = 0; i < names.size(); ++i)
            for (size_t j = i + 1; j < names.size(); ++j) pairs.push_back({names[i], names[j]});
    }
    expect_separate_entries(pairs);
}

// Names the tables must not produce: routines of letters a function lacks,
// a single or tripled i on the strided acospi routines' look-alikes, mixed
// case, missing or doubled width suffixes, other families' spellings.
TEST_F(OffloadVmATableCases, IrregularSpellingsDoNotExist) {
    const std::vector<std::string> absent = {
        "wox_vm_vcacospi_omp_offload_ilp64",
        "WOX_VM_VZACOSPII_OMP_OFFLOAD_LP64_",
        "wox_vm_vmcacospii_omp_offload_lp64",
        "wox_vm_vsarg_omp_offload_lp64",
        "WOX_VM_VMDARGI_OMP_OFFLOAD_ILP64",
        "wox_vm_vsacospiii_omp_offload_lp64",
        "WOX_VM_vmzasinhi_OMP_OFFLOAD_LP64_",
        "wox_vm_VMZASINHI_omp_offload_lp64_",
        "WOX_VM_VMZASINHi_OMP_OFFLOAD_LP64_",
        "wox_vm_vsabs_omp_offload_LP64",
        "WOX_VM_VSABS_OMP_OFFLOAD_lp64",
        "wox_vm_vsabs_omp_offload",
        "wox_vm_vsabs_omp_offload_",
        "WOX_VM_VSABS_OMP_OFFLOAD",
        "WOX_VM_VSABS_OMP_OFFLOAD_",
        "wox_vm_vsabs_omp_offload_ilp64__",
        "wox_vm_vsabs_omp_offload_64",
        "wox_vm_vsAbs_omp_offload_lp64",
        "wox_vm_vmlsabs_omp_offload_lp64",
        "wox_vm_vsabs_i_omp_offload_lp64",
        "wox_vm_vsabsi_omp_offload_i_lp64",
        "vsabs_omp_offload_lp64",
        "wox_vsabs_omp_offload_lp64",
        "wox_vml_vsabs_omp_offload_lp64",
        "WOX_VM_VSADD_OMP_OFFLOAD_LP64__",
    };
    for (const std::string& name : absent) EXPECT_FALSE(exported(name)) << name;
}

}  // namespace
