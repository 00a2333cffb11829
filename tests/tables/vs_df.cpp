// Rules of the statistics and data-fitting family's tables, checked over
// every function of the family in the generated fixture: the forms each
// kind of routine has, which of them share a slot, what their Fortran forms
// read, and names the family must not export. What each function is, row
// by row, is pinned by the ABI list.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "table_rules.h"

namespace {

using namespace wox_test;

const FamilyFixture& fixture() { return family_fixture("vs_df"); }

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// What the Fortran forms of a dereferencing row read, without commas; empty
// for other rows.
std::string reads_of(const EntryRow& row) { return letters(param(row, "reads")); }

bool at(const std::string& text, size_t pos, const std::string& part) {
    return text.size() >= pos + part.size() && text.compare(pos, part.size(), part) == 0;
}

// The kinds of routine of the family, told by the back-end name a function
// resolves.
enum class Group { kDataFitting, kDistribution, kSummaryStatistics, kConvolution, kStream, kUnknown };

Group group_of(const std::string& backend) {
    const std::string low = lower(backend);
    auto precision_at = [&](size_t pos) {
        return backend.size() > pos && contains("sdicz", std::string(1, backend[pos]));
    };
    if (starts_with(backend, "df")) return Group::kDataFitting;
    if (at(backend, 0, "v") && precision_at(1) && at(backend, 2, "Rng")) return Group::kDistribution;
    if (!starts_with(low, "vsl")) return Group::kUnknown;
    for (size_t pos : {size_t(3), size_t(4)}) {
        if (pos == 4 && !precision_at(3)) break;
        if (at(backend, pos, "SS")) return Group::kSummaryStatistics;
        if (at(low, pos, "conv") || at(low, pos, "corr")) return Group::kConvolution;
    }
    return Group::kStream;
}

// The first names of `rows`.
std::set<std::string> functions_of(const std::vector<const EntryRow*>& rows) {
    std::set<std::string> out;
    for (const EntryRow* row : rows) out.insert(row->function);
    return out;
}

// The function whose first name is `name`, of any family; null when none.
const EntryRow* find(const std::string& name) { return fixture().find(name); }

// The family's functions of `group` by the back-end name they resolve.
std::map<std::string, std::vector<const EntryRow*>> by_backend(Group group) {
    std::map<std::string, std::vector<const EntryRow*>> out;
    for (const EntryRow* row : fixture().family)
        if (group_of(row->backend) == group) out[row->backend].push_back(row);
    return out;
}

const SlotUse& fixture_slots() {
    static const SlotUse use = slot_use(fixture().rows);
    return use;
}

// The Fortran forms x_ and X_ of the C name `c` read through their
// addresses, with one read list; returns x_, or null when absent.
const EntryRow* dereferencing_forms(const std::string& c) {
    const EntryRow* lower_form = find(lower(c) + "_");
    const EntryRow* upper_form = find(upper(c) + "_");
    EXPECT_NE(lower_form, nullptr) << lower(c) + "_";
    EXPECT_NE(upper_form, nullptr) << upper(c) + "_";
    if (!lower_form || !upper_form) return nullptr;
    for (const EntryRow* row : {lower_form, upper_form}) {
        EXPECT_EQ(row->kind, "deref") << row->function;
        EXPECT_EQ(param(*row, "spelling"), "f") << row->function;
    }
    EXPECT_EQ(reads_of(*lower_form), reads_of(*upper_form));
    return lower_form;
}

// Every function belongs to one kind of routine, is a function of its own
// (only a convolution Fortran entry has aliases), resolves on the host and
// ends a failed resolution with the exit rule.
TEST(VsDfTables, EveryFunctionResolvesOnTheHostAndExitsOnFailure) {
    SCOPED_TRACE("see the stubs and namings in entries/vs_df/family.tbl");
    int functions = 0;
    for (const EntryRow* row : fixture().family) {
        ++functions;
        SCOPED_TRACE(row->function);
        Group group = group_of(row->backend);
        EXPECT_NE(group, Group::kUnknown) << "resolves " << row->backend;
        if (group != Group::kConvolution) EXPECT_TRUE(row->aliases.empty());
        EXPECT_EQ(row->resolver, "host");
        EXPECT_EQ(row->fail, "exit");
    }
    EXPECT_GT(functions, 0);
}

// A data-fitting C name r has three functions, r, x_ and X_, each with
// slots of its own: width-dispatch stubs with an LP64 and an ILP64 slot and
// one parameter list, or (without an integer to widen) three host stubs.
// The width comes from the interface layer, never from a name: no _64
// names. The task comes first, its handle (H), or the address of the
// variable a creator stores it in (A); the s and d forms of a routine take
// the same parameters.
TEST(VsDfTables, DataFittingNamesHaveThreeFormsWithSlotsOfTheirOwn) {
    SCOPED_TRACE(
        "see the df namings in entries/vs_df/family.tbl and data_fitting.tbl, and \"Precision twins\" in "
        "entries/README.md");
    const SlotUse& use = fixture_slots();
    std::map<std::string, std::vector<const EntryRow*>> groups = by_backend(Group::kDataFitting);
    ASSERT_FALSE(groups.empty());
    for (const auto& [r, rows] : groups) {
        SCOPED_TRACE(r);
        EXPECT_EQ(functions_of(rows), (std::set<std::string>{r, lower(r) + "_", upper(r) + "_"}));
        const EntryRow* c = find(r);
        ASSERT_NE(c, nullptr);
        const bool width = c->kind == "width";
        for (const EntryRow* row : rows) {
            SCOPED_TRACE(row->function);
            for (const std::string& slot : row->slots)
                EXPECT_EQ(use.holders.at(slot), 1) << "slot " << slot << " shared";
            if (!width) {
                EXPECT_EQ(row->kind, "host");
                EXPECT_EQ(row->slots.size(), 1u);
                continue;
            }
            EXPECT_EQ(row->kind, row == c ? "width" : "width_ref");
            ASSERT_EQ(row->slots.size(), 2u);
            EXPECT_TRUE(ends_with(row->slots[0], "_lp")) << row->slots[0];
            EXPECT_TRUE(ends_with(row->slots[1], "_ilp")) << row->slots[1];
            EXPECT_EQ(row->params, c->params);
            EXPECT_EQ(row->words, static_cast<int>(row->params.size()));
        }
        if (!width) continue;
        const std::string& params = c->params;
        ASSERT_FALSE(params.empty());
        EXPECT_EQ(params[0], contains(r, "NewTask") ? 'A' : 'H') << params;
        EXPECT_EQ(params.find_first_not_of("INP", 1), std::string::npos) << params;
        if (starts_with(r, "dfs") || starts_with(r, "dfd")) {
            const EntryRow* other = find(std::string(starts_with(r, "dfs") ? "dfd" : "dfs") + r.substr(3));
            ASSERT_NE(other, nullptr) << "no other precision";
            EXPECT_EQ(other->params, params);
        }
    }
}

// A stream operation's forms share one slot, resolving its C name r: r, its
// _64 form where it has one, and the Fortran forms x_ and X_, which read
// their arguments' addresses; integers keep their width in every form, so
// nothing is read at the interface width (n). The seed forms of the
// parameter-array creator rEx live in its slot. The file operations' C
// forms append -1 where the Fortran forms have the name's hidden length;
// the Fortran forms share a second slot, resolving the back end's x_.
TEST(VsDfTables, StreamOperationsShareOneSlotPerBackEndName) {
    SCOPED_TRACE("see the stream naming in entries/vs_df/family.tbl and streams.tbl");
    const SlotUse& use = fixture_slots();
    std::map<std::string, std::vector<const EntryRow*>> groups = by_backend(Group::kStream);
    ASSERT_FALSE(groups.empty());
    for (const auto& [r, rows] : groups) {
        SCOPED_TRACE(r);
        expect_one_slot_of_their_own(rows, r, use);
        std::set<std::string> names = functions_of(rows);
        if (ends_with(r, "_")) {  // the Fortran file forms
            EXPECT_EQ(names, (std::set<std::string>{r, upper(r)}));
            for (const EntryRow* row : rows) EXPECT_EQ(row->kind, "host") << row->function;
            continue;
        }
        const EntryRow* c = find(r);
        ASSERT_NE(c, nullptr);
        std::set<std::string> want = {r};
        if (find(r + "_64")) want.insert(r + "_64");
        if (c->kind == "stream_file") {
            for (const EntryRow* row : rows) {
                EXPECT_EQ(row->kind, "stream_file") << row->function;
                EXPECT_EQ(row->words, 2) << row->function;
                EXPECT_EQ(row->appended, std::vector<std::string>{"-1"}) << row->function;
            }
            const EntryRow* fortran = find(lower(r) + "_");
            ASSERT_NE(fortran, nullptr) << "no Fortran file forms";
            EXPECT_EQ(fortran->backend, lower(r) + "_");
            EXPECT_EQ(names, want);
            continue;
        }
        EXPECT_EQ(c->kind, "host");
        want.insert(lower(r) + "_");
        want.insert(upper(r) + "_");
        const EntryRow* fortran = dereferencing_forms(r);
        if (fortran) EXPECT_EQ(reads_of(*fortran).find_first_not_of("ahiqsd"), std::string::npos);
        for (const EntryRow* row : rows) {
            if (row->kind != "seed_stream" && row->kind != "seed_stream_ref") continue;
            ASSERT_TRUE(ends_with(r, "Ex")) << row->function << " in the slot of " << r;
            const std::string seed = r.substr(0, r.size() - 2);
            const bool c_form = row->kind == "seed_stream";
            EXPECT_TRUE(c_form ? row->function == seed || row->function == seed + "_64"
                               : row->function == lower(seed) + "_" || row->function == upper(seed) + "_")
                << row->function;
            want.insert(row->function);
        }
        if (find(r + "_64")) EXPECT_EQ(find(r + "_64")->kind, "host");
        EXPECT_EQ(names, want);
    }
}

// A distribution r, its Fortran forms X_ and x_ and any second spelling of
// its C name share one slot, resolving r; r_64 has a slot of its own,
// resolving r_64, and no Fortran forms. The Fortran forms read method,
// stream, n and the result array first, then the distribution's own
// parameters: 32-bit integers, addresses, and reals of its precision.
TEST(VsDfTables, DistributionsShareOneSlotAndTheirWideFormHasItsOwn) {
    SCOPED_TRACE("see the rng naming in entries/vs_df/family.tbl and distributions.tbl");
    const SlotUse& use = fixture_slots();
    std::map<std::string, std::vector<const EntryRow*>> groups = by_backend(Group::kDistribution);
    ASSERT_FALSE(groups.empty());
    for (const auto& [r, rows] : groups) {
        SCOPED_TRACE(r);
        expect_one_slot_of_their_own(rows, r, use);
        for (const EntryRow* row : rows) {
            if (row->kind == "host") continue;
            EXPECT_TRUE(row->function == lower(r) + "_" || row->function == upper(r) + "_") << row->function;
        }
        if (ends_with(r, "_64")) {
            EXPECT_EQ(functions_of(rows), std::set<std::string>{r});
            EXPECT_TRUE(groups.count(r.substr(0, r.size() - 3))) << "no distribution of this _64 form";
            continue;
        }
        EXPECT_TRUE(groups.count(r + "_64")) << "no _64 form";
        for (const std::string& name : functions_of(rows)) {
            if (name == r || name == lower(r) + "_" || name == upper(r) + "_") continue;
            EXPECT_EQ(upper(name), upper(r)) << name << " is no second spelling of " << r;
            EXPECT_EQ(find(name)->kind, "host") << name;
        }
        const EntryRow* fortran = dereferencing_forms(r);
        if (!fortran) continue;
        const std::string reads = reads_of(*fortran);
        SCOPED_TRACE(reads);
        EXPECT_TRUE(starts_with(reads, "nhna"));
        EXPECT_EQ(reads.find_first_not_of("iads", 4), std::string::npos);
        if (r[1] == 's') EXPECT_EQ(reads.find('d'), std::string::npos);
        if (r[1] == 'd') EXPECT_EQ(reads.find('s'), std::string::npos);
    }
}

// A summary-statistics C name r has three functions, r, x_ and X_, each
// with a slot of its own although all resolve r; a task creator also has
// r_64, resolving r_64, and no other routine has a _64 form. Creating and
// deleting a task pass addresses only; every other routine reads the task
// first.
TEST(VsDfTables, SummaryStatisticsFormsHaveSlotsOfTheirOwn) {
    SCOPED_TRACE("see the ss naming in entries/vs_df/family.tbl and summary_stats.tbl");
    const SlotUse& use = fixture_slots();
    std::map<std::string, std::vector<const EntryRow*>> groups = by_backend(Group::kSummaryStatistics);
    ASSERT_FALSE(groups.empty());
    for (const auto& [r, rows] : groups) {
        SCOPED_TRACE(r);
        for (const EntryRow* row : rows)
            for (const std::string& slot : row->slots)
                EXPECT_EQ(use.holders.at(slot), 1) << "slot " << slot << " shared";
        if (ends_with(r, "_64")) {
            EXPECT_EQ(functions_of(rows), std::set<std::string>{r});
            EXPECT_TRUE(contains(r, "NewTask")) << "a _64 form of a routine that creates no task";
            EXPECT_TRUE(groups.count(r.substr(0, r.size() - 3)));
            continue;
        }
        EXPECT_EQ(functions_of(rows), (std::set<std::string>{r, lower(r) + "_", upper(r) + "_"}));
        EXPECT_EQ(groups.count(r + "_64"), contains(r, "NewTask") ? 1u : 0u) << "_64 form";
        ASSERT_NE(find(r), nullptr);
        EXPECT_EQ(find(r)->kind, "host");
        const EntryRow* fortran = dereferencing_forms(r);
        if (!fortran) continue;
        const std::string reads = reads_of(*fortran);
        SCOPED_TRACE(reads);
        EXPECT_EQ(reads.find_first_not_of("hiqa"), std::string::npos);
        if (contains(r, "NewTask") || contains(r, "DeleteTask")) {
            EXPECT_EQ(reads.find_first_not_of('a'), std::string::npos);
        } else {
            EXPECT_TRUE(starts_with(reads, "h"));
            EXPECT_EQ(reads.find('h', 1), std::string::npos);
        }
    }
}

// Each convolution or correlation operation r has a C entry r and a Fortran
// entry under x, x_ and X_ resolving the back end's x, each with a slot of
// its own and no _64 form. Convolution and correlation mirror each other,
// and an operation with a precision has all four.
TEST(VsDfTables, ConvolutionHasACAndAFortranEntryPerOperation) {
    SCOPED_TRACE("see the conv naming in entries/vs_df/family.tbl and conv_corr.tbl");
    const SlotUse& use = fixture_slots();
    std::map<std::string, std::vector<const EntryRow*>> groups = by_backend(Group::kConvolution);
    ASSERT_FALSE(groups.empty());
    std::map<std::string, std::string> precisions;  // operation with '?' -> its letters
    std::set<std::string> fortran_entries, c_entries;  // the latter in lower case
    for (const auto& [r, rows] : groups) {
        SCOPED_TRACE(r);
        ASSERT_EQ(rows.size(), 1u);
        const EntryRow* row = rows.front();
        EXPECT_EQ(row->kind, "host");
        ASSERT_EQ(row->slots.size(), 1u);
        EXPECT_EQ(use.holders.at(row->slots[0]), 1) << "slot shared";
        EXPECT_EQ(row->function, r);
        if (r == lower(r)) {
            EXPECT_EQ(row->aliases, (std::set<std::string>{r + "_", upper(r) + "_"}));
            fortran_entries.insert(r);
            continue;
        }
        EXPECT_TRUE(row->aliases.empty());
        EXPECT_TRUE(groups.count(lower(r))) << "no Fortran entry";
        c_entries.insert(lower(r));
        const bool conv = contains(r, "Conv");
        std::string mirror = r;
        mirror.replace(r.find(conv ? "Conv" : "Corr"), 4, conv ? "Corr" : "Conv");
        EXPECT_TRUE(groups.count(mirror)) << "no " << mirror;
        if (r.compare(3, 4, "Conv") != 0 && r.compare(3, 4, "Corr") != 0)
            precisions[r.substr(0, 3) + "?" + r.substr(4)] += r[3];
    }
    EXPECT_EQ(fortran_entries, c_entries) << "Fortran and C entries of one operation";
    for (const auto& [operation, letters] : precisions)
        EXPECT_EQ(std::set<char>(letters.begin(), letters.end()), (std::set<char>{'s', 'd', 'c', 'z'})) << operation;
}

// Names the family must not export: _64 forms of the stream operations that
// have none, and other spellings of the family's names.
TEST(VsDfTables, NamesTheFamilyMustNotExport) {
    SCOPED_TRACE("see the namings in entries/vs_df/family.tbl and the forms column of streams.tbl");
    for (const char* name :
         {"vslGetNumRegBrngs_64", "vslRegisterBrng_64", "vsliNewAbstractStream_64", "vsldNewAbstractStream_64",
          "vslGetStreamStateBrng_64", "vslGetBrngProperties_64", "vslnewstream_64_", "VSLNEWSTREAM",
          "vslsavestreamf", "vsrngcauchy", "vsRngCauchy_64_", "dfdnewtask1d", "DFDNEWTASK1D", "vsldconvexec__"})
        EXPECT_FALSE(fixture().exports(name)) << name;
}

}  // namespace
