// Rows of the vector-math offload tables of the functions remainder to
// trunc (vm_remainder_sqrt, vm_sub_trunc) and of the offload service
// routines (vm_service), checked in the generated fixture (entries.tsv,
// named by WOX_ENTRIES_TSV). The ABI tests prove that every stub does what
// its row says; these cases prove that the rows say the right thing: for
// each precision four routines (plain, strided, mode, strided mode), and
// five service routines, each with eight functions of one name each,
// resolving that name exactly as written in the vector-math device library
// (index 5), with exit-and-return failure, no result for the math routines
// and an integer result for the service routines, in the family's order.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "offload_table_cases.h"

namespace {

using wox_test::lower;
using wox_test::vm_offload_names;

// One math function: its name, its precision letters, whether it has a
// second array beside a and r (a second input, or the second result of
// sincos), and the group of functions it is counted in.
struct MathFunction {
    const char* name;
    const char* letters;
    bool two_arrays;
    const char* group;
};

// In the family's order, by function name.
const std::vector<MathFunction>& functions() {
    static const std::vector<MathFunction> table = {
        {"remainder", "sd", true, "remainder_sind"},
        {"rint", "sd", false, "remainder_sind"},
        {"round", "sd", false, "remainder_sind"},
        {"sin", "sdcz", false, "remainder_sind"},
        {"sincos", "sd", true, "remainder_sind"},
        {"sind", "sd", false, "remainder_sind"},
        {"sinh", "sdcz", false, "sinh_sqrt"},
        {"sinpi", "sd", false, "sinh_sqrt"},
        {"sqr", "sd", false, "sinh_sqrt"},
        {"sqrt", "sdcz", false, "sinh_sqrt"},
        {"sub", "sdcz", true, "sub_tanh"},
        {"tan", "sdcz", false, "sub_tanh"},
        {"tand", "sd", false, "sub_tanh"},
        {"tanh", "sdcz", false, "sub_tanh"},
        {"tanpi", "sd", false, "tanpi_trunc"},
        {"tgamma", "sd", false, "tanpi_trunc"},
        {"trunc", "sd", false, "tanpi_trunc"},
    };
    return table;
}

// The service routines, in the family's order.
const std::vector<std::string>& service_routines() {
    static const std::vector<std::string> table = {"vmlsetmode", "vmlgetmode", "vmlseterrstatus",
                                                   "vmlgeterrstatus", "vmlclearerrstatus"};
    return table;
}

std::vector<std::string> routines_of(const MathFunction& function) {
    return wox_test::vm_routines(function.name, function.letters);
}

// Every name these tables must export, math routines first, in order.
std::vector<std::string> expected_math_names() { return wox_test::vm_names_of_functions(functions()); }

std::vector<std::string> expected_service_names() {
    return wox_test::vm_names_of(service_routines());
}

std::vector<std::string> function_names() { return wox_test::vm_function_names(functions()); }

// True when an exported vector-math offload name belongs to one of this
// family's functions in any precision, variant and spelling, or to a vml
// service routine: the names that only these tables may define.
bool in_family(const std::string& name) {
    static const std::regex service("wox_vm_vml[a-z0-9_]*");
    return !wox_test::vm_function_of(name, function_names()).empty() || std::regex_match(lower(name), service);
}

class OffloadVmETableCases : public wox_test::VmOffloadTableCases {};

// Every math routine has its eight entry functions, one name each, each
// resolving its own name exactly as written in the vector-math device
// library, passing its words on untouched, with exit-and-return failure
// and no result.
TEST_F(OffloadVmETableCases, EveryMathRoutineHasItsEightOffloadEntries) {
    for (const MathFunction& function : functions()) {
        for (const std::string& routine : routines_of(function)) expect_vm_offload_routine(routine, "none");
    }
}

// The service routines likewise, returning the device routine's integer.
TEST_F(OffloadVmETableCases, EveryServiceRoutineHasItsEightOffloadEntries) {
    for (const std::string& routine : service_routines()) expect_vm_offload_routine(routine, "integer");
}

// The family has exactly the listed names, nothing stray (no complex
// routine of a real-only function, no other service routine, no other
// spelling), and the stated totals per group: remainder to sind 14 rows,
// 56 routines, 448 entries; sinh to sqrt 12, 48, 384; sub to tanh 14, 56,
// 448; tanpi to trunc 6, 24, 192; service 5 routines, 40 entries.
TEST_F(OffloadVmETableCases, FamilyHasItsTotals) {
    std::map<std::string, int> rows_per_group, routines_per_group, entries_per_group;
    int two_array_routines = 0, one_array_routines = 0;
    for (const MathFunction& function : functions()) {
        const std::vector<std::string> routines = routines_of(function);
        rows_per_group[function.group] += static_cast<int>(routines.size() / 4);
        routines_per_group[function.group] += static_cast<int>(routines.size());
        entries_per_group[function.group] += static_cast<int>(routines.size() * 8);
        (function.two_arrays ? two_array_routines : one_array_routines) += static_cast<int>(routines.size());
    }
    EXPECT_EQ(rows_per_group["remainder_sind"], 14);
    EXPECT_EQ(routines_per_group["remainder_sind"], 56);
    EXPECT_EQ(entries_per_group["remainder_sind"], 448);
    EXPECT_EQ(rows_per_group["sinh_sqrt"], 12);
    EXPECT_EQ(routines_per_group["sinh_sqrt"], 48);
    EXPECT_EQ(entries_per_group["sinh_sqrt"], 384);
    EXPECT_EQ(rows_per_group["sub_tanh"], 14);
    EXPECT_EQ(routines_per_group["sub_tanh"], 56);
    EXPECT_EQ(entries_per_group["sub_tanh"], 448);
    EXPECT_EQ(rows_per_group["tanpi_trunc"], 6);
    EXPECT_EQ(routines_per_group["tanpi_trunc"], 24);
    EXPECT_EQ(entries_per_group["tanpi_trunc"], 192);
    EXPECT_EQ(two_array_routines, 32);  // remainder, sincos, sub
    EXPECT_EQ(one_array_routines, 152);

    std::set<std::string> expected;
    for (const std::string& name : expected_math_names()) expected.insert(name);
    for (const std::string& name : expected_service_names()) expected.insert(name);
    EXPECT_EQ(expected.size(), 1512u);
    expect_exactly_these_names(in_family, expected, "sycl:5");
}

// Entries stand in the family's order: by function name, precisions s, d,
// c, z, then plain, strided, mode, strided mode, then the eight forms; the
// service routines in their own order.
TEST_F(OffloadVmETableCases, EntriesStandInTheFamilyOrder) {
    for (const std::vector<std::string>& want : {expected_math_names(), expected_service_names()}) {
        const std::set<std::string> in_want(want.begin(), want.end());
        expect_in_order_among([&](const std::string& name) { return in_want.count(name) > 0; }, want);
    }
}

// Names that must not exist: complex routines of the real-only functions,
// an offload SinCospi, error-callback service routines, names without the
// width suffix, mixed-case and half-upper-case spellings.
TEST_F(OffloadVmETableCases, NamesThatMustNotExist) {
    const std::vector<std::string> routines = {
        "vcremainder", "vzremainderi", "vcrint",   "vmzround",         "vcsincos",           "vmzsincosi",
        "vcsind",      "vzsinpi",      "vmcsqr",   "vctand",           "vmztandi",           "vctanpi",
        "vztgamma",    "vmctrunci",    "vssincospi", "vdsincospii",    "vmssincospi",        "vmlseterrorcallback",
        "vmlgeterrorcallback", "vmlclearerrorcallback", "vmlsetmodei", "vmssinpiii", "vstanpiii",
    };
    for (const std::string& routine : routines)
        for (const std::string& name : vm_offload_names(routine)) EXPECT_FALSE(exported(name)) << name;
    for (const std::string name :
         {"wox_vm_vssin_omp_offload", "wox_vm_vssin_omp_offload_", "WOX_VM_VSSIN_OMP_OFFLOAD",
          "wox_vm_vmlsetmode_omp_offload", "WOX_VM_VMLGETMODE_OMP_OFFLOAD_",
          "wox_vm_vsTGamma_omp_offload_lp64", "wox_vm_vsSin_omp_offload_ilp64", "wox_vm_vmlSetMode_omp_offload_lp64",
          "WOX_VM_vssin_OMP_OFFLOAD_ILP64", "wox_vm_VSSIN_omp_offload_lp64", "wox_vm_vssin_omp_offload_LP64",
          "WOX_VM_VSSIN_OMP_OFFLOAD_ilp64", "WOX_VM_VSSIN_OMP_OFFLOAD_LP64__", "wox_vm_vssin_omp_offload_lp64__",
          "WOX_VM_VSSIN_OMP_OFFLOAD_ILP64_64", "vssin", "vmlsetmode", "wox_vm_sin_omp_offload_lp64"})
        EXPECT_FALSE(exported(name)) << name;
}

// A final i of the function name stays: sinpi and tanpi have plain routines
// ending in one i and strided ones ending in two, different entries.
// TGamma and the upper-case forms keep digits and letters as they are.
TEST_F(OffloadVmETableCases, FunctionNameEndingInIKeepsIt) {
    for (const std::string name :
         {"wox_vm_vssinpi_omp_offload_lp64", "wox_vm_vssinpii_omp_offload_lp64", "WOX_VM_VMDSINPII_OMP_OFFLOAD_ILP64",
          "wox_vm_vstanpi_omp_offload_lp64", "wox_vm_vstanpii_omp_offload_lp64", "WOX_VM_VMSTANPII_OMP_OFFLOAD_LP64_",
          "WOX_VM_VSTGAMMA_OMP_OFFLOAD_LP64", "wox_vm_vmdtgammai_omp_offload_ilp64_"}) {
        SCOPED_TRACE(name);
        const wox_test::EntryRow* row = find(name);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->backend, name);
        EXPECT_EQ(row->resolver, "sycl:5");
    }
    expect_separate_entries({
        {"wox_vm_vssinpi_omp_offload_lp64", "wox_vm_vssinpii_omp_offload_lp64"},
        {"wox_vm_vmdsinpi_omp_offload_ilp64", "wox_vm_vmdsinpii_omp_offload_ilp64"},
        {"wox_vm_vstanpi_omp_offload_lp64", "wox_vm_vstanpii_omp_offload_lp64"},
        {"WOX_VM_VMSTANPI_OMP_OFFLOAD_ILP64", "WOX_VM_VMSTANPII_OMP_OFFLOAD_ILP64"},
    });
}

