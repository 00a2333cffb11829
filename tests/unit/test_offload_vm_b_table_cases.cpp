// Rows of the vector-math offload tables of the functions asinpi to cospi
// (asinpi, atan, atan2, atan2pi, atanh; atanpi, cbrt, cdfnorm, cdfnorminv,
// ceil, cis, conj; copysign, cos, cosd, cosh, cospi), checked in the
// generated fixture (entries.tsv, named by WOX_ENTRIES_TSV). The ABI tests
// prove that every stub does what its row says; these cases prove that the
// rows say the right thing: four routine kinds per precision letter, eight
// functions per routine, one name each, each resolving its own name exactly
// as written in the vector-math device library (index 5), exit-and-return
// failure, no result, and the entries in family order.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "offload_table_cases.h"

namespace {

using wox_test::vm_offload_names;

// One math function: its name, its precision letters in family order and
// the table that holds it. Whether it takes one input array or two changes
// its parameter lists only, which the host stub passes on whole.
struct MathFunction {
    const char* name;
    const char* letters;
    const char* group;
};

const std::vector<MathFunction>& functions() {
    static const std::vector<MathFunction> table = {
        {"asinpi", "sd", "asinpi-atanh"},
        {"atan", "sdcz", "asinpi-atanh"},
        {"atan2", "sd", "asinpi-atanh"},
        {"atan2pi", "sd", "asinpi-atanh"},
        {"atanh", "sdcz", "asinpi-atanh"},
        {"atanpi", "sd", "atanpi-conj"},
        {"cbrt", "sd", "atanpi-conj"},
        {"cdfnorm", "sd", "atanpi-conj"},
        {"cdfnorminv", "sd", "atanpi-conj"},
        {"ceil", "sd", "atanpi-conj"},
        {"cis", "cz", "atanpi-conj"},
        {"conj", "cz", "atanpi-conj"},
        {"copysign", "sd", "copysign-cospi"},
        {"cos", "sdcz", "copysign-cospi"},
        {"cosd", "sd", "copysign-cospi"},
        {"cosh", "sdcz", "copysign-cospi"},
        {"cospi", "sd", "copysign-cospi"},
    };
    return table;
}

const std::vector<std::string> kGroups = {"asinpi-atanh", "atanpi-conj", "copysign-cospi"};

// The routines of a function in family order: per precision letter the
// plain, strided, mode and strided mode routine.
std::vector<std::string> routines_of(const MathFunction& function) {
    return wox_test::vm_routines(function.name, function.letters);
}

// Every exported name of a group (or of all three when group is empty), in
// family order.
std::vector<std::string> expected_names(const std::string& group = "") {
    std::vector<std::string> out;
    for (const MathFunction& function : functions()) {
        if (!group.empty() && group != function.group) continue;
        for (const std::string& name : wox_test::vm_names_of(routines_of(function))) out.push_back(name);
    }
    return out;
}

std::vector<std::string> function_names() { return wox_test::vm_function_names(functions()); }

// True for a name of these tables' functions: wox_vm_<routine>_omp_offload...
// in either case, the routine v or vm, a precision letter, one of the
// functions above and an optional strided i.
bool in_family(const std::string& name) { return !wox_test::vm_function_of(name, function_names()).empty(); }

class OffloadVmBTableCases : public wox_test::VmOffloadTableCases {};

// Every routine has its eight entry functions, one name each, each
// resolving its own name exactly as written in the vector-math device
// library, passing its arguments on untouched, with exit-and-return failure
// and no result.
TEST_F(OffloadVmBTableCases, EveryRoutineHasItsEightOffloadEntries) {
    for (const MathFunction& function : functions()) {
        for (const std::string& routine : routines_of(function)) expect_vm_offload_routine(routine, "none");
    }
}

// Exactly the listed functions' entries, nothing stray, and the stated
// totals: 56 routines and 448 entries in each of the three tables, 64
// entries for a function of two precision letters and 128 for one of four,
// 1,344 names with as many back-end names and slots.
TEST_F(OffloadVmBTableCases, TablesHaveTheirTotals) {
    const std::vector<std::string> all = expected_names();
    const std::set<std::string> expected(all.begin(), all.end());
    EXPECT_EQ(expected.size(), all.size());
    EXPECT_EQ(expected.size(), 1344u);
    expect_exactly_these_names(in_family, expected, "sycl:5");

    std::map<std::string, int> routines_per_group, functions_per_group;
    for (const MathFunction& function : functions()) {
        SCOPED_TRACE(function.name);
        ++functions_per_group[function.group];
        const size_t count = routines_of(function).size();
        routines_per_group[function.group] += static_cast<int>(count);
        EXPECT_EQ(count * 8, std::string(function.letters).size() == 4 ? 128u : 64u);
    }
    EXPECT_EQ(functions_per_group["asinpi-atanh"], 5);
    EXPECT_EQ(functions_per_group["atanpi-conj"], 7);
    EXPECT_EQ(functions_per_group["copysign-cospi"], 5);
    for (const std::string& group : kGroups) {
        SCOPED_TRACE(group);
        EXPECT_EQ(routines_per_group[group], 56);
        EXPECT_EQ(expected_names(group).size(), 448u);
    }
}

// The entries stand in family order: by function, precision letter s, d,
// c, z, routine kind and name form; the three tables follow one another,
// from the first of asinpi to the last of cospi.
TEST_F(OffloadVmBTableCases, EntriesStandInFamilyOrder) {
    const std::vector<std::string> order = functions_in_file_order();
    for (const std::string& group : kGroups) {
        SCOPED_TRACE(group);
        expect_consecutive(order, expected_names(group));
    }
    expect_consecutive(order, expected_names());
    const std::vector<std::string> all = expected_names();
    EXPECT_EQ(all.front(), "wox_vm_vsasinpi_omp_offload_ilp64");
    EXPECT_EQ(expected_names("copysign-cospi").front(), "wox_vm_vscopysign_omp_offload_ilp64");
    EXPECT_EQ(all.back(), "WOX_VM_VMDCOSPII_OMP_OFFLOAD_LP64_");
}

// The eight names of the example routines, spelt out, stand one after
// another in this order and each resolves exactly its own name.
TEST_F(OffloadVmBTableCases, ExampleRoutinesHaveTheirEightNamesInOrder) {
    const std::vector<std::vector<std::string>> examples = {
        {"wox_vm_vmsatan2pii_omp_offload_ilp64", "wox_vm_vmsatan2pii_omp_offload_lp64",
         "wox_vm_vmsatan2pii_omp_offload_ilp64_", "WOX_VM_VMSATAN2PII_OMP_OFFLOAD_ILP64",
         "WOX_VM_VMSATAN2PII_OMP_OFFLOAD_ILP64_", "wox_vm_vmsatan2pii_omp_offload_lp64_",
         "WOX_VM_VMSATAN2PII_OMP_OFFLOAD_LP64", "WOX_VM_VMSATAN2PII_OMP_OFFLOAD_LP64_"},
        {"wox_vm_vmsatanpii_omp_offload_ilp64", "wox_vm_vmsatanpii_omp_offload_lp64",
         "wox_vm_vmsatanpii_omp_offload_ilp64_", "WOX_VM_VMSATANPII_OMP_OFFLOAD_ILP64",
         "WOX_VM_VMSATANPII_OMP_OFFLOAD_ILP64_", "wox_vm_vmsatanpii_omp_offload_lp64_",
         "WOX_VM_VMSATANPII_OMP_OFFLOAD_LP64", "WOX_VM_VMSATANPII_OMP_OFFLOAD_LP64_"},
        {"wox_vm_vmscopysigni_omp_offload_ilp64", "wox_vm_vmscopysigni_omp_offload_lp64",
         "wox_vm_vmscopysigni_omp_offload_ilp64_", "WOX_VM_VMSCOPYSIGNI_OMP_OFFLOAD_ILP64",
         "WOX_VM_VMSCOPYSIGNI_OMP_OFFLOAD_ILP64_", "wox_vm_vmscopysigni_omp_offload_lp64_",
         "WOX_VM_VMSCOPYSIGNI_OMP_OFFLOAD_LP64", "WOX_VM_VMSCOPYSIGNI_OMP_OFFLOAD_LP64_"},
    };
    const std::vector<std::string> order = functions_in_file_order();
    for (const auto& names : examples) {
        SCOPED_TRACE(names.front());
        expect_consecutive(order, names);
        for (const std::string& name : names) {
            const wox_test::EntryRow* row = find(name);
            ASSERT_NE(row, nullptr) << name;
            EXPECT_EQ(row->backend, name);
            EXPECT_TRUE(row->aliases.empty()) << name;
        }
    }
}

// Functions ending in i get a doubled i in their strided routines, kept in
// both cases and resolved in full; digits keep their place in upper case.
TEST_F(OffloadVmBTableCases, DoubledIAndDigitsAreKeptInEveryForm) {
    for (const std::string name :
         {"wox_vm_vsasinpii_omp_offload_lp64", "WOX_VM_VDATAN2PII_OMP_OFFLOAD_LP64_",
          "wox_vm_vdatanpii_omp_offload_lp64", "WOX_VM_VMDATANPII_OMP_OFFLOAD_LP64_",
          "wox_vm_vscospii_omp_offload_lp64", "WOX_VM_VMDCOSPII_OMP_OFFLOAD_LP64_",
          "WOX_VM_VSATAN2I_OMP_OFFLOAD_ILP64", "WOX_VM_VMDATAN2I_OMP_OFFLOAD_LP64",
          "wox_vm_vmdcdfnorminvi_omp_offload_ilp64_"}) {
        SCOPED_TRACE(name);
        const wox_test::EntryRow* row = find(name);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->backend, name);
    }
    // A tripled i, the digit moved or spelt out, no width word, and case
    // mixed within one name.
    for (const std::string name :
         {"wox_vm_vsasinpiii_omp_offload_lp64", "wox_vm_vsatan2piii_omp_offload_lp64",
          "WOX_VM_VSCOSPIII_OMP_OFFLOAD_LP64", "wox_vm_vsatani2_omp_offload_lp64",
          "WOX_VM_VSATANTWO_OMP_OFFLOAD_ILP64", "wox_vm_vsatan2_omp_offload", "WOX_VM_vsatan2_OMP_OFFLOAD_ILP64",
          "wox_vm_VSATAN2_omp_offload_ilp64", "wox_vm_vsatan2_omp_offload_ILP64"})
        EXPECT_FALSE(exported(name)) << name;
}

