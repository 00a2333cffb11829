// Rows of the sparse inspector-executor family, checked in the generated
// fixture (entries.tsv, named by WOX_ENTRIES_TSV): the C entries (silent
// host stubs, one name and one slot each, resolving their own name), the
// upper-case adapters in front of them (their kind strings, precisions,
// widths and forms), the family's totals, and the name spellings the family
// singles out. The ABI tests prove the stubs and adapters do what their rows
// say; these cases prove the rows say the right thing.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "adapter_kinds.h"
#include "entries_fixture.h"

namespace {

using wox_test::EntryRow;
using wox_test::ends_with;
using wox_test::lower;
using wox_test::upper;

// The C entries of the extended eigensolvers share the name scheme but
// belong to the solver family.
const std::set<std::string> kEigensolverEntries = {"wox_sparse_ee_init", "wox_sparse_d_ev",  "wox_sparse_s_ev",
                                                   "wox_sparse_d_gv",    "wox_sparse_s_gv",  "wox_sparse_d_svd",
                                                   "wox_sparse_s_svd"};

// One adapter row, read.
struct Adapter : wox_test::AdapterParams {
    const EntryRow* row = nullptr;
    // s d c z or none
    std::string precision_name() const { return precision ? std::string(1, precision) : "none"; }
};

// The stem of a C entry: its name without wox_sparse_, the precision letter
// and _64.
std::string stem_of(const std::string& entry, const std::string& precision, bool ilp64) {
    std::string stem = entry.substr(std::string("wox_sparse_").size());
    if (precision != "none") stem = stem.substr(2);
    if (ilp64) stem = stem.substr(0, stem.size() - 3);
    return stem;
}

bool calling_form(const Adapter& a) { return wox_test::calling_form(a.kinds, a.precision); }

class SparseTableCases : public wox_test::EntryTableCases {
protected:
    // The family's C entries, by name.
    static std::map<std::string, const EntryRow*> entries() {
        std::map<std::string, const EntryRow*> out;
        for (const auto& [function, row] : rows_)
            if (row.kind == "host" && row.fail == "silent" && function.rfind("wox_sparse_", 0) == 0 &&
                !kEigensolverEntries.count(function))
                out[function] = &row;
        return out;
    }

    // The family's adapters, by name.
    static std::map<std::string, Adapter> adapters() {
        std::map<std::string, Adapter> out;
        for (const auto& [function, row] : rows_) {
            if (row.kind != "adapter" || kEigensolverEntries.count(row.callee)) continue;
            Adapter adapter;
            EXPECT_TRUE(wox_test::adapter_params(row, adapter)) << function << ": " << row.params;
            adapter.row = &row;
            out[function] = adapter;
        }
        return out;
    }

    static const Adapter& adapter(const std::string& name) {
        static const std::map<std::string, Adapter> all = adapters();
        auto it = all.find(name);
        if (it == all.end()) {
            ADD_FAILURE() << "no adapter " << name;
            static const Adapter none;
            return none;
        }
        return it->second;
    }
};

// ---------------------------------------------------------------- entries

// Every C entry is a silent host stub of its own: one name, one slot of its
// own, resolving exactly its name on the host; the adapter in front of it
// spells its whole name in upper case and calls it.
TEST_F(SparseTableCases, EveryCEntryIsASilentHostStubWithItsOwnSlotAndAdapter) {
    std::set<std::string> slots;
    for (const auto& [name, row] : entries()) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(row->aliases.empty());
        EXPECT_EQ(row->backend, name);
        EXPECT_EQ(row->resolver, "host");
        EXPECT_EQ(row->words, -1);
        EXPECT_TRUE(row->appended.empty());
        ASSERT_EQ(row->slots.size(), 1u);
        EXPECT_TRUE(slots.insert(row->slots[0]).second) << "slot shared";
        EXPECT_TRUE(row->result == "status" || row->result == "none") << row->result;
        const EntryRow* front = find(upper(name));
        ASSERT_NE(front, nullptr) << "no adapter";
        EXPECT_EQ(front->kind, "adapter");
        EXPECT_EQ(front->callee, name);
        EXPECT_EQ(front->result, row->result);
        EXPECT_TRUE(front->slots.empty());
        EXPECT_TRUE(front->aliases.empty());
        // No other spelling of either name.
        for (const std::string& absent : {name + "_", upper(name) + "_", name + "__"})
            EXPECT_FALSE(exported(absent)) << absent;
    }
}

