// Rows of the sparse offload table, checked by name in the generated fixture
// (entries.tsv, named by WOX_ENTRIES_TSV). Every operation, precision and
// width is a set of four entry functions, one name each, each resolving its
// own name in the device sparse library (sycl:4), passing its arguments on
// untouched (host stub, nothing appended, exit-and-return failure) and
// returning the device routine's status. The ABI tests prove the stubs do
// what their rows say; these cases prove the rows say the right thing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "entries_fixture.h"

namespace {

using wox_test::EntryRow;

// One operation of the family: its name, its precision letters ("" for an
// operation without a precision) and its group (handle operations or
// products and solves).
struct Operation {
    std::string name;
    std::vector<std::string> precisions;
    std::string group;
};

const std::vector<std::string> kAllPrecisions = {"z", "c", "d", "s"};

// In the library's order: operations alphabetically, precisions z, c, d, s.
const std::vector<Operation>& operations() {
    static const std::vector<Operation> list = {
        {"create_csr", kAllPrecisions, "handle"}, {"destroy", {""}, "handle"},
        {"export_csr", kAllPrecisions, "handle"}, {"mm", kAllPrecisions, "products"},
        {"mv", kAllPrecisions, "products"},       {"optimize", {""}, "handle"},
        {"order", {""}, "handle"},                {"set_mv_hint", {""}, "handle"},
        {"set_sv_hint", {""}, "handle"},          {"sp2m", {""}, "products"},
        {"trsv", kAllPrecisions, "products"},
    };
    return list;
}

// The routine part of an operation and precision: "z_create_csr", "destroy".
std::string routine_of(const Operation& op, const std::string& precision) {
    return precision.empty() ? op.name : precision + "_" + op.name;
}

// The four names of one width, in their order.
std::vector<std::string> width_names(const std::string& routine, const std::string& width) {
    std::string name = "wox_sparse_" + routine + "_omp_offload_" + width;
    std::string upper = wox_test::upper(name);
    return {name, name + "_", upper, upper + "_"};
}

// The eight names of a routine: the four LP64 names, then the four ILP64.
std::vector<std::string> routine_names(const std::string& routine) {
    std::vector<std::string> out = width_names(routine, "lp64");
    for (const std::string& name : width_names(routine, "ilp64")) out.push_back(name);
    return out;
}

// Every name of the family in the library's order.
std::vector<std::string> all_names() {
    std::vector<std::string> out;
    for (const Operation& op : operations())
        for (const std::string& precision : op.precisions)
            for (const std::string& name : routine_names(routine_of(op, precision))) out.push_back(name);
    return out;
}

// True for any spelling of a sparse offload name.
bool looks_sparse_offload(const std::string& name) {
    std::string low = wox_test::lower(name);
    return low.rfind("wox_sparse_", 0) == 0 && low.find("omp_offload") != std::string::npos;
}

class OffloadSparseTableCases : public wox_test::EntryTableCases {
protected:
    // Every exported name (functions and aliases) of any sparse offload
    // spelling.
    static std::vector<std::string> sparse_offload_names() {
        std::vector<std::string> out;
        for (const auto& [function, row] : rows_) {
            if (looks_sparse_offload(function)) out.push_back(function);
            for (const std::string& alias : row.aliases)
                if (looks_sparse_offload(alias)) out.push_back(alias);
        }
        return out;
    }

