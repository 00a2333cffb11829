/*
 * Assembly templates of the entry stubs (x86-64, System V ABI).
 *
 * Every stub owns one pointer-size function slot. The fast path is one load,
 * one test and one transfer. On an empty slot the stub calls a shared fill
 * routine (wox_stub_fill_*) which preserves every argument register (the six
 * integer ones, %rax for the vector count of variadic calls, %xmm0-%xmm7),
 * takes the spin lock, resolves, stores the slot, unlocks and hands the slot
 * back in %r11. The caller's stack area is never touched: the fill routine
 * only pushes below the stub's return address.
 *
 * Register use on the slow path: %r10 = back-end name, %r11 = slot address
 * (both are scratch registers that carry no argument).
 */
#ifndef WOX_STUB_MACROS_H
#define WOX_STUB_MACROS_H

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

        .macro WOX_FUNC_BEGIN name
        .text
        .p2align 4
        .globl \name
        .type \name, @function
\name:
        .cfi_startproc
        .endm

        .macro WOX_FUNC_END name
        .cfi_endproc
        .size \name, .-\name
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

        /*
         * Frame of the fill routines (and of any slow path that calls C and
         * must pass the arguments on unchanged): pushes %rbp as the frame
         * pointer, saves %rdi, %rsi, %rdx, %rcx, %r8, %r9 and %rax below it
         * and %xmm0-%xmm7 in a 16-byte aligned area at %rsp, which is then
         * aligned for a call. Pushes only below the return address. Use
         * inside .cfi_startproc/.cfi_endproc, with %rsp as at entry.
         */
        .macro WOX_SAVE_ARGUMENT_REGISTERS
        pushq   %rbp
        .cfi_adjust_cfa_offset 8
        .cfi_offset %rbp, -16
        movq    %rsp, %rbp
        .cfi_def_cfa_register %rbp
        pushq   %rdi
        pushq   %rsi
        pushq   %rdx
        pushq   %rcx
        pushq   %r8
        pushq   %r9
        pushq   %rax
        andq    $-16, %rsp
        subq    $128, %rsp
        movaps  %xmm0, 0(%rsp)
        movaps  %xmm1, 16(%rsp)
        movaps  %xmm2, 32(%rsp)
        movaps  %xmm3, 48(%rsp)
        movaps  %xmm4, 64(%rsp)
        movaps  %xmm5, 80(%rsp)
        movaps  %xmm6, 96(%rsp)
        movaps  %xmm7, 112(%rsp)
        .endm

        /* Restores what WOX_SAVE_ARGUMENT_REGISTERS saved (%rsp must be
           where it left it) and leaves the frame: %rsp is as at entry. */
        .macro WOX_RESTORE_ARGUMENT_REGISTERS
        movaps  0(%rsp), %xmm0
        movaps  16(%rsp), %xmm1
        movaps  32(%rsp), %xmm2
        movaps  48(%rsp), %xmm3
        movaps  64(%rsp), %xmm4
        movaps  80(%rsp), %xmm5
        movaps  96(%rsp), %xmm6
        movaps  112(%rsp), %xmm7
        movq    -8(%rbp), %rdi
        movq    -16(%rbp), %rsi
        movq    -24(%rbp), %rdx
        movq    -32(%rbp), %rcx
        movq    -40(%rbp), %r8
        movq    -48(%rbp), %r9
        movq    -56(%rbp), %rax
        leave
        .cfi_def_cfa %rsp, 8
        .endm

        /* Slow path shared by all templates: fill the slot, then either
           retry the transfer at label \again or apply the failure rule. */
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

        /* Emits \before<r>\after with <r> the \n-th (from 1) of \names: a
           register chosen by a number that assembly-time symbols compute. */
        .macro WOX_NTH n, before, after, names:vararg
        .set    wox_nth_pick, 0
        .irp    r, \names
        .set    wox_nth_pick, wox_nth_pick + 1
        .if     wox_nth_pick == (\n)
        \before\r\after
        .endif
        .endr
        .endm

        /*
         * Host stub: passes every argument on exactly as received by a tail
         * jump. Used, with another fill routine, by the offload stub.
         */
        .macro WOX_HOST_STUB_BODY slot, bename, fill=wox_stub_fill_host, fail=exit
        movq    \slot(%rip), %r11
        testq   %r11, %r11
        jz      2f
