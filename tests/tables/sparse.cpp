// Rules of the sparse family's tables, checked over every function of the
// family in the generated fixture: each routine is a silent C entry with a
// slot of its own and the upper-case adapter in front of it; the adapter's
// width and precision follow the entry's name; twins and precisions of one
// stem agree; and names the family must not export. What each function is,
// row by row, is pinned by the ABI list.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "adapter_kinds.h"
#include "table_rules.h"

namespace {

using namespace wox_test;

const FamilyFixture& fixture() { return family_fixture("sparse"); }

const std::string kPrefix = "wox_sparse_";

// A C entry wox_sparse_[<p>_]<stem>[_64] read from its name.
struct Routine {
    std::string stem;
    std::string precision;  // s d c z, or none
    bool twin = false;      // the ILP64 twin, _64
};

Routine routine_of(const std::string& entry) {
    Routine out;
    std::string rest = entry.substr(kPrefix.size());
    out.twin = ends_with(rest, "_64");
    if (out.twin) rest.resize(rest.size() - 3);
    if (rest.size() > 2 && rest[1] == '_' && std::string("sdcz").find(rest[0]) != std::string::npos) {
        out.precision = rest.substr(0, 1);
        rest = rest.substr(2);
    } else {
        out.precision = "none";
    }
    out.stem = rest;
    return out;
}

const std::vector<const EntryRow*>& family() { return fixture().family; }

// The C entries of the family.
std::vector<const EntryRow*> entries() {
    std::vector<const EntryRow*> out;
    for (const EntryRow* row : family())
        if (row->kind == "host") out.push_back(row);
    return out;
}

const EntryRow* find_in_family(const std::string& function) { return fixture().find_in_family(function); }

// The adapter in front of the C entry `entry`, read; false when absent.
bool adapter_of(const std::string& entry, AdapterParams& out) {
    const EntryRow* adapter = find_in_family(upper(entry));
    return adapter && adapter->kind == "adapter" && adapter->callee == entry && adapter_params(*adapter, out);
}

// The family holds C entries and adapters only, one adapter per entry: the
// entry's name in upper case, calling it, with its result, and no name,
// slot or back-end name of its own beyond that.
TEST(SparseTables, EveryCEntryHasExactlyOneAdapterNamedInUpperCase) {
    SCOPED_TRACE("see the forms in entries/sparse/family.tbl");
    std::map<std::string, int> adapters_of;
    size_t entries = 0;
    for (const EntryRow* row : family()) {
        SCOPED_TRACE(row->function);
        if (row->kind == "host") {
            ++entries;
            continue;
        }
        ASSERT_EQ(row->kind, "adapter");
        ++adapters_of[row->callee];
        EXPECT_EQ(row->function, upper(row->callee));
        EXPECT_TRUE(row->aliases.empty());
        EXPECT_TRUE(row->slots.empty());
        EXPECT_TRUE(row->backend.empty());
        const EntryRow* entry = find_in_family(row->callee);
        ASSERT_NE(entry, nullptr) << "calls " << row->callee;
        EXPECT_EQ(entry->kind, "host");
        EXPECT_EQ(row->result, entry->result);
    }
    EXPECT_GT(entries, 0u);
    EXPECT_EQ(adapters_of.size(), entries) << "C entries without an adapter";
    for (const auto& [callee, count] : adapters_of) EXPECT_EQ(count, 1) << callee;
}

// A C entry passes its call on untouched under its one name, resolving
// exactly that name (the stem keeps its case) through a slot no other
// function shares; a missing routine makes it return silently, 0 or
// nothing: its result is a sparse status or none.
TEST(SparseTables, EveryCEntryIsASilentHostStubWithASlotOfItsOwn) {
    SCOPED_TRACE(
        "see the C entries in entries/sparse/family.tbl and \"Slots and back-end names\" in entries/README.md");
    std::map<std::string, int> holders = slot_use(fixture().rows).holders;
    for (const EntryRow* row : entries()) {
        SCOPED_TRACE(row->function);
        EXPECT_TRUE(starts_with(row->function, kPrefix));
        EXPECT_TRUE(row->aliases.empty());
        EXPECT_EQ(row->backend, row->function);
        EXPECT_EQ(row->resolver, "host");
        EXPECT_EQ(row->fail, "silent");
        EXPECT_EQ(row->words, -1);
        EXPECT_TRUE(row->appended.empty());
        EXPECT_TRUE(row->result == "status" || row->result == "none") << row->result;
        ASSERT_EQ(row->slots.size(), 1u);
        EXPECT_EQ(holders[row->slots[0]], 1) << "slot " << row->slots[0] << " shared";
    }
}

// An adapter is an ILP64 adapter exactly when its entry is a twin (_64),
// and reads its scalars at the precision the entry's name gives.
TEST(SparseTables, AdaptersTakeTheWidthAndPrecisionOfTheEntrysName) {
    SCOPED_TRACE("see the adapters in entries/sparse/family.tbl");
    for (const EntryRow* row : entries()) {
        SCOPED_TRACE(row->function);
        AdapterParams adapter;
        ASSERT_TRUE(adapter_of(row->function, adapter));
        Routine routine = routine_of(row->function);
        EXPECT_EQ(adapter.ilp64, routine.twin);
        EXPECT_EQ(adapter.precision ? std::string(1, adapter.precision) : "none", routine.precision);
    }
}

// A stem exists in all four precisions, in the real two, or without a
// precision; its routines take the same parameter kinds and return the same
// result; and either every routine of the stem has an ILP64 twin with its
// parameters and result, or none has.
TEST(SparseTables, RoutinesOfAStemAgreeInPrecisionsParametersAndTwins) {
    SCOPED_TRACE("see the stems in entries/sparse/family.tbl and \"Precision twins\" in entries/README.md");
    struct Stem {
        std::set<std::string> precisions;
        std::set<std::string> twinned;
        std::string kinds, result, first;
    };
    std::map<std::string, Stem> stems;
    for (const EntryRow* row : entries()) {
        SCOPED_TRACE(row->function);
        Routine routine = routine_of(row->function);
        AdapterParams adapter;
        ASSERT_TRUE(adapter_of(row->function, adapter));
        Stem& stem = stems[routine.stem];
        if (stem.first.empty()) {
            stem.first = row->function;
            stem.kinds = adapter.kinds;
            stem.result = row->result;
        }
        EXPECT_EQ(adapter.kinds, stem.kinds) << "kinds of " << stem.first;
        EXPECT_EQ(row->result, stem.result) << "result of " << stem.first;
        (routine.twin ? stem.twinned : stem.precisions).insert(routine.precision);
    }
    const std::set<std::set<std::string>> allowed = {{"s", "d", "c", "z"}, {"s", "d"}, {"none"}};
    for (const auto& [name, stem] : stems) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(allowed.count(stem.precisions)) << testing::PrintToString(stem.precisions);
        EXPECT_TRUE(stem.twinned.empty() || stem.twinned == stem.precisions)
            << "twins of " << testing::PrintToString(stem.twinned);
    }
}

