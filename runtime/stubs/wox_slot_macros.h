/*
 * Slot, head and slow path of the entry stubs (x86-64, System V ABI).
 *
 * Every stub owns one pointer-size function slot (a width-dispatch stub
 * two). The fast path is one load, one test and one transfer. On an empty
 * slot the stub calls a shared fill routine (wox_stub_fill_*, stub_fill.S)
 * which preserves every argument register (the six integer ones, %rax for
 * the vector count of variadic calls, %xmm0-%xmm7), takes the spin lock,
 * resolves, stores the slot, unlocks and hands the slot back in %r11. The
 * caller's stack area is never touched: the fill routine only pushes below
 * the stub's return address.
 *
 * Register use on the slow path: %r10 = back-end name, %r11 = slot address
 * (both are scratch registers that carry no argument).
 *
 * Every stub template takes its arguments in one order: the function's
 * name, its slot(s) and back-end name label(s), the fill routine, the
 * failure rule, then what the template itself needs.
 */
#ifndef WOX_SLOT_MACROS_H
#define WOX_SLOT_MACROS_H

#include "wox_frame_macros.h"

/* clang-format off */

        .macro WOX_SLOT slot
        .section .bss.wox_slots,"aw",@nobits
        .p2align 3
\slot:  .zero 8
        .previous
        .endm

        .macro WOX_BACKEND_NAME label, text
        .section .rodata.wox_names,"a",@progbits
\label: .asciz "\text"
        .previous
        .endm

        /* Further exported names of one function: one address. */
        .macro WOX_ALIAS name, alias
        .globl \alias
        .type \alias, @function
        .set \alias, \name
        .endm

        /* Failure rules. A failure return clears both integer and both
           floating result registers, so every result kind reads 0 / +0.0. */
        .macro WOX_CLEAR_RESULT
        xorl    %eax, %eax
        xorl    %edx, %edx
        pxor    %xmm0, %xmm0
        pxor    %xmm1, %xmm1
        .endm

        .macro WOX_FAIL_silent
        WOX_CLEAR_RESULT
        ret
        .endm

        .macro WOX_FAIL_exit
        subq    $8, %rsp                /* entry %rsp is 8 mod 16 */
        .cfi_adjust_cfa_offset 8
        movl    $2, %edi
        call    wox_serv_iface_exit@PLT
        addq    $8, %rsp
        .cfi_adjust_cfa_offset -8
        WOX_CLEAR_RESULT
        ret
        .endm

        /* Fill the slot, then either retry the transfer at label \again or
           apply the failure rule. */
        .macro WOX_SLOW_PATH slot, bename, fill, fail, again
        leaq    \bename(%rip), %r10
        leaq    \slot(%rip), %r11
        call    \fill
        testq   %r11, %r11
        jnz     \again
        WOX_FAIL_\fail
        .endm

        /* Head and tail of a stub with one slot: the head puts the routine
           in %r11 and goes to the slow path at label 2 when the slot is
           empty; the fast path follows, from label 1 (placed by the stub);
           the tail is the slow path, back to 1 once the slot is filled. */
        .macro WOX_STUB_BEGIN name, slot
        WOX_FUNC_BEGIN \name
        movq    \slot(%rip), %r11
        testq   %r11, %r11
        jz      2f
        .endm

        .macro WOX_STUB_END name, slot, bename, fill, fail
2:      WOX_SLOW_PATH \slot, \bename, \fill, \fail, 1b
        WOX_FUNC_END \name
        .endm

/* clang-format on */

#endif
