/* Calling an entry with every argument register and stack word under the
 * test's control, and seeing what comes back. */
#pragma once

#include <cstddef>
#include <cstdint>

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