// Names the family must not export: ILP64 twins of the kernel, service and
// QR stems, complex forms of QR and of void_foo, and a stem spelt in another
// case than its own.
TEST(SparseTables, NamesTheFamilyMustNotExport) {
    SCOPED_TRACE("see the stems without twins or with a case of their own in entries/sparse/family.tbl");
    for (const std::string name :
         {"wox_sparse_d_qr_64", "wox_sparse_qr_reorder_64", "wox_sparse_s_qr_solve_64", "wox_sparse_set_qr_hint_64",
          "wox_sparse_d_dot_64", "wox_sparse_d_csrbsr_64", "wox_sparse_optimize_csr_mv_64",
          "wox_sparse_transposeMatrix_64", "wox_sparse_z_ESB_SpDOTMV_4_64", "wox_sparse_d_csr__g_n_syrk_64",
          "wox_sparse_s_bsr__g_n_sypr_64", "wox_sparse_d_sv_fwd_ker0_64", "wox_sparse_c_csr_mv_def_ker_64",
          "wox_sparse_z_qr", "wox_sparse_c_qr_solve", "wox_sparse_c_void_foo", "wox_sparse_z_void_foo"}) {
        EXPECT_EQ(fixture().find(name), nullptr) << name;
        EXPECT_EQ(fixture().find(upper(name)), nullptr) << upper(name);
    }
    for (const char* name : {"wox_sparse_transposematrix", "wox_sparse_z_esb_spdotmv_4", "wox_sparse_c_xesb_spmv_8"})
        EXPECT_EQ(fixture().find(name), nullptr) << name;
}

}  // namespace
