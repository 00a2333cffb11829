/* Calling an entry with every argument register and stack word under the
 * test's control, and seeing what comes back. */
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" {

struct AbiCall {
    void* function;           // what to call
    uint64_t gpr[7];          // rdi rsi rdx rcx r8 r9 rax as passed
    uint8_t xmm[8][16];       // xmm0-xmm7 as passed
    uint64_t callee_saved[3]; // r13 r14 r15 as passed; must come back unchanged
    uint64_t stack[32];       // argument words 7, 8, ... at the call
    uint64_t stack_after[32]; // the same words after the return
    uint64_t ret_rax, ret_rdx;
    uint8_t ret_xmm0[16], ret_xmm1[16];
    uint64_t callee_saved_after[3];
    uint64_t rsp_before, rsp_after;
};

static_assert(offsetof(AbiCall, gpr) == 8);
static_assert(offsetof(AbiCall, xmm) == 64);
static_assert(offsetof(AbiCall, callee_saved) == 192);
static_assert(offsetof(AbiCall, stack) == 216);
static_assert(offsetof(AbiCall, stack_after) == 472);
static_assert(offsetof(AbiCall, ret_rax) == 728);
static_assert(offsetof(AbiCall, ret_xmm0) == 744);
static_assert(offsetof(AbiCall, callee_saved_after) == 776);
static_assert(offsetof(AbiCall, rsp_before) == 800);

void wox_abi_call(AbiCall* call);
}

namespace wox_test {

// The next word of a well-mixed sequence (splitmix64).
inline uint64_t mix(uint64_t& state) {
    uint64_t z = (state += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

// A call of `function` with distinct, recognisable words for every register
// and stack slot.
inline AbiCall patterned_call(void* function, uint64_t seed) {
    AbiCall call{};
    call.function = function;
    uint64_t state = seed;
    for (auto& word : call.gpr) word = mix(state);
    for (auto& reg : call.xmm)
        for (int half = 0; half < 2; ++half) {
            uint64_t word = mix(state);
            std::memcpy(reg + 8 * half, &word, 8);
        }
    for (auto& word : call.callee_saved) word = mix(state);
    for (auto& word : call.stack) word = mix(state);
    return call;
}

}  // namespace wox_test