// Routine names that are prefixes of one another, or differ only by the
// strided i, are different entries with different back-end names.
TEST_F(OffloadVmBTableCases, LookAlikeRoutinesStaySeparate) {
    const std::vector<std::pair<std::string, std::string>> routine_pairs = {
        {"vsasinpi", "vsasinpii"},   {"vmdasinpi", "vmdasinpii"}, {"vsatan", "vsatani"},
        {"vsatani", "vsatanh"},      {"vsatan", "vsatan2"},       {"vsatan2", "vsatan2i"},
        {"vsatan2", "vsatan2pi"},    {"vsatan2pi", "vsatanpi"},   {"vsatan2pii", "vsatanpii"},
        {"vsatanh", "vsatanhi"},     {"vsatanpi", "vsatanpii"},   {"vscdfnorm", "vscdfnormi"},
        {"vscdfnormi", "vscdfnorminv"}, {"vmdcdfnormi", "vmdcdfnorminv"},
        {"vscdfnorminv", "vscdfnorminvi"}, {"vscosi", "vscosd"}, {"vscosi", "vscosh"},
        {"vscosi", "vscospi"},       {"vscos", "vscospi"},        {"vscospi", "vscospii"},
        {"vmdcosi", "vmdcosd"},      {"vdcosh", "vdcoshi"},       {"vccis", "vccisi"},
        {"vcconj", "vcconji"},       {"vscopysign", "vscopysigni"}, {"vsceil", "vsceili"},
        {"vmscbrt", "vmscbrti"},     {"vsatan", "vmsatan"},       {"vccos", "vzcos"},
    };
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const auto& [a, b] : routine_pairs) {
        const std::vector<std::string> first = vm_offload_names(a), second = vm_offload_names(b);
        for (size_t i = 0; i < 8; ++i) pairs.emplace_back(first[i], second[i]);
    }
    expect_separate_entries(pairs);
    // The eight forms of one routine are eight entries.
    for (const std::string routine : {"vsatan", "vccis", "vzcosh", "vmdcospii", "vmsatan2i"}) {
        const std::vector<std::string> names = vm_offload_names(routine);
        std::vector<std::pair<std::string, std::string>> forms;
        for (size_t i = 0; i < 8; ++i)
            for (size_t j = i + 1; j < 8; ++j) forms.emplace_back(names[i], names[j]);
        expect_separate_entries(forms);
    }
}

// Precision letters a function lacks are exported in no form.
TEST_F(OffloadVmBTableCases, MissingPrecisionsAreNotExported) {
    for (const MathFunction& function : functions()) {
        std::string missing;
        for (const char letter : std::string("sdcz"))
            if (std::string(function.letters).find(letter) == std::string::npos) missing += letter;
        expect_precisions_absent(function.name, missing);
    }
}

}  // namespace