// Every adapter is in front of a C entry of the family, is an ILP64 adapter
// exactly when its name ends in _64, and has the precision of its name.
TEST_F(SparseTableCases, EveryAdapterMatchesItsEntrysName) {
    std::map<std::string, const EntryRow*> c_entries = entries();
    for (const auto& [name, a] : adapters()) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(c_entries.count(a.row->callee)) << a.row->callee;
        EXPECT_EQ(name, upper(a.row->callee));
        EXPECT_EQ(a.ilp64, ends_with(name, "_64"));
        if (a.precision) EXPECT_EQ(a.row->callee.substr(11, 2), a.precision_name() + "_");
        EXPECT_TRUE(a.precision == 0 || std::string("sdcz").find(a.precision) != std::string::npos);
        EXPECT_FALSE(!a.precision && a.kinds.find('S') != std::string::npos) << "S without a precision";
    }
}

// ---------------------------------------------------------------- totals

TEST_F(SparseTableCases, CountsMatchTheStatedTotals) {
    std::map<std::string, const EntryRow*> c_entries = entries();
    std::map<std::string, Adapter> all = adapters();
    int lp64 = 0, twins = 0, status = 0, none = 0;
    std::set<std::string> backends, slots;
    for (const auto& [name, row] : c_entries) {
        (ends_with(name, "_64") ? twins : lp64)++;
        (row->result == "status" ? status : none)++;
        backends.insert(row->backend);
        slots.insert(row->slots.begin(), row->slots.end());
    }
    EXPECT_EQ(c_entries.size(), 806u);
    EXPECT_EQ(lp64, 689);
    EXPECT_EQ(twins, 117);
    EXPECT_EQ(status, 452);
    EXPECT_EQ(none, 354);
    EXPECT_EQ(backends.size(), 806u);
    EXPECT_EQ(slots.size(), 806u);

    int tail = 0, calling = 0;
    std::map<char, int> kinds;
    int parameters = 0;
    size_t shortest = 99, longest = 0;
    for (const auto& [name, a] : all) {
        (calling_form(a) ? calling : tail)++;
        for (char kind : a.kinds) kinds[kind]++;
        parameters += static_cast<int>(a.kinds.size());
        shortest = std::min(shortest, a.kinds.size());
        longest = std::max(longest, a.kinds.size());
    }
    EXPECT_EQ(all.size(), 806u);
    EXPECT_EQ(tail, 768);
    EXPECT_EQ(calling, 38);
    EXPECT_EQ(c_entries.size() + all.size(), 1612u) << "exported names";
    EXPECT_EQ(parameters, 9311);
    EXPECT_EQ(kinds['P'], 5364);
    EXPECT_EQ(kinds['W'], 2766);
    EXPECT_EQ(kinds['E'], 432);
    EXPECT_EQ(kinds['D'], 175);
    EXPECT_EQ(kinds['S'], 566);
    EXPECT_EQ(kinds['C'], 8);
    EXPECT_EQ(shortest, 1u);
    EXPECT_EQ(longest, 26u);
    EXPECT_EQ(adapter("WOX_SPARSE_DESTROY").kinds, "W");
    EXPECT_EQ(adapter("WOX_SPARSE_Z_BSR__G_N_SYPR_NOTR_CC").kinds.size(), 26u);
}

