// Table cases of the vector-math entries (entries/vm/): the counts of units
// and names, the twelve forms of a unit (one function each, one shared slot,
// the unit's C name resolved by all), and the rows singled out by name
// folding, read lists and the service operations, checked in the generated
// fixture, since a wrong row cannot be seen at the ABI.
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "entries_fixture.h"

namespace {

using wox_test::EntryRow;
using wox_test::lower;
using wox_test::upper;

// The twelve names of the unit whose C name is `c_name`, in their order.
std::vector<std::string> unit_names(const std::string& c_name) {
    std::string mode_name = "vm" + c_name.substr(1);
    return {c_name,
            mode_name,
            c_name + "_64",
            mode_name + "_64",
            upper(c_name) + "_",
            upper(mode_name) + "_",
            upper(c_name) + "_64_",
            upper(mode_name) + "_64_",
            lower(c_name) + "_",
            lower(mode_name) + "_",
            lower(c_name) + "_64_",
            lower(mode_name) + "_64_"};
}

// Template and spelling of each of the twelve forms.
const std::vector<std::pair<std::string, std::string>> kUnitForms = {
    {"host", ""},      {"vm_mode", "c"}, {"host", ""},    {"vm_mode", "c"},
    {"deref", "f"},    {"vm_mode", "f"}, {"deref", "f64"}, {"vm_mode", "f64"},
    {"deref", "f"},    {"vm_mode", "f"}, {"deref", "f64"}, {"vm_mode", "f64"}};

std::string param(const EntryRow& row, const std::string& key) {
    for (const std::string& field : wox_test::split(row.params, ' '))
        if (field.rfind(key + "=", 0) == 0) return field.substr(key.size() + 1);
    return "";
}

class VmTableCases : public wox_test::EntryTableCases {
protected:
    // The C names of every complete unit: a back-end name with its twelve
    // forms present as functions of their own sharing one slot.
    static std::vector<std::string> units() {
        std::vector<std::string> out;
        for (const auto& [function, row] : rows_) {
            if (row.kind != "host" || row.backend != function || function.size() < 3 || function[0] != 'v') continue;
            const EntryRow* mode = find("vm" + function.substr(1));
            if (mode && mode->kind == "vm_mode" && mode->backend == function) out.push_back(function);
        }
        return out;
    }

