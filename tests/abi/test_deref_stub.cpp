// The dereferencing host stub template at the ABI, on read lists that cover
// every letter (deref_stub_cases.S): each pointed-to value sits flush
// against an inaccessible page at exactly its read width, so a wider read
// faults; every address passed on points into an inaccessible page, so a
// read through it faults. The recording routine must receive each value in
// the register or stack word of its C position and every other word as the
// caller set it, on the first (filling) and a later call, under both
// interface layers; an unfilled slot returns zeros and reads nothing.
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "abi_call.h"
#include "read_list_model.h"
#include "wox_record.h"

extern "C" {
extern int wox_interface;
extern void* wox_deref_test_target;
extern uint64_t wox_deref_test_fills;
void wox_deref_test_routine();
#define DEREF_CASES(X)                                                                                        \
    X(deref_one_arg, 0, "naa") X(deref_one_arg_64, 1, "naa") X(deref_pack, 0, "nana")                           \
    X(deref_strided_two_arg, 0, "nananan") X(deref_strided_two_arg_64, 1, "nananan")                          \
    X(deref_linear_frac, 0, "naadddda") X(deref_linear_frac_strided, 0, "nananssssan")                         \
    X(deref_powx_single_complex, 0, "naca") X(deref_powx_double_complex, 1, "nanzan") X(deref_jn, 0, "nasa")   \
    X(deref_hypergeometric, 0, "nhnaiii") X(deref_gaussian_mv, 0, "nhnaiiaa") X(deref_rng_doubles, 0, "nhnadd") \
    X(deref_ss_compute, 0, "hqi") X(deref_new_abstract_stream, 0, "aiassa")                                     \
    X(deref_edit_missing_values, 0, "haaaaaaaaaa") X(deref_copy_stream, 0, "ah") X(deref_no_arguments, 0, "")
#define DECLARE(name, wide, reads) \
    void name();                    \
    extern void* wox_slot_##name;
DEREF_CASES(DECLARE)
#undef DECLARE
}

namespace {

struct Case {
    const char* name;
    void (*function)();
    void** slot;
    bool wide;  // a _64 spelling: interface-width integers are 8 bytes
    std::string reads;
};

const std::vector<Case>& cases() {
#define ENTRY(name, wide, reads) {#name, name, &wox_slot_##name, wide != 0, reads},
    static const std::vector<Case> all = {DEREF_CASES(ENTRY)};
#undef ENTRY
    return all;
}

using wox_test::Expected;
using wox_test::GuardedArena;
using wox_test::word_of;

// The routine's record: the values in their places, every other register
// and stack word as the caller set them; a tail transfer that returns the
// routine's result straight to the caller.
void check_received(const AbiCall& call, const Expected& want) {
    EXPECT_STREQ(wox_last_call.name, "wox_deref_test_routine");
    wox_test::expect_received(wox_last_call, call, want, true);
    for (int position = 7 + want.stack_words(); position < 7 + 32; ++position)
        EXPECT_EQ(wox_last_call.stack[position - 7], call.stack[position - 7]) << "stack word " << position;
    // A 32-bit value written over a stack word leaves its upper half alone.
    for (int position : want.narrow)
        if (position > 6)
            EXPECT_EQ(wox_last_call.stack[position - 7] >> 32, call.stack[position - 7] >> 32) << "stack word " << position;
    EXPECT_EQ(wox_last_call.entry_rsp, call.rsp_before - 8);
    EXPECT_EQ(call.rsp_after, call.rsp_before);
    EXPECT_EQ(std::memcmp(call.callee_saved_after, call.callee_saved, sizeof call.callee_saved), 0);
    EXPECT_EQ(call.ret_rax, wox_last_call.reply_rax);
    EXPECT_EQ(call.ret_rdx, wox_last_call.reply_rdx);
    EXPECT_EQ(std::memcmp(call.ret_xmm0, wox_last_call.reply_xmm0, 16), 0);
}

// The interface layer a run of the stub chooses through wox_interface.
struct Layer {
    const char* name;
    bool layer64;
};
void PrintTo(const Layer& layer, std::ostream* out) { *out << layer.name; }

class DerefStub : public ::testing::TestWithParam<Layer> {};

TEST_P(DerefStub, ReadsEachValueAtItsWidthAndPassesItInItsCPosition) {
    bool layer64 = GetParam().layer64;
    wox_interface = layer64 ? 1 : 0;
    wox_deref_test_target = reinterpret_cast<void*>(&wox_deref_test_routine);
    GuardedArena arena;
    uint64_t seed = layer64 ? 77 : 11;
    for (const Case& test : cases()) {
        *test.slot = nullptr;
        for (const char* which : {"first", "later"}) {
            SCOPED_TRACE(std::string(test.name) + " (" + which + " call, layer " + GetParam().name + ")");
            AbiCall call = wox_test::patterned_call(reinterpret_cast<void*>(test.function), seed++);
            Expected want = wox_test::arrange_reads(test.reads, test.wide || layer64, call, arena, seed);
            uint64_t fills = wox_deref_test_fills, calls = wox_last_call.calls;
            wox_last_call.reply_rax = wox_test::mix(seed);
            wox_last_call.reply_rdx = wox_test::mix(seed);
            wox_abi_call(&call);
            EXPECT_EQ(wox_deref_test_fills - fills, std::string(which) == "first" ? 1u : 0u);
            ASSERT_EQ(wox_last_call.calls, calls + 1);
            check_received(call, want);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Layers, DerefStub, ::testing::Values(Layer{"LP64", false}, Layer{"ILP64", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DerefStubFailure, AnUnfilledSlotReadsNothingAndReturnsZeros) {
    wox_deref_test_target = nullptr;
    GuardedArena arena;
    uint64_t seed = 5;
    for (const Case& test : cases()) {
        SCOPED_TRACE(test.name);
        *test.slot = nullptr;
        AbiCall call = wox_test::patterned_call(reinterpret_cast<void*>(test.function), seed++);
        // Every argument points into an inaccessible page: a read faults.
        for (size_t k = 1; k <= test.reads.size(); ++k) word_of(call, static_cast<int>(k)) = arena.unreadable(1);
        uint64_t calls = wox_last_call.calls, fills = wox_deref_test_fills;
        wox_abi_call(&call);
        EXPECT_EQ(wox_last_call.calls, calls) << "the routine was called";
        EXPECT_EQ(wox_deref_test_fills, fills + 1);
        EXPECT_EQ(*test.slot, nullptr) << "the next call resolves again";
        static const uint8_t zero[16] = {};
        EXPECT_EQ(call.ret_rax, 0u);
        EXPECT_EQ(call.ret_rdx, 0u);
        EXPECT_EQ(std::memcmp(call.ret_xmm0, zero, 16), 0);
        EXPECT_EQ(std::memcmp(call.ret_xmm1, zero, 16), 0);
        EXPECT_EQ(std::memcmp(call.stack_after, call.stack, sizeof call.stack), 0) << "a stack word was written";
        EXPECT_EQ(call.rsp_after, call.rsp_before);
    }
}

}  // namespace
