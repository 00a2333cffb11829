// Rows of the offload vector-math tables of linearfrac, ln, log10, log1p,
// log2, logb, maxmag, minmag, modf, mul, mulbyconj, nearbyint, nextafter,
// pow, pow2o3, pow3o2, powr and powx, checked in the generated fixture
// (entries.tsv, named by WOX_ENTRIES_TSV). The ABI tests prove that every
// stub does what its row says (every register, the vector registers of the
// by-value scalars of linearfrac and powx included, and every stack word);
// these cases prove that the rows say the right thing: eight functions per
// routine, one name each, each resolving its own name exactly as written in
// the vector-math device library (index 5), passing every word on
// untouched, exit-and-return failure and no result; the routines, their
// totals, their order and the names that must not exist.
#include <gtest/gtest.h>

#include <iterator>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "offload_table_cases.h"

namespace {

using wox_test::vm_offload_names;

// One function in one precision as the member lists give it: the group it
// is listed in, the function, the precision letter, the argument class of
// its plain routine and its four routines (plain, strided, mode, strided
// mode).
struct Row {
    const char* group;
    const char* function;
    char letter;
    const char* klass;
    std::vector<std::string> routines;
};

const std::vector<Row>& rows_in_order() {
    // clang-format off
    static const std::vector<Row> table = {
        // linearfrac to log10
        {"linearfrac-log10", "linearfrac", 's', "ULF", {"vslinearfrac", "vslinearfraci", "vmslinearfrac", "vmslinearfraci"}},
        {"linearfrac-log10", "linearfrac", 'd', "ULF", {"vdlinearfrac", "vdlinearfraci", "vmdlinearfrac", "vmdlinearfraci"}},
        {"linearfrac-log10", "ln", 's', "U1", {"vsln", "vslni", "vmsln", "vmslni"}},
        {"linearfrac-log10", "ln", 'd', "U1", {"vdln", "vdlni", "vmdln", "vmdlni"}},
        {"linearfrac-log10", "ln", 'c', "U1", {"vcln", "vclni", "vmcln", "vmclni"}},
        {"linearfrac-log10", "ln", 'z', "U1", {"vzln", "vzlni", "vmzln", "vmzlni"}},
        {"linearfrac-log10", "log10", 's', "U1", {"vslog10", "vslog10i", "vmslog10", "vmslog10i"}},
        {"linearfrac-log10", "log10", 'd', "U1", {"vdlog10", "vdlog10i", "vmdlog10", "vmdlog10i"}},
        {"linearfrac-log10", "log10", 'c', "U1", {"vclog10", "vclog10i", "vmclog10", "vmclog10i"}},
        {"linearfrac-log10", "log10", 'z', "U1", {"vzlog10", "vzlog10i", "vmzlog10", "vmzlog10i"}},
        // log1p to modf
        {"log1p-modf", "log1p", 's', "U1", {"vslog1p", "vslog1pi", "vmslog1p", "vmslog1pi"}},
        {"log1p-modf", "log1p", 'd', "U1", {"vdlog1p", "vdlog1pi", "vmdlog1p", "vmdlog1pi"}},
        {"log1p-modf", "log2", 's', "U1", {"vslog2", "vslog2i", "vmslog2", "vmslog2i"}},
        {"log1p-modf", "log2", 'd', "U1", {"vdlog2", "vdlog2i", "vmdlog2", "vmdlog2i"}},
        {"log1p-modf", "logb", 's', "U1", {"vslogb", "vslogbi", "vmslogb", "vmslogbi"}},
        {"log1p-modf", "logb", 'd', "U1", {"vdlogb", "vdlogbi", "vmdlogb", "vmdlogbi"}},
        {"log1p-modf", "maxmag", 's', "U2", {"vsmaxmag", "vsmaxmagi", "vmsmaxmag", "vmsmaxmagi"}},
        {"log1p-modf", "maxmag", 'd', "U2", {"vdmaxmag", "vdmaxmagi", "vmdmaxmag", "vmdmaxmagi"}},
        {"log1p-modf", "minmag", 's', "U2", {"vsminmag", "vsminmagi", "vmsminmag", "vmsminmagi"}},
        {"log1p-modf", "minmag", 'd', "U2", {"vdminmag", "vdminmagi", "vmdminmag", "vmdminmagi"}},
        {"log1p-modf", "modf", 's', "U2", {"vsmodf", "vsmodfi", "vmsmodf", "vmsmodfi"}},
        {"log1p-modf", "modf", 'd', "U2", {"vdmodf", "vdmodfi", "vmdmodf", "vmdmodfi"}},
        // mul to nextafter
        {"mul-nextafter", "mul", 's', "U2", {"vsmul", "vsmuli", "vmsmul", "vmsmuli"}},
        {"mul-nextafter", "mul", 'd', "U2", {"vdmul", "vdmuli", "vmdmul", "vmdmuli"}},
        {"mul-nextafter", "mul", 'c', "U2", {"vcmul", "vcmuli", "vmcmul", "vmcmuli"}},
        {"mul-nextafter", "mul", 'z', "U2", {"vzmul", "vzmuli", "vmzmul", "vmzmuli"}},
        {"mul-nextafter", "mulbyconj", 'c', "U2", {"vcmulbyconj", "vcmulbyconji", "vmcmulbyconj", "vmcmulbyconji"}},
        {"mul-nextafter", "mulbyconj", 'z', "U2", {"vzmulbyconj", "vzmulbyconji", "vmzmulbyconj", "vmzmulbyconji"}},
        {"mul-nextafter", "nearbyint", 's', "U1", {"vsnearbyint", "vsnearbyinti", "vmsnearbyint", "vmsnearbyinti"}},
        {"mul-nextafter", "nearbyint", 'd', "U1", {"vdnearbyint", "vdnearbyinti", "vmdnearbyint", "vmdnearbyinti"}},
        {"mul-nextafter", "nextafter", 's', "U2", {"vsnextafter", "vsnextafteri", "vmsnextafter", "vmsnextafteri"}},
        {"mul-nextafter", "nextafter", 'd', "U2", {"vdnextafter", "vdnextafteri", "vmdnextafter", "vmdnextafteri"}},
        // pow to powx
        {"pow-powx", "pow", 's', "U2", {"vspow", "vspowi", "vmspow", "vmspowi"}},
        {"pow-powx", "pow", 'd', "U2", {"vdpow", "vdpowi", "vmdpow", "vmdpowi"}},
        {"pow-powx", "pow", 'c', "U2", {"vcpow", "vcpowi", "vmcpow", "vmcpowi"}},
        {"pow-powx", "pow", 'z', "U2", {"vzpow", "vzpowi", "vmzpow", "vmzpowi"}},
        {"pow-powx", "pow2o3", 's', "U1", {"vspow2o3", "vspow2o3i", "vmspow2o3", "vmspow2o3i"}},
        {"pow-powx", "pow2o3", 'd', "U1", {"vdpow2o3", "vdpow2o3i", "vmdpow2o3", "vmdpow2o3i"}},
        {"pow-powx", "pow3o2", 's', "U1", {"vspow3o2", "vspow3o2i", "vmspow3o2", "vmspow3o2i"}},
        {"pow-powx", "pow3o2", 'd', "U1", {"vdpow3o2", "vdpow3o2i", "vmdpow3o2", "vmdpow3o2i"}},
        {"pow-powx", "powr", 's', "U2", {"vspowr", "vspowri", "vmspowr", "vmspowri"}},
        {"pow-powx", "powr", 'd', "U2", {"vdpowr", "vdpowri", "vmdpowr", "vmdpowri"}},
        {"pow-powx", "powx", 's', "US", {"vspowx", "vspowxi", "vmspowx", "vmspowxi"}},
        {"pow-powx", "powx", 'd', "US", {"vdpowx", "vdpowxi", "vmdpowx", "vmdpowxi"}},
        {"pow-powx", "powx", 'c', "UC8", {"vcpowx", "vcpowxi", "vmcpowx", "vmcpowxi"}},
        {"pow-powx", "powx", 'z', "UC16", {"vzpowx", "vzpowxi", "vmzpowx", "vmzpowxi"}},
    };
    // clang-format on
    return table;
}

const char* const kFunctions[] = {"linearfrac", "ln",     "log10",  "log1p",  "log2",      "logb",
                                  "maxmag",     "minmag", "modf",   "mul",    "mulbyconj", "nearbyint",
                                  "nextafter",  "pow",    "pow2o3", "pow3o2", "powr",      "powx"};

// The function of an entry of the offload vector-math family in these
// tables, or "" for any other name: wox_vm_v[m]<p><f>[i]_omp_offload...
// in either case, f one of kFunctions.
std::string function_of(const std::string& name) {
    static const std::vector<std::string> functions(std::begin(kFunctions), std::end(kFunctions));
    return wox_test::vm_function_of(name, functions);
}

bool in_family(const std::string& name) { return !function_of(name).empty(); }

class OffloadVmDTableCases : public wox_test::VmOffloadTableCases {};

// Every routine has its eight entry functions, one name each, each
// resolving its own name exactly as written in the vector-math device
// library, passing its words on untouched (nothing appended or widened),
// with exit-and-return failure and no result.
TEST_F(OffloadVmDTableCases, EveryRoutineHasItsEightOffloadEntries) {
    for (const Row& row : rows_in_order()) {
        for (const std::string& routine : row.routines) expect_vm_offload_routine(routine, "none");
    }
}

// The tables hold exactly the listed routines' entries and the stated
// totals: 40 routines and 320 entries from linearfrac to log10, 48 and 384
// from log1p to modf, 40 and 320 from mul to nextafter, 56 and 448 from pow
// to powx; per function 64 entries for each precision pair, 128 for the
// four-precision ones; 1,472 names, each its own back-end name.
TEST_F(OffloadVmDTableCases, TablesHaveTheirTotals) {
    std::set<std::string> expected;
    std::map<std::string, int> routines_per_group, pairs_per_group;
    for (const Row& row : rows_in_order()) {
        ++pairs_per_group[row.group];
        for (const std::string& routine : row.routines) {
            ++routines_per_group[row.group];
            for (const std::string& name : vm_offload_names(routine)) expected.insert(name);
        }
    }
    EXPECT_EQ(pairs_per_group["linearfrac-log10"], 10);
    EXPECT_EQ(pairs_per_group["log1p-modf"], 12);
    EXPECT_EQ(pairs_per_group["mul-nextafter"], 10);
    EXPECT_EQ(pairs_per_group["pow-powx"], 14);
    EXPECT_EQ(routines_per_group["linearfrac-log10"], 40);
    EXPECT_EQ(routines_per_group["log1p-modf"], 48);
    EXPECT_EQ(routines_per_group["mul-nextafter"], 40);
    EXPECT_EQ(routines_per_group["pow-powx"], 56);

    EXPECT_EQ(expected.size(), 1472u);
    expect_exactly_these_names(in_family, expected, "sycl:5");

    std::map<std::string, int> per_function, per_group;
    std::map<std::string, std::string> group_of;
    for (const Row& row : rows_in_order()) group_of[row.function] = row.group;
    for (const std::string& name : all_exported_names()) {
        if (!in_family(name)) continue;
        ++per_function[function_of(name)];
        ++per_group[group_of[function_of(name)]];
    }
    EXPECT_EQ(per_group["linearfrac-log10"], 320);
    EXPECT_EQ(per_group["log1p-modf"], 384);
    EXPECT_EQ(per_group["mul-nextafter"], 320);
    EXPECT_EQ(per_group["pow-powx"], 448);
    const std::map<std::string, int> want_per_function = {
        {"linearfrac", 64}, {"ln", 128},    {"log10", 128}, {"log1p", 64},  {"log2", 64},      {"logb", 64},
        {"maxmag", 64},     {"minmag", 64}, {"modf", 64},   {"mul", 128},   {"mulbyconj", 64}, {"nearbyint", 64},
        {"nextafter", 64},  {"pow", 128},   {"pow2o3", 64}, {"pow3o2", 64}, {"powr", 64},      {"powx", 128},
    };
    EXPECT_EQ(per_function, want_per_function);
}

// The entries stand in the order of definition: function by character code
// (log10 before log1p before log2 before logb), precision s, d, c, z, then
// plain, strided, mode and strided mode, then the eight name forms.
TEST_F(OffloadVmDTableCases, EntriesStandInTheOrderOfDefinition) {
    std::vector<std::string> want;
    for (const Row& row : rows_in_order())
        for (const std::string& name : wox_test::vm_names_of(row.routines)) want.push_back(name);
    expect_in_order_among(in_family, want);
}

// Functions that lack some precisions have no entry in them: no complex linearfrac, log1p, log2, logb, maxmag, minmag,
// modf, nearbyint, nextafter, pow2o3, pow3o2 or powr; no real mulbyconj.
TEST_F(OffloadVmDTableCases, MissingPrecisionsHaveNoEntries) {
    const std::vector<std::pair<std::string, std::string>> missing = {
        {"linearfrac", "cz"}, {"log1p", "cz"},  {"log2", "cz"},      {"logb", "cz"},      {"maxmag", "cz"},
        {"minmag", "cz"},     {"modf", "cz"},   {"mulbyconj", "sd"}, {"nearbyint", "cz"}, {"nextafter", "cz"},
        {"pow2o3", "cz"},     {"pow3o2", "cz"}, {"powr", "cz"},
    };
    for (const auto& [function, letters] : missing) expect_precisions_absent(function, letters);
}

// Spellings the naming rule excludes: no name without the width word, no
// mixed case (neither the host function's spelling of the routine nor a
// lower-case prefix with an upper-case routine or the reverse), no
// upper-case width word on a lower-case name, no other width word or
// prefix, no doubled final i and no doubled trailing underscore.
TEST_F(OffloadVmDTableCases, IrregularSpellingsDoNotExist) {
    const std::vector<std::string> absent = {
        "wox_vm_vsln_omp_offload",
        "wox_vm_vsln_omp_offload_",
        "WOX_VM_VSLN_OMP_OFFLOAD",
        "wox_vm_vsLn_omp_offload_ilp64",
        "wox_vm_vmsLinearFracI_omp_offload_lp64",
        "wox_vm_vcPowx_omp_offload_ilp64",
        "wox_vm_VSLOG10_omp_offload_ilp64",
        "WOX_VM_vslog10_OMP_OFFLOAD_ILP64",
        "wox_vm_vslog10_omp_offload_ILP64",
        "wox_vm_vslog10_OMP_OFFLOAD_LP64",
        "WOX_VM_VSLOG10_omp_offload_lp64",
        "wox_vm_vspowx_omp_offload_64",
        "wox_vm_vspowx_64",
        "wox_vm_vspowx",
        "vspowx_omp_offload_ilp64",
        "wox_vml_vspowx_omp_offload_ilp64",
        "wox_vm_vsmodfii_omp_offload_ilp64",
        "wox_vm_vsmuli_omp_offload_ilp64__",
    };
    for (const std::string& name : absent) EXPECT_FALSE(exported(name)) << name;
}

// Look-alike entries stay apart: the eight forms of one routine, the four
// kinds of one precision, neighbouring function names that share a prefix
// (log10 / log1p / log2 / logb, pow / powr / powx / pow2o3, mul /
// mulbyconj), and the precisions of one kind.
TEST_F(OffloadVmDTableCases, LookAlikeEntriesAreSeparate) {
    std::vector<std::pair<std::string, std::string>> pairs;
    const std::vector<std::string> forms = vm_offload_names("vmslinearfraci");
    for (size_t i = 0; i < forms.size(); ++i)
        for (size_t j = i + 1; j < forms.size(); ++j) pairs.emplace_back(forms[i], forms[j]);
    const std::vector<std::pair<std::string, std::string>> routines = {
        {"vsln", "vslni"},        {"vsln", "vmsln"},
        {"vmsln", "vmslni"},      {"vslog10", "vslog1p"},
        {"vslog1p", "vslog2"},    {"vslog2", "vslogb"},
        {"vslog10i", "vslog1pi"}, {"vspow", "vspowr"},
        {"vspow", "vspowx"},      {"vspowi", "vspowri"},
        {"vspowxi", "vspowi"},    {"vspow2o3", "vspow3o2"},
        {"vcmul", "vcmulbyconj"}, {"vzmuli", "vzmulbyconji"},
        {"vsmaxmag", "vsminmag"}, {"vsmodf", "vdmodf"},
        {"vcpowx", "vzpowx"},     {"vslinearfrac", "vdlinearfrac"},
        {"vcln", "vzln"},         {"vsnearbyint", "vsnextafter"},
    };
    for (const auto& [a, b] : routines) {
        const std::vector<std::string> left = vm_offload_names(a);
        const std::vector<std::string> right = vm_offload_names(b);
        for (size_t i = 0; i < left.size(); ++i) pairs.emplace_back(left[i], right[i]);
    }
    expect_separate_entries(pairs);
}

// Digits and the width word keep their place in the upper-case names, and
// each of these resolves exactly its own name: the last entry of the
// linearfrac to log10 group, the seventh form of the double-complex
// mulbyconj strided mode routine, the fifth of the single-complex powx
// strided mode routine, and the pow2o3 / pow3o2 names.
TEST_F(OffloadVmDTableCases, UpperCaseNamesKeepDigitsAndResolveThemselves) {
    for (const std::string name : {"WOX_VM_VMZLOG10I_OMP_OFFLOAD_LP64_", "WOX_VM_VSLOG10_OMP_OFFLOAD_ILP64",
                                   "WOX_VM_VSLOG10_OMP_OFFLOAD_ILP64_", "WOX_VM_VMDLOG1PI_OMP_OFFLOAD_LP64",
                                   "WOX_VM_VMZMULBYCONJI_OMP_OFFLOAD_LP64", "WOX_VM_VMCPOWXI_OMP_OFFLOAD_ILP64_",
                                   "WOX_VM_VDPOW2O3I_OMP_OFFLOAD_ILP64", "WOX_VM_VMSPOW3O2_OMP_OFFLOAD_LP64_",
                                   "WOX_VM_VMSLINEARFRACI_OMP_OFFLOAD_LP64", "wox_vm_vmdmodfi_omp_offload_lp64"}) {
        SCOPED_TRACE(name);
        const wox_test::EntryRow* row = find(name);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->backend, name);
        EXPECT_EQ(row->resolver, "sycl:5");
        EXPECT_TRUE(row->aliases.empty());
    }
    for (const std::string name : {"WOX_VM_VSLOGTEN_OMP_OFFLOAD_ILP64", "WOX_VM_VMZLOG10I_OMP_OFFLOAD_LP64__"})
        EXPECT_FALSE(exported(name)) << name;
}

}  // namespace