// 203 stems: 160 in all four precisions, 6 in d and s only, 37 without a
// precision; 45 have ILP64 twins. The 354 void entries come from 89 stems,
// none precision-free and none with a twin.
TEST_F(SparseTableCases, StemsPrecisionsAndTwins) {
    std::map<std::string, std::set<std::string>> precisions;
    std::set<std::string> twinned, void_stems;
    for (const auto& [name, a] : adapters()) {
        std::string stem = stem_of(a.row->callee, a.precision_name(), a.ilp64);
        precisions[stem].insert(a.precision_name());
        if (a.ilp64) twinned.insert(stem);
        if (a.row->result == "none") void_stems.insert(stem);
    }
    int four = 0, two = 0, free = 0;
    for (const auto& [stem, set] : precisions) {
        SCOPED_TRACE(stem);
        if (set == std::set<std::string>{"s", "d", "c", "z"}) ++four;
        else if (set == std::set<std::string>{"s", "d"}) ++two;
        else if (set == std::set<std::string>{"none"}) ++free;
        else ADD_FAILURE() << "precisions of a stem";
    }
    EXPECT_EQ(precisions.size(), 203u);
    EXPECT_EQ(four, 160);
    EXPECT_EQ(two, 6);
    EXPECT_EQ(free, 37);
    EXPECT_EQ(twinned.size(), 45u);
    EXPECT_EQ(void_stems.size(), 89u);
    for (const std::string& stem : void_stems) {
        EXPECT_FALSE(twinned.count(stem)) << stem;
        EXPECT_FALSE(precisions[stem].count("none")) << stem;
    }
    EXPECT_EQ(precisions["void_foo"], (std::set<std::string>{"s", "d"}));
    EXPECT_TRUE(void_stems.count("void_foo"));
}

// ---------------------------------------------------------------- forms

// The calling form exactly where the C entry needs more stack slots than the
// adapter receives: these 38 adapters.
TEST_F(SparseTableCases, TheThirtyEightCallingFormAdapters) {
    std::set<std::string> expected = {"WOX_SPARSE_SET_MM_HINT", "WOX_SPARSE_SET_SM_HINT", "WOX_SPARSE_SP2M",
                                      "WOX_SPARSE_SYPR",        "WOX_SPARSE_D_QR",        "WOX_SPARSE_S_QR"};
    for (const char* twin : {"WOX_SPARSE_SET_MM_HINT", "WOX_SPARSE_SET_SM_HINT", "WOX_SPARSE_SP2M", "WOX_SPARSE_SYPR"})
        expected.insert(std::string(twin) + "_64");
    for (const char* p : {"S", "D", "C", "Z"})
        for (const char* stem : {"BSR__G_N_SYPR", "CSR__G_N_SYPR", "DOTMV_SYMGS_KER", "DOTMV_SYMGS_KER_1THR",
                                 "MV_SYMGS_KER", "LU_SMOOTHER", "LU_SMOOTHER_64"})
            expected.insert(std::string("WOX_SPARSE_") + p + "_" + stem);
    ASSERT_EQ(expected.size(), 38u);
    std::set<std::string> calling;
    for (const auto& [name, a] : adapters())
        if (calling_form(a)) calling.insert(name);
    EXPECT_EQ(calling, expected);
    // Tail-jump forms the family names: the descriptor on the stack still fits.
    for (const char* name : {"WOX_SPARSE_Z_SP2MD", "WOX_SPARSE_D_CSR__G_N_SYMGS_DEF", "WOX_SPARSE_D_CREATE_CSR",
                             "WOX_SPARSE_Z_MV_SYMGS_KER_1THR", "WOX_SPARSE_S_CSR_MV_DEF_KER"})
        EXPECT_FALSE(calling_form(adapter(name))) << name;
}

// ---------------------------------------------------------------- rows

