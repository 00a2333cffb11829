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

#include <cctype>
#include <cstdlib>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "entries_fixture.h"

namespace {

using wox_test::upper;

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
    const std::string big = upper(routine);
    return {
        "wox_vm_" + routine + "_omp_offload_ilp64", "wox_vm_" + routine + "_omp_offload_lp64",
        "wox_vm_" + routine + "_omp_offload_ilp64_", "WOX_VM_" + big + "_OMP_OFFLOAD_ILP64",
        "WOX_VM_" + big + "_OMP_OFFLOAD_ILP64_",     "wox_vm_" + routine + "_omp_offload_lp64_",
        "WOX_VM_" + big + "_OMP_OFFLOAD_LP64",       "WOX_VM_" + big + "_OMP_OFFLOAD_LP64_",
    };
}

std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Every name these tables must export, math routines first, in order.
std::vector<std::string> expected_math_names() {
    std::vector<std::string> out;
    for (const MathFunction& function : functions())
        for (const std::string& routine : routines_of(function))
            for (const std::string& name : eight_names(routine)) out.push_back(name);
    return out;
}

std::vector<std::string> expected_service_names() {
    std::vector<std::string> out;
    for (const std::string& routine : service_routines())
        for (const std::string& name : eight_names(routine)) out.push_back(name);
    return out;
}

class OffloadVmETableCases : public wox_test::EntryTableCases {
protected:
    // True when an exported vector-math offload name belongs to one of this
    // family's functions in any precision, variant and spelling, or to a
    // vml service routine: the names that only these tables may define.
    static bool in_family(const std::string& name) {
        static const std::vector<std::regex> shapes = [] {
            std::vector<std::regex> out;
            out.emplace_back("wox_vm_vml[a-z0-9_]*");
            for (const MathFunction& function : functions())
                out.emplace_back(std::string("wox_vm_vm?[a-z]") + function.name + "i?_omp_offload[a-z0-9_]*");
            return out;
        }();
        const std::string low = lower(name);
        for (const std::regex& shape : shapes)
            if (std::regex_match(low, shape)) return true;
        return false;
    }

    // Every exported name of the fixture that in_family accepts.
    static std::set<std::string> family_names() {
        std::set<std::string> out;
        for (const auto& [function, row] : rows_) {
            if (in_family(function)) out.insert(function);
            for (const std::string& alias : row.aliases)
                if (in_family(alias)) out.insert(alias);
        }
        return out;
    }
};

// Every math routine has its eight entry functions, one name each, each
// resolving its own name exactly as written in the vector-math device
// library, passing its words on untouched, with exit-and-return failure
// and no result.
TEST_F(OffloadVmETableCases, EveryMathRoutineHasItsEightOffloadEntries) {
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

// The service routines likewise, returning the device routine's integer.
TEST_F(OffloadVmETableCases, EveryServiceRoutineHasItsEightOffloadEntries) {
    for (const std::string& routine : service_routines()) {
        SCOPED_TRACE(routine);
        const std::vector<std::string> names = eight_names(routine);
        std::vector<wox_test::HostRow> want;
        for (const std::string& name : names) want.push_back({name.c_str(), {}, name.c_str(), "sycl:5", "integer"});
        expect_host_rows(want);
        for (const std::string& name : names) {
            const wox_test::EntryRow* row = find(name);
            if (row) EXPECT_TRUE(row->widened.empty()) << name;
        }
    }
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
    const std::set<std::string> names = family_names();
    EXPECT_EQ(names, expected);

    std::set<std::string> backends;
    for (const std::string& name : names) {
        const wox_test::EntryRow* row = find(name);
        ASSERT_NE(row, nullptr) << name << " is an alias, not its own function";
        backends.insert(row->backend);
    }
    EXPECT_EQ(backends.size(), 1512u);
}

// Entries stand in the family's order: by function name, precisions s, d,
// c, z, then plain, strided, mode, strided mode, then the eight forms; the
// service routines in their own order.
TEST_F(OffloadVmETableCases, EntriesStandInTheFamilyOrder) {
    std::vector<wox_test::EntryRow> rows;
    std::string error;
    ASSERT_TRUE(wox_test::load_entries(std::getenv("WOX_ENTRIES_TSV"), rows, error)) << error;
    const std::vector<std::string> math = expected_math_names();
    const std::vector<std::string> service = expected_service_names();
    const std::set<std::string> math_set(math.begin(), math.end()), service_set(service.begin(), service.end());
    std::vector<std::string> math_seen, service_seen;
    for (const wox_test::EntryRow& row : rows) {
        if (math_set.count(row.function)) math_seen.push_back(row.function);
        if (service_set.count(row.function)) service_seen.push_back(row.function);
    }
    EXPECT_EQ(math_seen, math);
    EXPECT_EQ(service_seen, service);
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
        for (const std::string& name : eight_names(routine)) EXPECT_FALSE(exported(name)) << name;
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