1:      jmp     *%r11
2:      WOX_SLOW_PATH \slot, \bename, \fill, \fail, 1b
        .endm

        .macro WOX_HOST_STUB name, slot, bename, fill=wox_stub_fill_host, fail=exit
        WOX_FUNC_BEGIN \name
        WOX_HOST_STUB_BODY \slot, \bename, \fill, \fail
        WOX_FUNC_END \name
        .endm

        /* Store appended value \val as argument word \pos (1-based). Words 1
           to 6 are registers (whole 64-bit registers), the rest are 8-byte
           slots of the new argument area at %rsp. */
        .macro WOX_SET_ARG pos, val
        .if \pos == 1
        movl    $\val, %edi
        .elseif \pos == 2
        movl    $\val, %esi
        .elseif \pos == 3
        movl    $\val, %edx
        .elseif \pos == 4
        movl    $\val, %ecx
        .elseif \pos == 5
        movl    $\val, %r8d
        .elseif \pos == 6
        movl    $\val, %r9d
        .else
        movq    $\val, (8*(\pos-7))(%rsp)
        .endif
        .endm

        /*
         * Call form, first half: a frame and a fresh 16-byte aligned area of
         * \words outgoing stack words (argument words 7 onwards), with the
         * caller's words 7..\n copied into it; %rsp is then aligned for the
         * call. Pair with WOX_CALL_AREA_END.
         */
        .macro WOX_CALL_AREA_BEGIN n, words
        .cfi_remember_state
        pushq   %rbp
        .cfi_adjust_cfa_offset 8
        .cfi_offset %rbp, -16
        movq    %rsp, %rbp
        .cfi_def_cfa_register %rbp
        .if \words > 0
        subq    $(((\words) * 8 + 15) & ~15), %rsp
        .endif
        .if \n > 6
        .set    wox_word, 0
        .rept   \n - 6
        movq    (16 + 8*wox_word)(%rbp), %r10
        movq    %r10, (8*wox_word)(%rsp)
        .set    wox_word, wox_word+1
        .endr
        .endif
        .endm

        /* Call form, second half: call the routine (in %r11 unless another
           \target is given), drop the frame and return with the result
           registers as the routine left them. */
        .macro WOX_CALL_AREA_END target="*%r11"
        call    \target
        leave
        .cfi_def_cfa %rsp, 8
        ret
        .cfi_restore_state
        .endm

        /* Sign-extend argument register \pos (1-6) from its low 32 bits. */
        .macro WOX_WIDEN_ARG pos
        .if \pos == 1
        movslq  %edi, %rdi
        .elseif \pos == 2
        movslq  %esi, %rsi
        .elseif \pos == 3
        movslq  %edx, %rdx
        .elseif \pos == 4
        movslq  %ecx, %rcx
        .elseif \pos == 5
        movslq  %r8d, %r8
        .elseif \pos == 6
        movslq  %r9d, %r9
        .else
        .error  "only register arguments can be widened"
        .endif
        .endm

        /*
         * Widening stub: a Fortran stub of \n argument words that appends
         * nothing and passes on the caller's own 32-bit hidden lengths as
         * 64-bit values: each listed word is sign-extended from its low half
         * (the upper half is never read). With n <= 6 it widens registers and
         * jumps; otherwise it copies words 7..n into a fresh area, widens
         * there (the caller's own stack words stay untouched) and calls.
         */
        .macro WOX_WIDENING_STUB name, slot, bename, fill, fail, n, positions:vararg
        WOX_STUB_BEGIN \name, \slot
1:
        .if \n <= 6
        .irp    pos, \positions
        WOX_WIDEN_ARG \pos
        .endr
        jmp     *%r11
        .else
        WOX_CALL_AREA_BEGIN \n, (\n - 6)
        .irp    pos, \positions
        .if \pos <= 6
        WOX_WIDEN_ARG \pos
        .else
        movslq  (8*(\pos-7))(%rsp), %r10
        movq    %r10, (8*(\pos-7))(%rsp)
        .endif
        .endr
        WOX_CALL_AREA_END
        .endif
        WOX_STUB_END \name, \slot, \bename, \fill, \fail
        .endm

        .macro WOX_SET_APPENDED n, vals:vararg
        .set    wox_pos, \n
        .irp    v, \vals
        .ifnb   \v
        .set    wox_pos, wox_pos+1
        WOX_SET_ARG wox_pos, \v
        .endif
        .endr
        .endm

        /*
         * Fortran stub: \n explicit argument words, then the appended values
         * \vals (batch zero, hidden lengths). Jump form when nothing is
         * appended or every appended value lands in a register; otherwise
         * call form: a fresh 16-byte
         * aligned argument area with words 7..n copied and the appended
         * values after them, a call, and a return with the result registers
         * as the routine left them.
         */
        .macro WOX_FORTRAN_STUB name, slot, bename, fill, n, fail, vals:vararg
        WOX_FORTRAN_STUB_FORM \name, \slot, \bename, \fill, \n, \fail, 0, \vals
        .endm

        /* Call stub: the same, always in the call form (batch Fortran stubs,
           call-through stubs). */
        .macro WOX_CALL_STUB name, slot, bename, fill, n, fail, vals:vararg
        WOX_FORTRAN_STUB_FORM \name, \slot, \bename, \fill, \n, \fail, 1, \vals
        .endm

        .macro WOX_FORTRAN_STUB_FORM name, slot, bename, fill, n, fail, force_call, vals:vararg
        .set    wox_cnt, 0
        .irp    v, \vals
        .ifnb   \v
        .set    wox_cnt, wox_cnt+1
        .endif
        .endr
        WOX_STUB_BEGIN \name, \slot
1:
        .if ((wox_cnt == 0) || ((\n + wox_cnt) <= 6)) && (\force_call == 0)
        WOX_SET_APPENDED \n, \vals
        jmp     *%r11
        .else
        WOX_CALL_AREA_BEGIN \n, (\n + wox_cnt - 6)
        WOX_SET_APPENDED \n, \vals
        WOX_CALL_AREA_END
        .endif
        WOX_STUB_END \name, \slot, \bename, \fill, \fail
        .endm

/* clang-format on */

#endif