    // A unit as the tables must give it: twelve functions, no alias, one
    // slot, all resolving N through the host resolver with exit-and-return
    // failure, each form of its template and spelling, one read list.
    static void expect_unit(const std::string& c_name, const std::string& reads) {
        SCOPED_TRACE(c_name);
        std::vector<std::string> names = unit_names(c_name);
        const EntryRow* plain = find(c_name);
        ASSERT_NE(plain, nullptr);
        for (size_t i = 0; i < names.size(); ++i) {
            SCOPED_TRACE(names[i]);
            const EntryRow* row = find(names[i]);
            ASSERT_NE(row, nullptr) << "no entry function";
            EXPECT_TRUE(row->aliases.empty()) << "each name is a function of its own";
            EXPECT_EQ(row->backend, c_name);
            EXPECT_EQ(row->resolver, "host");
            EXPECT_EQ(row->fail, "exit");
            EXPECT_EQ(row->slots, plain->slots) << "one slot for the twelve";
            EXPECT_EQ(row->kind, kUnitForms[i].first);
            if (row->kind != "host") {
                EXPECT_EQ(param(*row, "spelling"), kUnitForms[i].second);
                EXPECT_EQ(param(*row, "reads"), reads);
            }
        }
    }
};

TEST_F(VmTableCases, UnitAndNameCountsAgreeWithTheSubsystems) {
    int unit_stride = 0, strided_20 = 0, strided_21 = 0;
    std::set<std::string> names;
    std::vector<std::string> all = units();
    std::set<std::string> known(all.begin(), all.end());
    for (const std::string& unit : all) {
        std::vector<std::string> twelve = unit_names(unit);
        names.insert(twelve.begin(), twelve.end());
        // A strided unit is the unit-stride one's name with I (vsPackI is not).
        if (unit.back() != 'I' || !known.count(unit.substr(0, unit.size() - 1))) {
            ++unit_stride;
            continue;
        }
        // Subsystem 20: the strided real one-argument functions and Jn, Yn.
        std::string reads = param(*find(upper(unit) + "_"), "reads");
        bool real = unit[1] == 's' || unit[1] == 'd';
        bool one_arg = reads == "n,a,n,a,n" || unit.find("JnI") == 2 || unit.find("YnI") == 2;
        ++(real && one_arg ? strided_20 : strided_21);
    }
    EXPECT_EQ(unit_stride, 252);
    EXPECT_EQ(strided_20, 128);
    EXPECT_EQ(strided_21, 100);
    EXPECT_EQ(names.size(), 12u * (252 + 128 + 100));

    int service = 0;
    for (const char* operation : {"vmlSetMode", "vmlGetMode", "vmlSetErrStatus", "vmlGetErrStatus",
                                  "vmlClearErrStatus", "vmlSetErrorCallBack", "vmlGetErrorCallBack",
                                  "vmlClearErrorCallBack"})
        for (const std::string& name : {std::string(operation), std::string(operation) + "_64",
                                        upper(operation) + "_", upper(operation) + "_64_", lower(operation) + "_",
                                        lower(operation) + "_64_"})
            service += exported(name) && names.insert(name).second;
    EXPECT_EQ(service, 48);
    EXPECT_EQ(names.size(), 5808u) << "3,072 + 1,536 + 1,200 exported names";
}

TEST_F(VmTableCases, EveryUnitHasItsTwelveFormsOnOneSlot) {
    std::set<std::vector<std::string>> slots;
    for (const std::string& unit : units()) {
        expect_unit(unit, param(*find(upper(unit) + "_"), "reads"));
        EXPECT_TRUE(slots.insert(find(unit)->slots).second) << unit << " shares a slot with another unit";
        if (HasFailure()) return;
    }
}

TEST_F(VmTableCases, RowsSingledOutByTheirNamesAndArguments) {
    // Name folding: digits stay, inner capitals fold, the C names keep them.
    expect_unit("vsLog10", "n,a,a");
    expect_unit("vsErfInv", "n,a,a");
    expect_unit("vdCdfNormInv", "n,a,a");
    expect_unit("vsNearbyInt", "n,a,a");
    expect_unit("vdI0", "n,a,a");
    expect_unit("vcCIS", "n,a,a");
    for (const char* name : {"VSLOG10_", "vslog10_64_", "VMSPOW2O3_", "vspow2o3_", "VSNEARBYINT_", "vsnearbyint_",
                             "VMSLGAMMA_", "vmserfinv_64_", "VDEXP10I_", "vdexp10i_64_", "VDI0I_", "vmdlgammai_",
                             "VDCDFNORMINVI_", "vmccisi_64_", "VMZMULBYCONJI_64_"})
        EXPECT_TRUE(exported(name)) << name;
    // Argument classes with scalars, increments and stack arguments.
    expect_unit("vsJn", "n,a,s,a");
    expect_unit("vzPowx", "n,a,z,a");
    expect_unit("vcPowx", "n,a,c,a");
    expect_unit("vdLinearFrac", "n,a,a,d,d,d,d,a");
    expect_unit("vsPackI", "n,a,n,a");
    expect_unit("vzUnpackI", "n,a,a,n");
    expect_unit("vcPackM", "n,a,a,a");
    expect_unit("vdSinCos", "n,a,a,a");
    expect_unit("vsJnI", "n,a,n,s,a,n");
    expect_unit("vdYnI", "n,a,n,d,a,n");
    expect_unit("vzPowxI", "n,a,n,z,a,n");
    expect_unit("vsLinearFracI", "n,a,n,a,n,s,s,s,s,a,n");
    expect_unit("vsDivI", "n,a,n,a,n,a,n");
    expect_unit("vdSinCospiI", "n,a,n,a,n,a,n");
    expect_unit("vzAbsI", "n,a,n,a,n");
    // Look-alikes stay apart: precisions, strides.
    expect_separate_entries({{"vsCeil", "vdCeil"}, {"vsI0", "vdI0"}, {"vsCeil", "vsCeilI"}, {"vsI0", "vsI0I"}});
    // Only the twelve names: no bare case forms, no double underscore.
    for (const char* name : {"VSCEIL", "vsceil", "vsceil__", "VMSCEIL", "vsCeil_64_", "VSCEIL64_", "vsPack"})
        EXPECT_FALSE(exported(name)) << name;
}

TEST_F(VmTableCases, ServiceOperationsHaveTheirSixForms) {
    struct Service {
        const char* operation;
        const char* reads;   // the C parameter
        const char* result;  // uint32 zero-extends, int32 sign-extends in the _64 forms
    };
    for (const Service& service : std::vector<Service>{{"vmlSetMode", "i", "uint32"},
                                                       {"vmlGetMode", "", "uint32"},
                                                       {"vmlSetErrStatus", "i", "int32"},
                                                       {"vmlGetErrStatus", "", "int32"},
                                                       {"vmlClearErrStatus", "", "int32"},
                                                       {"vmlSetErrorCallBack", "a", "address"},
                                                       {"vmlGetErrorCallBack", "", "address"},
                                                       {"vmlClearErrorCallBack", "", "address"}}) {
        std::string c = service.operation;
        SCOPED_TRACE(c);
        bool widening = std::string(service.result) != "address";
        const EntryRow* plain = find(c);
        ASSERT_NE(plain, nullptr);
        struct Form {
            std::string name, kind, spelling;
        };
        std::vector<Form> forms = {
            {c, "host", ""},
            {c + "_64", widening ? "vm_widen" : "host", widening ? "c" : ""},
            {upper(c) + "_", "deref", "f"},
            {upper(c) + "_64_", widening ? "vm_widen" : "deref", "f"},
            {lower(c) + "_", "deref", "f"},
            {lower(c) + "_64_", widening ? "vm_widen" : "deref", "f"}};
        for (const Form& form : forms) {
            SCOPED_TRACE(form.name);
            const EntryRow* row = find(form.name);
            ASSERT_NE(row, nullptr);
            EXPECT_TRUE(row->aliases.empty());
            EXPECT_EQ(row->backend, c);
            EXPECT_EQ(row->slots, plain->slots);
            EXPECT_EQ(row->fail, "exit");
            EXPECT_EQ(row->kind, form.kind);
            if (row->kind == "host") continue;
            EXPECT_EQ(param(*row, "spelling"), form.spelling);
            EXPECT_EQ(param(*row, "reads"), service.reads);
            if (row->kind == "vm_widen")
                EXPECT_EQ(param(*row, "extend"), std::string(service.result) == "int32" ? "sign" : "zero");
        }
    }
}

}  // namespace
