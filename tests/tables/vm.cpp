// Rules of the vector-math family's tables, checked over every function of
// the family in the generated fixture: each unit expands to exactly its
// twelve forms on one slot of their own, each service operation to its six;
// each form has its template and spelling; the read lists follow the
// units' arguments, and a strided unit reads an increment after each
// array. What each function is, row by row, is pinned by the ABI list.
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "table_rules.h"

namespace {

using namespace wox_test;

const FamilyFixture& fixture() { return family_fixture("vm"); }

// One name form: its name from the unit's C name N (mode name M = vm + N
// without its v), its template and its spelling.
struct Form {
    std::string name;
    const char* kind;
    const char* spelling;
};

// The twelve forms of the unit whose C name is `c_name`; the case forms
// fold every letter, digits stay.
std::vector<Form> unit_forms(const std::string& c_name) {
    const std::string n = c_name, m = "vm" + c_name.substr(1);
    return {{n, "host", ""},
            {m, "vm_mode", "c"},
            {n + "_64", "host", ""},
            {m + "_64", "vm_mode", "c"},
            {upper(n) + "_", "deref", "f"},
            {upper(m) + "_", "vm_mode", "f"},
            {upper(n) + "_64_", "deref", "f64"},
            {upper(m) + "_64_", "vm_mode", "f64"},
            {lower(n) + "_", "deref", "f"},
            {lower(m) + "_", "vm_mode", "f"},
            {lower(n) + "_64_", "deref", "f64"},
            {lower(m) + "_64_", "vm_mode", "f64"}};
}

// The six names of the service operation `c_name`.
std::vector<std::string> service_names(const std::string& c) {
    return {c, c + "_64", upper(c) + "_", upper(c) + "_64_", lower(c) + "_", lower(c) + "_64_"};
}

bool service_operation(const std::string& backend) { return starts_with(backend, "vml"); }

// The read list a strided unit has: the unit-stride one's with an
// increment after each array.
std::string strided_reads(const std::string& unit_stride) {
    std::string out;
    for (char c : letters(unit_stride)) {
        out += c;
        if (c == 'a') out += 'n';
    }
    return out;
}

// The function whose first name is `name`, of any family; null when none.
const EntryRow* find(const std::string& name) { return fixture().find(name); }

// The family's functions by the back-end name they resolve: a unit's C
// name or a service operation.
std::map<std::string, std::vector<const EntryRow*>> by_backend() {
    std::map<std::string, std::vector<const EntryRow*>> out;
    for (const EntryRow* row : fixture().family) out[row->backend].push_back(row);
    return out;
}

// The read list of each unit, as its upper-case plain Fortran form reads it
// (without commas), by C name.
std::map<std::string, std::string> unit_reads() {
    std::map<std::string, std::string> out;
    for (const auto& [backend, rows] : by_backend()) {
        if (service_operation(backend)) continue;
        const EntryRow* fortran = find(upper(backend) + "_");
        if (fortran) out[backend] = letters(param(*fortran, "reads"));
    }
    return out;
}

// Every function is one of the twelve forms of a unit or one of the six of
// a service operation, under exactly its one name; each unit and operation
// has all of its forms. The family's total follows: twelve functions per
// unit, six per operation.
TEST(VmTables, EveryFunctionIsAFormOfAUnitOrAServiceOperation) {
    SCOPED_TRACE("see the twelve forms of a unit and the six of a service operation in entries/vm/family.tbl");
    size_t functions = 0, units = 0, operations = 0;
    for (const auto& [backend, rows] : by_backend()) {
        SCOPED_TRACE(backend);
        std::set<std::string> want;
        if (service_operation(backend)) {
            ++operations;
            for (const std::string& name : service_names(backend)) want.insert(name);
        } else {
            ++units;
            ASSERT_GE(backend.size(), 3u);
            EXPECT_EQ(backend[0], 'v');
            EXPECT_NE(std::string("sdcz").find(backend[1]), std::string::npos) << "precision letter";
            EXPECT_TRUE(std::isupper(static_cast<unsigned char>(backend[2]))) << "base name";
            for (const Form& form : unit_forms(backend)) want.insert(form.name);
        }
        std::set<std::string> have;
        for (const EntryRow* row : rows) {
            have.insert(row->function);
            EXPECT_TRUE(row->aliases.empty()) << row->function << " has aliases";
        }
        EXPECT_EQ(have, want);
        functions += rows.size();
    }
    EXPECT_GT(units, 0u);
    EXPECT_GT(operations, 0u);
    EXPECT_EQ(functions, 12 * units + 6 * operations);
}

// The forms of a unit or of an operation fill one slot, and no other
// function fills it. Every form resolves on the host and ends a failed
// resolution with the exit rule.
TEST(VmTables, FormsOfAUnitOrOperationShareOneSlotOfTheirOwn) {
    SCOPED_TRACE("see the slots in entries/vm/family.tbl and \"Slots and back-end names\" in entries/README.md");
    const SlotUse use = slot_use(fixture().rows);
    for (const auto& [backend, rows] : by_backend()) {
        SCOPED_TRACE(backend);
        expect_one_slot_of_their_own(rows, backend, use);
        for (const EntryRow* row : rows) {
            EXPECT_EQ(row->resolver, "host") << row->function;
            EXPECT_EQ(row->fail, "exit") << row->function;
        }
    }
}

// Each form of a unit has the template and spelling of its place among the
// twelve; the eleven that read their arguments read one list, and all
// twelve have one result.
TEST(VmTables, EachFormOfAUnitHasItsTemplateAndSpelling) {
    SCOPED_TRACE("see the unit forms in entries/vm/family.tbl");
    for (const auto& [backend, rows] : by_backend()) {
        if (service_operation(backend)) continue;
        SCOPED_TRACE(backend);
        const EntryRow* plain = find(backend);
        ASSERT_NE(plain, nullptr);
        const EntryRow* fortran = find(upper(backend) + "_");
        ASSERT_NE(fortran, nullptr);
        const std::string reads = param(*fortran, "reads");
        for (const Form& form : unit_forms(backend)) {
            SCOPED_TRACE(form.name);
            const EntryRow* row = find(form.name);
            ASSERT_NE(row, nullptr);
            EXPECT_EQ(row->kind, form.kind);
            // The mode forms read no result column: they return what the
            // routine returns.
            if (row->kind != "vm_mode") EXPECT_EQ(row->result, plain->result);
            if (row->kind == "host") continue;
            EXPECT_EQ(param(*row, "spelling"), form.spelling);
            EXPECT_EQ(param(*row, "reads"), reads);
        }
    }
}

// A unit's read list begins with the count, names arrays and counts or
// increments (n) and scalars of the unit's own precision, nothing else; the
// precisions of one function read the same list, their scalars aside.
TEST(VmTables, ReadListsFollowTheUnitsArguments) {
    SCOPED_TRACE("see the read lists in entries/vm/family.tbl and \"Precision twins\" in entries/README.md");
    std::map<std::string, std::pair<std::string, std::string>> by_base;  // base -> (list, its C name)
    for (const auto& [unit, reads] : unit_reads()) {
        SCOPED_TRACE(unit);
        const char precision = unit[1];
        ASSERT_FALSE(reads.empty());
        EXPECT_EQ(reads[0], 'n') << reads;
        EXPECT_NE(reads.find('a'), std::string::npos) << reads;
        std::string shape;
        for (char c : reads) {
            if (c == 'n' || c == 'a') {
                shape += c;
                continue;
            }
            EXPECT_EQ(c, precision) << "a scalar of another precision: " << reads;
            shape += '*';
        }
        EXPECT_EQ(shape.find_first_not_of("na*"), std::string::npos) << reads;
        const std::string base = unit.substr(2);
        auto [it, fresh] = by_base.emplace(base, std::make_pair(shape, unit));
        if (!fresh) EXPECT_EQ(shape, it->second.first) << "the list of " << it->second.second;
    }
}

// A strided unit (its C name the unit-stride one's with I) reads an
// increment after each array; every unit-stride unit has one, but the pack
// and unpack units, whose selector is already an increment or an array.
TEST(VmTables, StridedUnitsReadAnIncrementAfterEachArray) {
    SCOPED_TRACE("see the strided units in entries/vm/family.tbl");
    std::map<std::string, std::string> reads = unit_reads();
    int strided = 0;
    for (const auto& [unit, list] : reads) {
        SCOPED_TRACE(unit);
        if (unit.back() == 'I' && reads.count(unit.substr(0, unit.size() - 1))) {
            ++strided;
            EXPECT_EQ(list, strided_reads(reads[unit.substr(0, unit.size() - 1)]));
            continue;
        }
        const std::string base = unit.substr(2);
        if (starts_with(base, "Pack") || starts_with(base, "Unpack")) {
            EXPECT_FALSE(reads.count(unit + "I")) << "a strided pack or unpack unit";
            continue;
        }
        EXPECT_TRUE(reads.count(unit + "I")) << "no strided unit";
    }
    EXPECT_GT(strided, 0);
}

// An operation's six forms: the C form a host stub, the Fortran forms
// dereferencing stubs; the _64 forms either all widen a 32-bit value and
// result the same way, or are host and dereferencing stubs like their
// partners. The forms that read read one list, of at most one value; all
// six have one result.
TEST(VmTables, ServiceOperationsHaveSixFormsOnOneSlot) {
    SCOPED_TRACE("see the service and callback namings in entries/vm/family.tbl and service.tbl");
    int operations = 0;
    for (const auto& [backend, rows] : by_backend()) {
        if (!service_operation(backend)) continue;
        ++operations;
        SCOPED_TRACE(backend);
        std::vector<std::string> names = service_names(backend);
        const EntryRow* plain = find(names[0]);
        const EntryRow* wide = find(names[1]);
        ASSERT_NE(plain, nullptr);
        ASSERT_NE(wide, nullptr);
        EXPECT_EQ(plain->kind, "host");
        const bool widening = wide->kind == "vm_widen";
        const EntryRow* fortran = find(names[2]);
        ASSERT_NE(fortran, nullptr);
        const std::string reads = param(*fortran, "reads");
        EXPECT_LE(letters(reads).size(), 1u) << reads;
        EXPECT_EQ(letters(reads).find_first_not_of("ia"), std::string::npos) << reads;
        std::set<std::string> extends;
        for (size_t i = 1; i < names.size(); ++i) {
            SCOPED_TRACE(names[i]);
            const EntryRow* row = find(names[i]);
            ASSERT_NE(row, nullptr);
            const bool form_64 = i % 2 == 1;
            const char* kind = form_64 && widening ? "vm_widen" : i == 1 ? "host" : "deref";
            EXPECT_EQ(row->kind, kind);
            // The mode forms read no result column: they return what the
            // routine returns.
            if (row->kind != "vm_mode") EXPECT_EQ(row->result, plain->result);
            if (row->kind == "host") continue;
            EXPECT_EQ(param(*row, "spelling"), i == 1 ? "c" : "f");
            EXPECT_EQ(param(*row, "reads"), reads);
            if (row->kind == "vm_widen") extends.insert(param(*row, "extend"));
        }
        EXPECT_EQ(extends.size(), widening ? 1u : 0u) << testing::PrintToString(extends);
    }
    EXPECT_GT(operations, 0);
}

}  // namespace