// Look-alike entries stay apart: the eight forms of one routine, the two
// widths, the trailing underscore, lower and upper case, the precisions,
// functions whose names are prefixes of others, and the service routines.
TEST_F(OffloadVmETableCases, LookAlikeEntriesAreSeparate) {
    expect_separate_entries({
        {"wox_vm_vssin_omp_offload_ilp64", "wox_vm_vssin_omp_offload_lp64"},
        {"wox_vm_vssin_omp_offload_ilp64", "wox_vm_vssin_omp_offload_ilp64_"},
        {"wox_vm_vssin_omp_offload_ilp64", "WOX_VM_VSSIN_OMP_OFFLOAD_ILP64"},
        {"WOX_VM_VSSIN_OMP_OFFLOAD_ILP64", "WOX_VM_VSSIN_OMP_OFFLOAD_ILP64_"},
        {"wox_vm_vssin_omp_offload_lp64", "wox_vm_vssin_omp_offload_lp64_"},
        {"WOX_VM_VSSIN_OMP_OFFLOAD_LP64", "WOX_VM_VSSIN_OMP_OFFLOAD_LP64_"},
        {"wox_vm_vssin_omp_offload_lp64", "wox_vm_vdsin_omp_offload_lp64"},
        {"wox_vm_vcsin_omp_offload_lp64", "wox_vm_vzsin_omp_offload_lp64"},
        {"wox_vm_vssin_omp_offload_lp64", "wox_vm_vssini_omp_offload_lp64"},
        {"wox_vm_vssin_omp_offload_lp64", "wox_vm_vmssin_omp_offload_lp64"},
        {"wox_vm_vssini_omp_offload_lp64", "wox_vm_vmssini_omp_offload_lp64"},
        {"wox_vm_vssin_omp_offload_lp64", "wox_vm_vssincos_omp_offload_lp64"},
        {"wox_vm_vssin_omp_offload_lp64", "wox_vm_vssind_omp_offload_lp64"},
        {"wox_vm_vssind_omp_offload_lp64", "wox_vm_vssindi_omp_offload_lp64"},
        {"wox_vm_vssin_omp_offload_lp64", "wox_vm_vssinh_omp_offload_lp64"},
        {"wox_vm_vssin_omp_offload_lp64", "wox_vm_vssinpi_omp_offload_lp64"},
        {"wox_vm_vssini_omp_offload_lp64", "wox_vm_vssinpi_omp_offload_lp64"},
        {"wox_vm_vssqr_omp_offload_ilp64", "wox_vm_vssqrt_omp_offload_ilp64"},
        {"wox_vm_vstan_omp_offload_lp64", "wox_vm_vstand_omp_offload_lp64"},
        {"wox_vm_vstan_omp_offload_lp64", "wox_vm_vstanh_omp_offload_lp64"},
        {"wox_vm_vstani_omp_offload_lp64", "wox_vm_vstanpi_omp_offload_lp64"},
        {"wox_vm_vdtanh_omp_offload_ilp64", "wox_vm_vdtanh_omp_offload_lp64"},
        {"wox_vm_vdtanh_omp_offload_ilp64", "WOX_VM_VDTANH_OMP_OFFLOAD_ILP64"},
        {"wox_vm_vzsub_omp_offload_lp64", "wox_vm_vmzsubi_omp_offload_lp64"},
        {"wox_vm_vsremainder_omp_offload_lp64", "wox_vm_vdremainder_omp_offload_lp64"},
        {"wox_vm_vsrint_omp_offload_lp64", "wox_vm_vsround_omp_offload_lp64"},
        {"wox_vm_vstrunc_omp_offload_lp64", "wox_vm_vstrunci_omp_offload_lp64"},
        {"wox_vm_vmlsetmode_omp_offload_ilp64", "wox_vm_vmlsetmode_omp_offload_lp64"},
        {"wox_vm_vmlgetmode_omp_offload_ilp64", "wox_vm_vmlgetmode_omp_offload_lp64"},
        {"wox_vm_vmlsetmode_omp_offload_lp64", "wox_vm_vmlgetmode_omp_offload_lp64"},
        {"wox_vm_vmlseterrstatus_omp_offload_lp64", "wox_vm_vmlgeterrstatus_omp_offload_lp64"},
        {"wox_vm_vmlgeterrstatus_omp_offload_ilp64", "WOX_VM_VMLGETERRSTATUS_OMP_OFFLOAD_LP64_"},
        {"wox_vm_vmlgeterrstatus_omp_offload_lp64", "wox_vm_vmlclearerrstatus_omp_offload_lp64"},
    });
}

// Complex routines exist exactly for sin, sinh, sqrt, sub, tan and tanh,
// and take the same kind of entry as the real ones.
TEST_F(OffloadVmETableCases, ComplexRoutinesOnlyWhereTheFunctionHasThem) {
    std::set<std::string> complex_functions;
    for (const MathFunction& function : functions())
        if (std::string(function.letters).find('c') != std::string::npos) complex_functions.insert(function.name);
    EXPECT_EQ(complex_functions, (std::set<std::string>{"sin", "sinh", "sqrt", "sub", "tan", "tanh"}));
    for (const std::string name : {"wox_vm_vzsqrt_omp_offload_ilp64", "wox_vm_vmcsqrti_omp_offload_lp64",
                                   "WOX_VM_VMZSUBI_OMP_OFFLOAD_ILP64_", "wox_vm_vctanh_omp_offload_lp64_"}) {
        SCOPED_TRACE(name);
        const wox_test::EntryRow* row = find(name);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->backend, name);
        EXPECT_EQ(row->resolver, "sycl:5");
        EXPECT_EQ(row->kind, "host");
        EXPECT_EQ(row->result, "none");
    }
}

}  // namespace