// Kind strings of the rows the family singles out, with the exact spelling
// of each adapter and the C entry it calls.
TEST_F(SparseTableCases, RowsTheFamilySinglesOut) {
    struct Case {
        const char* adapter;
        const char* entry;
        const char* kinds;
        const char* result;
    };
    const Case cases[] = {
        {"WOX_SPARSE_D_MV", "wox_sparse_d_mv", "ESWDPSP", "status"},
        {"WOX_SPARSE_D_MV_64", "wox_sparse_d_mv_64", "ESWDPSP", "status"},
        {"WOX_SPARSE_D_CREATE_CSR", "wox_sparse_d_create_csr", "PEWWPPPP", "status"},
        {"WOX_SPARSE_S_CREATE_BSR_64", "wox_sparse_s_create_bsr_64", "PEEWWWPPPP", "status"},
        {"WOX_SPARSE_COPY", "wox_sparse_copy", "WDP", "status"},
        {"WOX_SPARSE_DESTROY_64", "wox_sparse_destroy_64", "W", "status"},
        {"WOX_SPARSE_SET_SORV_HINT_64", "wox_sparse_set_sorv_hint_64", "EWDW", "status"},
        {"WOX_SPARSE_SET_MM_HINT", "wox_sparse_set_mm_hint", "WEDEWW", "status"},
        {"WOX_SPARSE_SP2M", "wox_sparse_sp2m", "EDWEDWEP", "status"},
        {"WOX_SPARSE_Z_SP2MD", "wox_sparse_z_sp2md", "EDWEDWSSPEW", "status"},
        {"WOX_SPARSE_SYPR_64", "wox_sparse_sypr_64", "EWWDPE", "status"},
        {"WOX_SPARSE_D_QR", "wox_sparse_d_qr", "EWDEEPEPE", "status"},
        {"WOX_SPARSE_TRANSPOSEMATRIX", "wox_sparse_transposeMatrix", "WE", "status"},
        {"WOX_SPARSE_Z_DO_ORDER_64", "wox_sparse_z_do_order_64", "W", "status"},
        {"WOX_SPARSE_D_CSRBSR", "wox_sparse_d_csrbsr", "PPPPPPPPPP", "status"},
        {"WOX_SPARSE_S_DOT", "wox_sparse_s_dot", "WPPP", "none"},
        {"WOX_SPARSE_D_VOID_FOO", "wox_sparse_d_void_foo", "ES", "none"},
        {"WOX_SPARSE_Z_ESB_SPDOTMV_4", "wox_sparse_z_ESB_SpDOTMV_4", "WWWWPPPPPPPWSS", "none"},
        {"WOX_SPARSE_C_XESB_SPMV_8", "wox_sparse_c_xESB_SpMV_8", "WWWWPPPPPPWSS", "none"},
        {"WOX_SPARSE_D_BSR0NT_N_MV_KER", "wox_sparse_d_bsr0nt_n_mv_ker", "WWWWSSPPPPPD", "none"},
        {"WOX_SPARSE_D_BSR_NTD_SV_KER", "wox_sparse_d_bsr_ntd_sv_ker", "CWWSPPPP", "status"},
        {"WOX_SPARSE_Z_BSR_NT_SV_NOOPT", "wox_sparse_z_bsr_nt_sv_noopt", "WWWSPPPPPPEWC", "status"},
        {"WOX_SPARSE_S_SV_FWD_KER_N_HIGH_OPT", "wox_sparse_s_sv_fwd_ker_n_high_opt", "WWWPPPPPPPPPPP", "none"},
        {"WOX_SPARSE_Z_ADD_UNSORTED_KER", "wox_sparse_z_add_unsorted_ker", "WWWWWWWWPPPPPPPPPPSP", "none"},
        {"WOX_SPARSE_D_CSR__G_N_SYRK", "wox_sparse_d_csr__g_n_syrk", "EEWWEPPPPWPPPPEPPP", "status"},
        {"WOX_SPARSE_Z_CSR__G_N_SYRKD_ALF_C_KER", "wox_sparse_z_csr__g_n_syrkd_alf_c_ker", "WWWWPPPPWPPPPPSSPW",
         "none"},
        {"WOX_SPARSE_S_BSR__G_N_SYPR", "wox_sparse_s_bsr__g_n_sypr", "EEWWEPPPPWPPPPDPEPPPWWW", "status"},
        {"WOX_SPARSE_Z_BSR__G_N_SYPR_NOTR_CC", "wox_sparse_z_bsr__g_n_sypr_notr_cc",
         "PPPPWWWPPPPWPPPPWPPPPWPPPW", "none"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.adapter);
        const Adapter& a = adapter(c.adapter);
        ASSERT_NE(a.row, nullptr);
        EXPECT_EQ(a.row->callee, c.entry);
        EXPECT_EQ(a.kinds, c.kinds);
        EXPECT_EQ(a.row->result, c.result);
        const EntryRow* entry = find(c.entry);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->backend, c.entry) << "the stem keeps its spelling in the name resolved";
    }
}