    // An entry of the family: resolved in the device sparse library, the
    // status as result.
    static void expect_sparse_offload(const std::string& name) { expect_offload_function(name, "sycl:4", "status"); }
};

// ---------------------------------------------------------------- tests

// Every operation, precision and width has its four functions: one name
// each, resolving exactly that name in the device sparse library, a
// pass-through host stub with exit-and-return failure, nothing appended or
// widened, the status as result.
TEST_F(OffloadSparseTableCases, EveryEntryIsItsOwnFunctionResolvingItsOwnName) {
    for (const std::string& name : all_names()) expect_sparse_offload(name);
}

// 11 operations, 26 source units and 104 entries per group, 208 in all,
// each one function with one name.
TEST_F(OffloadSparseTableCases, CountsMatchTheStatedTotals) {
    std::map<std::string, int> units, entries, fixture_names;
    std::set<std::string> distinct;
    for (const Operation& op : operations())
        for (const std::string& precision : op.precisions) {
            units[op.group] += 2;  // one LP64 and one ILP64 unit
            for (const std::string& name : routine_names(routine_of(op, precision))) {
                ++entries[op.group];
                distinct.insert(name);
                if (const EntryRow* row = find(name))
                    fixture_names[op.group] += 1 + static_cast<int>(row->aliases.size());
            }
        }
    EXPECT_EQ(operations().size(), 11u);
    EXPECT_EQ(units, (std::map<std::string, int>{{"handle", 26}, {"products", 26}}));
    EXPECT_EQ(entries, (std::map<std::string, int>{{"handle", 104}, {"products", 104}}));
    EXPECT_EQ(fixture_names, entries);
    EXPECT_EQ(distinct.size(), 208u);
    EXPECT_EQ(sparse_offload_names().size(), 208u);
}

// The entries follow their units: operations alphabetically, precisions z,
// c, d, s, the LP64 unit before the ILP64 unit, the four names of a unit in
// the order of the naming rule.
TEST_F(OffloadSparseTableCases, EntriesFollowTheOrderOfTheirUnits) {
    std::vector<EntryRow> rows;
    std::string error;
    ASSERT_TRUE(wox_test::load_entries(std::getenv("WOX_ENTRIES_TSV"), rows, error)) << error;
    std::vector<std::string> in_file;
    for (const EntryRow& row : rows)
        if (looks_sparse_offload(row.function)) in_file.push_back(row.function);
    EXPECT_EQ(in_file, all_names());
}

// No stray spelling: every exported sparse offload name, in any case, is one
// of the 208 and a function of its own (never an alias).
TEST_F(OffloadSparseTableCases, NoOtherSparseOffloadNameIsExported) {
    std::vector<std::string> expected = all_names();
    std::set<std::string> wanted(expected.begin(), expected.end());
    for (const std::string& name : sparse_offload_names()) {
        EXPECT_TRUE(wanted.count(name)) << "stray name " << name;
        EXPECT_NE(find(name), nullptr) << name << " is an alias, not its own function";
    }
}

// Names that must not exist: a precision on the operations without one (the
// r_s tag of their units included), none on those with one, no width, the
// host width suffix, mixed case and doubled underscores.
TEST_F(OffloadSparseTableCases, NamesOutsideTheFamilyDoNotExist) {
    for (const char* name : {
             "wox_sparse_s_destroy_omp_offload_lp64", "wox_sparse_r_s_destroy_omp_offload_lp64",
             "wox_sparse_z_sp2m_omp_offload_ilp64", "wox_sparse_s_set_mv_hint_omp_offload_lp64",
             "wox_sparse_d_optimize_omp_offload_ilp64", "WOX_SPARSE_S_ORDER_OMP_OFFLOAD_LP64",
             "wox_sparse_create_csr_omp_offload_lp64", "wox_sparse_mm_omp_offload_ilp64",
             "wox_sparse_trsv_omp_offload_lp64", "WOX_SPARSE_MV_OMP_OFFLOAD_LP64_",
             "wox_sparse_c_d_create_csr_omp_offload_lp64", "wox_sparse_destroy_omp_offload",
             "WOX_SPARSE_DESTROY_OMP_OFFLOAD", "wox_sparse_destroy_omp_offload_lp64_64",
             "wox_sparse_z_mm_omp_offload_ilp64_64", "wox_sparse_destroy_omp_offload_i4",
             "wox_sparse_destroy_omp_offload_LP64", "WOX_SPARSE_DESTROY_OMP_OFFLOAD_lp64",
             "wox_sparse_DESTROY_omp_offload_lp64", "WOX_SPARSE_destroy_OMP_OFFLOAD_LP64",
             "Wox_sparse_destroy_omp_offload_lp64", "wox_sparse_destroy_omp_offload_lp64__",
             "WOX_SPARSE_Z_MV_OMP_OFFLOAD_ILP64__", "wox_sparse__destroy_omp_offload_lp64",
             "wox_sparse_z_create_csr_omp_offload", "wox_sparse_z_add_omp_offload_lp64",
         }) {
        EXPECT_FALSE(exported(name)) << name;
    }
}

// The rows the family singles out, by their literal names: the eight
// create_csr names in double complex, the first and last of destroy, the
// pass-through cases of the products and solves.
TEST_F(OffloadSparseTableCases, NamedRowsResolveTheirLiteralNames) {
    const std::vector<std::string> literal = {
        "wox_sparse_z_create_csr_omp_offload_lp64",   "wox_sparse_z_create_csr_omp_offload_lp64_",
        "WOX_SPARSE_Z_CREATE_CSR_OMP_OFFLOAD_LP64",   "WOX_SPARSE_Z_CREATE_CSR_OMP_OFFLOAD_LP64_",
        "wox_sparse_z_create_csr_omp_offload_ilp64",  "wox_sparse_z_create_csr_omp_offload_ilp64_",
        "WOX_SPARSE_Z_CREATE_CSR_OMP_OFFLOAD_ILP64",  "WOX_SPARSE_Z_CREATE_CSR_OMP_OFFLOAD_ILP64_",
        "wox_sparse_destroy_omp_offload_lp64",        "WOX_SPARSE_DESTROY_OMP_OFFLOAD_ILP64_",
        "wox_sparse_destroy_omp_offload_lp64_",       "wox_sparse_destroy_omp_offload_ilp64",
        "WOX_SPARSE_SET_MV_HINT_OMP_OFFLOAD_ILP64",   "wox_sparse_set_mv_hint_omp_offload_ilp64",
        "wox_sparse_z_mm_omp_offload_lp64",           "wox_sparse_z_mm_omp_offload_ilp64",
        "WOX_SPARSE_Z_MM_OMP_OFFLOAD_LP64_",          "WOX_SPARSE_Z_MM_OMP_OFFLOAD_ILP64_",
        "wox_sparse_c_mv_omp_offload_ilp64",          "WOX_SPARSE_S_TRSV_OMP_OFFLOAD_LP64_",
        "wox_sparse_s_trsv_omp_offload_lp64",         "wox_sparse_d_trsv_omp_offload_lp64",
        "wox_sparse_d_mv_omp_offload_lp64",           "wox_sparse_c_trsv_omp_offload_lp64",
        "wox_sparse_sp2m_omp_offload_lp64",           "wox_sparse_sp2m_omp_offload_ilp64",
        "WOX_SPARSE_SP2M_OMP_OFFLOAD_ILP64_",
    };
    for (const std::string& name : literal) expect_sparse_offload(name);
}

// Look-alike entries stay apart: the name forms of one unit, the two widths,
// the two hint operations and neighbouring precisions each have their own
// function and back-end name.
TEST_F(OffloadSparseTableCases, LookAlikeEntriesAreSeparate) {
    expect_separate_entries({
        {"wox_sparse_destroy_omp_offload_lp64", "wox_sparse_destroy_omp_offload_lp64_"},
        {"wox_sparse_destroy_omp_offload_lp64", "WOX_SPARSE_DESTROY_OMP_OFFLOAD_LP64"},
        {"WOX_SPARSE_DESTROY_OMP_OFFLOAD_LP64", "WOX_SPARSE_DESTROY_OMP_OFFLOAD_LP64_"},
        {"wox_sparse_destroy_omp_offload_lp64", "wox_sparse_destroy_omp_offload_ilp64"},
        {"WOX_SPARSE_SET_MV_HINT_OMP_OFFLOAD_ILP64", "wox_sparse_set_mv_hint_omp_offload_ilp64"},
        {"wox_sparse_set_mv_hint_omp_offload_lp64", "wox_sparse_set_sv_hint_omp_offload_lp64"},
        {"wox_sparse_z_create_csr_omp_offload_lp64", "wox_sparse_z_create_csr_omp_offload_ilp64"},
        {"wox_sparse_z_mm_omp_offload_lp64", "wox_sparse_c_mm_omp_offload_lp64"},
        {"wox_sparse_d_mv_omp_offload_lp64", "wox_sparse_s_mv_omp_offload_lp64"},
        {"wox_sparse_z_export_csr_omp_offload_ilp64", "wox_sparse_c_export_csr_omp_offload_ilp64"},
        {"wox_sparse_d_trsv_omp_offload_lp64", "WOX_SPARSE_D_TRSV_OMP_OFFLOAD_LP64_"},
        {"wox_sparse_sp2m_omp_offload_lp64", "wox_sparse_sp2m_omp_offload_ilp64"},
    });
}

}  // namespace
