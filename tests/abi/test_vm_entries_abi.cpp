// The vector-math templates of the generated tables at the ABI, every row of
// the fixture of kinds deref, vm_mode and vm_widen, through the recording
// back end, under the interface layer the process runs with: the values of
// the read list at their widths (each against an inaccessible page), the
// mode forms' order of events (the slot filled and the lock released, then
// VMLSETMODE_ with the caller's mode in a cell of the stub, the routine with
// the plain form's arguments, VMLSETMODE_ with the previous mode), their
// stack argument in an area of their own, and the widening stubs' 32-bit
// argument and extended result; first and later calls.
#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "abi_call.h"
#include "entries_fixture.h"
#include "read_list_model.h"
#include "wox_record.h"
#include "wox_rt_service.h"

// ---------------------------------------------------------------- interposers
// The stubs call the lock, the unlock and VMLSETMODE_ through their exported
// names, so these definitions in the executable take their place.
namespace {

template <typename F>
F next_definition(const char* name) {
    void* symbol = dlsym(RTLD_NEXT, name);
    if (!symbol) std::abort();
    F function;
    std::memcpy(&function, &symbol, sizeof function);
    return function;
}

std::atomic<int> locks{0}, unlocks{0};

struct ModeCall {
    const uint32_t* cell;
    uint32_t mode;
    int unlocks;           // unlocks seen by then
    wox_record routine;    // the back end's record as it stood (the routine's, in the second call)
};
std::vector<ModeCall> mode_calls;
uint32_t next_previous_mode = 0;

}  // namespace

extern "C" volatile int* wox_sdl_lock(void) {
    static auto real = next_definition<volatile int* (*)()>("wox_sdl_lock");
    locks.fetch_add(1);
    return real();
}

extern "C" int wox_sdl_unlock(void) {
    static auto real = next_definition<int (*)()>("wox_sdl_unlock");
    int result = real();
    unlocks.fetch_add(1);
    return result;
}

extern "C" uint32_t VMLSETMODE_(const uint32_t* mode) {
    mode_calls.push_back({mode, *mode, unlocks.load(), wox_last_call});
    return next_previous_mode;
}

namespace {

using wox_test::EntryRow;
using wox_test::Expected;
using wox_test::GuardedArena;
using wox_test::mix;
using wox_test::word_of;

const std::vector<EntryRow>& entries() {
    static const std::vector<EntryRow> rows = wox_test::load_entries_or_abort(WOX_ENTRIES_TSV);
    return rows;
}

std::string param(const EntryRow& row, const std::string& key) {
    for (const std::string& field : wox_test::split(row.params, ' '))
        if (field.rfind(key + "=", 0) == 0) {
            std::string value = field.substr(key.size() + 1);
            value.erase(std::remove(value.begin(), value.end(), ','), value.end());
            return value;
        }
    return "";
}

void* entry(const EntryRow& row) {
    static void* library = dlopen(WOX_LIBRARY_PATH, RTLD_LAZY | RTLD_NOLOAD);
    void* address = dlsym(library, row.function.c_str());
    if (!address) std::abort();
    return address;
}

bool layer64() { return (wox_determine_interface_layer() & 1) != 0; }

class VmEntries : public ::testing::Test {
protected:
    void SetUp() override {
        const char* path = std::getenv("LD_LIBRARY_PATH");
        if (!path || std::string(path).find("/recording-full") == std::string::npos)
            GTEST_SKIP() << "runs with the full recording stand-ins";
    }

    // Runs `check` on a first and a later call of every row of `kind`,
    // counting the locks: one on the first call of a slot, none after.
    template <typename Check>
    void for_each_row(const std::string& kind, Check check) {
        uint64_t seed = layer64() ? 0x64 : 0x32;
        int rows = 0;
        for (const EntryRow& row : entries()) {
            if (row.kind != kind) continue;
            ++rows;
            bool fresh = std::none_of(row.slots.begin(), row.slots.end(),
                                      [&](const std::string& slot) { return filled_.count(slot) != 0; });
            for (bool first : {true, false}) {
                SCOPED_TRACE(row.function + (first ? " (first call)" : " (later call)"));
                int before = locks.load();
                check(row, first && fresh, seed);
                EXPECT_EQ(locks.load() - before, first && fresh ? 1 : 0) << "slot filled once, then no lock";
                if (HasFatalFailure()) return;
            }
            filled_.insert(row.slots.begin(), row.slots.end());
        }
        EXPECT_GT(rows, 0) << "no " << kind << " rows";
    }