// Look-alike entries stay apart: twins, _c_ker/_f_ker pairs and the
// precisions of one stem each resolve their own name.
TEST_F(SparseTableCases, LookAlikeEntriesAreSeparate) {
    expect_separate_entries({{"wox_sparse_d_mv", "wox_sparse_d_mv_64"},
                             {"wox_sparse_destroy", "wox_sparse_destroy_64"},
                             {"wox_sparse_c_do_order", "wox_sparse_c_do_order_64"},
                             {"wox_sparse_d_csr__g_n_syrkd_c_ker", "wox_sparse_d_csr__g_n_syrkd_f_ker"},
                             {"wox_sparse_d_csr_ng_n_mm_c_ker", "wox_sparse_d_csr_ng_n_mm_f_ker"},
                             {"wox_sparse_s_trsm", "wox_sparse_s_trsm_64"},
                             {"wox_sparse_sypr", "wox_sparse_sypr_64"}});
}

// Names that must not exist, in either spelling: twins of the kernel and
// QR stems, complex QR and void_foo, precision forms of the precision-free
// stems and the other way round. A stem keeps its case in the C name.
TEST_F(SparseTableCases, NamesThatMustNotExist) {
    for (const std::string name :
         {"wox_sparse_d_qr_64", "wox_sparse_z_qr", "wox_sparse_c_qr_solve", "wox_sparse_qr_reorder_64",
          "wox_sparse_c_void_foo", "wox_sparse_z_void_foo", "wox_sparse_d_dot_64", "wox_sparse_d_csrbsr_64",
          "wox_sparse_z_ESB_SpDOTMV_4_64", "wox_sparse_d_csr__g_n_syrk_64", "wox_sparse_s_bsr__g_n_sypr_64",
          "wox_sparse_d_sv_fwd_ker0_64", "wox_sparse_d_spmm", "wox_sparse_s_sp2m", "wox_sparse_d_syrk",
          "wox_sparse_z_sypr", "wox_sparse_add", "wox_sparse_sp2md", "wox_sparse_d_destroy"}) {
        EXPECT_FALSE(exported(name)) << name;
        EXPECT_FALSE(exported(upper(name))) << upper(name);
    }
    for (const std::string name : {"wox_sparse_z_esb_spdotmv_4", "wox_sparse_transposematrix",
                                   "wox_sparse_z_xesb_spmv_4"})
        EXPECT_FALSE(exported(name)) << name;
}

// The eigensolver's adapters follow the same rule: their kind strings give
// the calling form for ev, gv and svd and the tail jump for init.
TEST_F(SparseTableCases, EigensolverAdaptersAreGeneratedByTheSameRule) {
    struct Case {
        const char* adapter;
        const char* kinds;
        bool calling;
    };
    for (const Case& c : {Case{"WOX_SPARSE_EE_INIT", "P", false}, Case{"WOX_SPARSE_D_EV", "PPWDEPPPP", true},
                          Case{"WOX_SPARSE_S_EV", "PPWDEPPPP", true}, Case{"WOX_SPARSE_D_GV", "PPWDWDEPPPP", true},
                          Case{"WOX_SPARSE_S_GV", "PPWDWDEPPPP", true}, Case{"WOX_SPARSE_D_SVD", "PPPWDEPPPPP", true},
                          Case{"WOX_SPARSE_S_SVD", "PPPWDEPPPPP", true}}) {
        SCOPED_TRACE(c.adapter);
        const EntryRow* row = find(c.adapter);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->kind, "adapter");
        EXPECT_EQ(row->callee, lower(c.adapter));
        std::vector<std::string> fields = wox_test::split(row->params, '/');
        ASSERT_EQ(fields.size(), 3u);
        EXPECT_EQ(fields[0], c.kinds);
        EXPECT_EQ(fields[2], "lp64");
        EXPECT_EQ(wox_test::calling_form(fields[0], 0), c.calling);
    }
}

}  // namespace
