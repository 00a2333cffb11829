/*
 * Frame and registers: the pieces every stub template is built from
 * (x86-64, System V ABI).
 *
 * Argument words are numbered from 1 in the order of the integer argument
 * sequence: words 1 to 6 are %rdi, %rsi, %rdx, %rcx, %r8 and %r9, word 7 and
 * on are 8-byte stack words. Vector registers are numbered from 0. A number
 * may be an assembly-time symbol, so the templates pick registers with
 * WOX_NTH from the lists below instead of .if ladders.
 */
#ifndef WOX_FRAME_MACROS_H
#define WOX_FRAME_MACROS_H

/* clang-format off */

/* The integer argument registers by number, whole, as 32-bit and 8-bit
   halves; each one's 32-bit half with its whole ("%edi, %rdi"); each one
   read through as an address into itself, 64 or 32 bits. */
#define WOX_ARG_REGS            %rdi, %rsi, %rdx, %rcx, %r8, %r9
#define WOX_ARG_REGS_32         %edi, %esi, %edx, %ecx, %r8d, %r9d
#define WOX_ARG_REGS_8          %dil, %sil, %dl, %cl, %r8b, %r9b
#define WOX_ARG_REGS_32_TO_64   "%edi, %rdi", "%esi, %rsi", "%edx, %rdx", "%ecx, %rcx", "%r8d, %r8", "%r9d, %r9"
#define WOX_ARG_REGS_READ_64    "(%rdi), %rdi", "(%rsi), %rsi", "(%rdx), %rdx", \
                                "(%rcx), %rcx", "(%r8), %r8", "(%r9), %r9"
#define WOX_ARG_REGS_READ_32    "(%rdi), %edi", "(%rsi), %esi", "(%rdx), %edx", \
                                "(%rcx), %ecx", "(%r8), %r8d", "(%r9), %r9d"
#define WOX_XMM_REGS            %xmm0, %xmm1, %xmm2, %xmm3, %xmm4, %xmm5, %xmm6, %xmm7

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

        /* Emits \before<r>\after with <r> the \n-th (from 1) of \names: a
           register chosen by a number that assembly-time symbols compute. A
           quoted name stands for several operands. */
        .macro WOX_NTH n, before, after, names:vararg
        .set    wox_nth_pick, 0
        .irp    r, \names
        .set    wox_nth_pick, wox_nth_pick + 1
        .if     wox_nth_pick == (\n)
        \before\r\after
        .endif
        .endr
        .endm

        /* \op \src, <argument register \n> (1-6), whole or (\bits 32) its
           low half; \op <argument register \n>, \dst. */
        .macro WOX_TO_ARG op, src, n, bits=64
        .if     \bits == 64
        WOX_NTH \n, "\op \src, ", "", WOX_ARG_REGS
        .else
        WOX_NTH \n, "\op \src, ", "", WOX_ARG_REGS_32
        .endif
        .endm

        .macro WOX_FROM_ARG op, n, dst
        WOX_NTH \n, "\op ", ", \dst", WOX_ARG_REGS
        .endm

        /* \op \src, %xmm\x and \op %xmm\x, \dst (0-7). */
        .macro WOX_TO_XMM op, src, x
        .if     (\x) > 7
        .error  "more vector arguments than vector registers"
        .endif
        WOX_NTH (\x+1), "\op \src, ", "", WOX_XMM_REGS
        .endm

        .macro WOX_FROM_XMM op, x, dst
        WOX_NTH (\x+1), "\op ", ", \dst", WOX_XMM_REGS
        .endm

        /* %r10 = argument word \k of the stub's own call; words 7 on are
           read at \off + 8*(k-7) from \reg. */
        .macro WOX_GET_WORD k, off, reg
        .if \k <= 6
        WOX_FROM_ARG movq, \k, %r10
        .else
        movq    (\off + 8*(\k-7))(\reg), %r10
        .endif
        .endm

        /* Argument word \p = %r10, whole (\bits 64) or its low half (\bits
           32); words 7 on are written at \off + 8*(p-7) from \reg. */
        .macro WOX_PUT_WORD p, off, reg, bits
        .if \bits == 64
        .if \p <= 6
        WOX_TO_ARG movq, %r10, \p
        .else
        movq    %r10, (\off + 8*(\p-7))(\reg)
        .endif
        .else
        .if \p <= 6
        WOX_TO_ARG movl, %r10d, \p, 32
        .else
        movl    %r10d, (\off + 8*(\p-7))(\reg)
        .endif
        .endif
        .endm

        /* Argument word \pos = the constant \val: a register's low half
           (which clears the whole register), or a stack word of the new
           argument area at %rsp. */
        .macro WOX_SET_WORD pos, val
        .if \pos <= 6
        WOX_TO_ARG movl, $\val, \pos, 32
        .else
        movq    $\val, (8*(\pos-7))(%rsp)
        .endif
        .endm

        /* Argument register \pos (1-6) sign-extended from its low 32 bits. */
        .macro WOX_SIGN_EXTEND_ARG pos
        .if \pos > 6
        .error  "only register arguments are sign-extended in place"
        .endif
        WOX_NTH \pos, "movslq ", "", WOX_ARG_REGS_32_TO_64
        .endm

        /* Argument register \p (1-6) replaced by what \op reads through it:
           8 bytes (\bits 64), or 4 into its low half. */
        .macro WOX_READ_ARG_IN_PLACE p, op, bits
        .if \bits == 64
        WOX_NTH \p, "\op ", "", WOX_ARG_REGS_READ_64
        .else
        WOX_NTH \p, "\op ", "", WOX_ARG_REGS_READ_32
        .endif
        .endm

        /* A frame: %rbp pushed and made the frame pointer; left with
           WOX_FRAME_LEAVE, which restores %rsp and %rbp as at entry. */
        .macro WOX_FRAME_ENTER
        pushq   %rbp
        .cfi_adjust_cfa_offset 8
        .cfi_offset %rbp, -16
        movq    %rsp, %rbp
        .cfi_def_cfa_register %rbp
        .endm

        .macro WOX_FRAME_LEAVE
        leave
        .cfi_def_cfa %rsp, 8
        .endm

        /*
         * Frame of the fill routines (and of any slow path that calls C and
         * must pass the arguments on unchanged): a frame, %rdi, %rsi, %rdx,
         * %rcx, %r8, %r9 and %rax saved below %rbp and %xmm0-%xmm7 in a
         * 16-byte aligned area at %rsp, which is then aligned for a call.
         * Pushes only below the return address. Use inside
         * .cfi_startproc/.cfi_endproc, with %rsp as at entry.
         */
        .macro WOX_SAVE_ARGUMENT_REGISTERS
        WOX_FRAME_ENTER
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
        WOX_FRAME_LEAVE
        .endm

        /*
         * Call form, first half: a frame and a fresh 16-byte aligned area of
         * \words outgoing stack words (argument words 7 onwards), with the
         * caller's words 7..\n copied into it; %rsp is then aligned for the
         * call. Pair with WOX_CALL_AREA_END.
         */
        .macro WOX_CALL_AREA_BEGIN n, words
        .cfi_remember_state
        WOX_FRAME_ENTER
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
        WOX_FRAME_LEAVE
        ret
        .cfi_restore_state
        .endm

/* clang-format on */

#endif