    static inline std::set<std::string> filled_;
    GuardedArena arena_;
};

// Common to every call that returns to the caller.
void expect_caller_state_kept(const AbiCall& call) {
    EXPECT_EQ(call.rsp_after, call.rsp_before);
    EXPECT_EQ(std::memcmp(call.callee_saved_after, call.callee_saved, sizeof call.callee_saved), 0);
}

TEST_F(VmEntries, DereferencingStubsReadTheirListAtTheLayersWidths) {
    for_each_row("deref", [&](const EntryRow& row, bool, uint64_t& seed) {
        AbiCall call = wox_test::patterned_call(entry(row), seed++);
        bool eight = param(row, "spelling") == "f64" || layer64();
        Expected want = wox_test::arrange_reads(param(row, "reads"), eight, call, arena_, seed);
        wox_last_call.reply_rax = mix(seed);
        uint64_t calls = wox_last_call.calls;
        wox_abi_call(&call);
        ASSERT_EQ(wox_last_call.calls, calls + 1);
        ASSERT_STREQ(wox_last_call.name, row.backend.c_str());
        wox_test::expect_received(wox_last_call, call, want, true);
        // A tail transfer: the routine returns its result to the caller.
        EXPECT_EQ(wox_last_call.entry_rsp, call.rsp_before - 8);
        EXPECT_EQ(call.ret_rax, wox_last_call.reply_rax);
        expect_caller_state_kept(call);
    });
}

TEST_F(VmEntries, ModeFormsRunTheRoutineBetweenTwoModeSettings) {
    for_each_row("vm_mode", [&](const EntryRow& row, bool fresh, uint64_t& seed) {
        std::string reads = param(row, "reads");
        bool by_value = param(row, "spelling") == "c";
        AbiCall call = wox_test::patterned_call(entry(row), seed++);
        Expected want;
        uint32_t mode;
        uint64_t mode_pointer = 0;
        int integers = static_cast<int>(std::count_if(
            reads.begin(), reads.end(), [](char c) { return std::string("nhqia").find(c) != std::string::npos; }));
        if (by_value) {
            // The plain form's arguments as received; the mode (upper half
            // set) after its integer arguments.
            uint64_t word = word_of(call, integers + 1) | 0xffff000000000000ull;
            word_of(call, integers + 1) = word;
            mode = static_cast<uint32_t>(word);
            for (int position = 1; position <= integers; ++position)
                want.integers.push_back({position, word_of(call, position)});
        } else {
            bool eight = param(row, "spelling") == "f64" || layer64();
            want = wox_test::arrange_reads(reads, eight, call, arena_, seed);
            mode = static_cast<uint32_t>(mix(seed));
            int position = static_cast<int>(reads.size()) + 1;
            mode_pointer = arena_.place(position, &mode, 4);
            word_of(call, position) = mode_pointer;
        }
        mode_calls.clear();
        next_previous_mode = static_cast<uint32_t>(mix(seed));
        int unlocks_before = unlocks.load();
        uint64_t calls = wox_last_call.calls;
        wox_abi_call(&call);

        ASSERT_EQ(mode_calls.size(), 2u) << "VMLSETMODE_ twice, through the exported symbol";
        EXPECT_EQ(mode_calls[0].mode, mode) << "the caller's mode, 32 bits";
        EXPECT_NE(reinterpret_cast<uint64_t>(mode_calls[0].cell), mode_pointer) << "a cell of the stub's own";
        EXPECT_EQ(mode_calls[0].unlocks - unlocks_before, fresh ? 1 : 0) << "the lock is released first";
        EXPECT_EQ(mode_calls[1].mode, next_previous_mode) << "then the previous mode";
        EXPECT_EQ(wox_last_call.calls, calls + 1) << "the routine once";
        // The routine ran between the two: its record is the one the second
        // call found.
        const wox_record& routine = mode_calls[1].routine;
        EXPECT_EQ(routine.calls, calls + 1);
        EXPECT_STREQ(routine.name, row.backend.c_str());
        if (by_value) {
            // The registers of its integers and of its scalars, bit for bit.
            for (int position = 1; position <= std::min(integers, 6); ++position)
                EXPECT_EQ(routine.gpr[position - 1], call.gpr[position - 1]) << "register " << position;
            size_t vectors = 0;
            for (char letter : reads) vectors += letter == 'z' ? 2 : std::string("sdc").find(letter) != std::string::npos;
            EXPECT_EQ(std::memcmp(routine.xmm, call.xmm, 16 * vectors), 0) << "vector registers bit for bit";
            for (const auto& [position, value] : want.integers)
                if (position > 6) EXPECT_EQ(routine.stack[position - 7], value) << "stack word " << position;
        } else {
            wox_test::expect_received(routine, call, want, false);
        }
        // Called from a frame of its own, not on the caller's argument area.
        EXPECT_LT(routine.entry_rsp, call.rsp_before - 8);
        EXPECT_EQ(std::memcmp(call.stack_after, call.stack, sizeof call.stack), 0) << "the caller's area was written";
        expect_caller_state_kept(call);
    });
}

TEST_F(VmEntries, WideningStubsPassThirtyTwoBitsAndExtendTheResult) {
    for_each_row("vm_widen", [&](const EntryRow& row, bool, uint64_t& seed) {
        AbiCall call = wox_test::patterned_call(entry(row), seed++);
        bool reads = param(row, "reads") == "i";
        bool by_value = param(row, "spelling") == "c";
        uint32_t value = static_cast<uint32_t>(mix(seed)) | 0x80000000u;
        if (reads) {
            if (by_value) {
                call.gpr[0] = (call.gpr[0] << 32) | value;
            } else {
                // The first four bytes of the caller's 8-byte integer, and no more.
                call.gpr[0] = arena_.place(1, &value, 4);
            }
        }
        uint32_t result = static_cast<uint32_t>(mix(seed)) | 0x80000000u;
        wox_last_call.reply_rax = 0x5a5a5a5a00000000ull | result;
        wox_abi_call(&call);
        ASSERT_STREQ(wox_last_call.name, row.backend.c_str());
        if (reads) EXPECT_EQ(static_cast<uint32_t>(wox_last_call.gpr[0]), value);
        bool sign = param(row, "extend") == "sign";
        EXPECT_EQ(call.ret_rax, sign ? static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(result)))
                                     : static_cast<uint64_t>(result));
        EXPECT_EQ(std::memcmp(call.stack_after, call.stack, sizeof call.stack), 0);
        expect_caller_state_kept(call);
    });
}

}  // namespace
