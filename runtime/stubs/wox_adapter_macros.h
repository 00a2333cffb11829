/*
 * Adapters: the by-reference fronts of C entries, here the sparse Fortran
 * adapters (x86-64, System V ABI).
 *
 *   WOX_ADAPTER name, callee, form, precision, ilp64, kinds...
 *
 * An adapter receives one reference per parameter of its C entry \callee,
 * reads through them the values the entry takes by value and passes control
 * to the entry through its exported name (so a definition that interposes
 * the name receives the call). It has no slot and no failure path. The
 * parameter kinds (upper-case letters of the alphabet of entries/README.md),
 * one per parameter in order, say what is read and where the entry's
 * parameter goes:
 *
 *   E  4 bytes; zero-extended in a register, the low 4 bytes of a stack slot
 *   C  1 byte sign-extended to 32 bits, placed like an E
 *   W  8 bytes in an ILP64 adapter (\ilp64 = 1). Otherwise a reference at an
 *      8-byte aligned address is read whole (a handle arrives whole, a
 *      4-byte INTEGER in the low half); at any other address 4 bytes
 *      sign-extended under the LP64 interface layer and 8 under ILP64. The
 *      layer is asked of wox_determine_interface_layer() only when such a
 *      reference is met. No read passes the end of a 4-byte INTEGER.
 *   P  the reference itself
 *   D  12 bytes (8 at offset 0, 4 at offset 8): two integer registers, or,
 *      when fewer than two remain, two stack slots (bytes 12-15 unwritten)
 *   S  a scalar of \precision in vector registers: s 4 bytes, d and c 8,
 *      z 8 and 8 in two registers
 *
 * Form, decided by the generator: tail, the entry's stack parameters are
 * placed in the adapter's own incoming argument area and the adapter jumps
 * (.error where they do not fit there); calling, it builds a new area, calls
 * the entry and returns its result registers untouched.
 *
 * No reference is overwritten before it is read: a first pass reads every
 * value and writes it at once where that is safe (back into its own
 * register or stack slot, or into the calling form's new area), otherwise
 * into a scratch area; a second pass moves the scratch words into place.
 * The scratch area lies below the return address (tail form, released
 * before the jump) or in the frame (calling form). Scratch registers: %rax,
 * %r10, and %r11 = 1 when an unaligned W is read as 4 bytes.
 */
#ifndef WOX_ADAPTER_MACROS_H
#define WOX_ADAPTER_MACROS_H

#include "wox_frame_macros.h"

/* clang-format off */

        /* Tests the low three bits of integer argument register \reg (1-6). */
        .macro WOX_ADAPTER_TEST_ALIGNMENT reg
        WOX_NTH \reg, "testb $7, ", "", WOX_ARG_REGS_8
        .endm

        /* Stack slot \slot (1-based) of the outgoing argument area: \op \src, slot. */
        .macro WOX_ADAPTER_TO_SLOT op, src, slot
        .if wox_adapter_calls
        \op     \src, (8*((\slot) - 1))(%rsp)
        .else
        \op     \src, (8*wox_adapter_nscr + 8*(\slot))(%rsp)
        .endif
        .endm

        /* Scratch word \k (0-based): \op \src, word / \op word, \dst. */
        .macro WOX_ADAPTER_TO_SCRATCH op, src, k
        .if wox_adapter_calls
        \op     \src, (-8 - 8*(\k))(%rbp)
        .else
        \op     \src, (8*(\k))(%rsp)
        .endif
        .endm

        .macro WOX_ADAPTER_FROM_SCRATCH op, k, dst
        .if wox_adapter_calls
        \op     (-8 - 8*(\k))(%rbp), \dst
        .else
        \op     (8*(\k))(%rsp), \dst
        .endif
        .endm

        /* Integer argument register \reg = scratch word \k. */
        .macro WOX_ADAPTER_SCRATCH_TO_REG k, reg
        .if wox_adapter_calls
        WOX_TO_ARG movq, (-8 - 8*(\k))(%rbp), \reg
        .else
        WOX_TO_ARG movq, (8*(\k))(%rsp), \reg
        .endif
        .endm

        .macro WOX_ADAPTER_RESET
        .set    wox_adapter_i, 0            /* arguments placed */
        .set    wox_adapter_ireg, 0         /* integer registers taken */
        .set    wox_adapter_oslot, 0        /* outgoing stack slots taken */
        .set    wox_adapter_vec, 0          /* vector registers taken */
        .set    wox_adapter_scr, 0          /* scratch words taken */
        .set    wox_adapter_w, 0            /* W parameters */
        .endm

        /*
         * Places the next parameter, of kind \k, and sets:
         *   wox_adapter_to      1 integer register, 2 stack slot, 3 vector register
         *   wox_adapter_at      its (first) register or slot number
         *   wox_adapter_same    1 when it goes back where its reference came from
         *   wox_adapter_staged  1 when it goes through scratch word wox_adapter_k
         */
        .macro WOX_ADAPTER_PLACE k, precision
        .set    wox_adapter_i, wox_adapter_i + 1
        .set    wox_adapter_same, 0
        .set    wox_adapter_staged, 0
        .ifc    \k, W
        .set    wox_adapter_w, wox_adapter_w + 1
        .endif
        .ifc    \k, S
        .set    wox_adapter_to, 3
        .set    wox_adapter_at, wox_adapter_vec
        .ifc    \precision, z
        .set    wox_adapter_vec, wox_adapter_vec + 2
        .else
        .set    wox_adapter_vec, wox_adapter_vec + 1
        .endif
        .else
        .set    wox_adapter_width, 1
        .ifc    \k, D
        .set    wox_adapter_width, 2
        .endif
        .if     (wox_adapter_ireg + wox_adapter_width) <= 6
        .set    wox_adapter_to, 1
        .set    wox_adapter_at, wox_adapter_ireg + 1
        .set    wox_adapter_ireg, wox_adapter_ireg + wox_adapter_width
        .set    wox_adapter_from, wox_adapter_i         /* its reference's register */
        .else
        .set    wox_adapter_to, 2
        .set    wox_adapter_at, wox_adapter_oslot + 1
        .set    wox_adapter_oslot, wox_adapter_oslot + wox_adapter_width
        .set    wox_adapter_from, wox_adapter_i - 6     /* its reference's stack slot */
        .endif
        /* Written at once back where its reference came from, or into the
           calling form's new area; otherwise through scratch. */
        .if     (wox_adapter_to == 1) || (wox_adapter_calls == 0)
        .if     (wox_adapter_width == 1) && (wox_adapter_at == wox_adapter_from)
        .set    wox_adapter_same, 1
        .else
        .set    wox_adapter_staged, 1
        .endif
        .endif
        .if     wox_adapter_staged
        .set    wox_adapter_k, wox_adapter_scr
        .set    wox_adapter_scr, wox_adapter_scr + wox_adapter_width
        .endif
        .endif
        .endm

        /* %rax = the reference of the argument just placed. */
        .macro WOX_ADAPTER_LOAD_REFERENCE
        .if     wox_adapter_i <= 6
        WOX_FROM_ARG movq, wox_adapter_i, %rax
        .elseif wox_adapter_calls
        movq    (8 + 8*(wox_adapter_i - 6))(%rbp), %rax
        .else
        movq    (8*wox_adapter_nscr + 8*(wox_adapter_i - 6))(%rsp), %rax
        .endif
        .endm

        /* %rax = the W value at the reference in %rax (see the head). */
        .macro WOX_ADAPTER_READ_W ilp64
        .if     \ilp64
        movq    (%rax), %rax
        .else
        testb   $7, %al
        jz      5f
        testl   %r11d, %r11d
        jz      5f
        movslq  (%rax), %rax
        jmp     6f
5:      movq    (%rax), %rax
6:
        .endif
        .endm

        /* Puts the value in %rax (\bytes 4 or 8 of it on the stack) where
           the argument just placed goes, or into its scratch word. */
        .macro WOX_ADAPTER_PUT bytes
        .if     wox_adapter_staged
        WOX_ADAPTER_TO_SCRATCH movq, %rax, wox_adapter_k
        .elseif wox_adapter_to == 1
        WOX_TO_ARG movq, %rax, wox_adapter_at
        .elseif \bytes == 4
        WOX_ADAPTER_TO_SLOT movl, %eax, wox_adapter_at
        .else
        WOX_ADAPTER_TO_SLOT movq, %rax, wox_adapter_at
        .endif
        .endm

        /* First pass, one argument of kind \k: read its value and put it
           in place or in scratch. */
        .macro WOX_ADAPTER_READ k, precision, ilp64
        WOX_ADAPTER_PLACE \k, \precision
        .ifc    \k, P
        .if     wox_adapter_same == 0
        WOX_ADAPTER_LOAD_REFERENCE
        WOX_ADAPTER_PUT 8
        .endif
        .else
        WOX_ADAPTER_LOAD_REFERENCE
        .ifc    \k, E
        movl    (%rax), %eax
        WOX_ADAPTER_PUT 4
        .endif
        .ifc    \k, C
        movsbl  (%rax), %eax
        WOX_ADAPTER_PUT 4
        .endif
        .ifc    \k, W
        WOX_ADAPTER_READ_W \ilp64
        WOX_ADAPTER_PUT 8
        .endif
        .ifc    \k, D
        movl    8(%rax), %r10d
        movq    (%rax), %rax
        .if     wox_adapter_staged
        WOX_ADAPTER_TO_SCRATCH movq, %rax, wox_adapter_k
        WOX_ADAPTER_TO_SCRATCH movq, %r10, (wox_adapter_k + 1)
        .else
        WOX_ADAPTER_TO_SLOT movq, %rax, wox_adapter_at
        WOX_ADAPTER_TO_SLOT movl, %r10d, (wox_adapter_at + 1)
        .endif
        .endif
        .ifc    \k, S
        .ifc    \precision, s
        WOX_TO_XMM movss, (%rax), wox_adapter_at
        .else
        .ifc    \precision, z
        WOX_TO_XMM movsd, (%rax), wox_adapter_at
        WOX_TO_XMM movsd, 8(%rax), (wox_adapter_at + 1)
        .else
        WOX_TO_XMM movsd, (%rax), wox_adapter_at
        .endif
        .endif
        .endif
        .endif
        .endm

        /* Second pass, one argument of kind \k: move its scratch words into
           place. */
        .macro WOX_ADAPTER_WRITE k, precision
        WOX_ADAPTER_PLACE \k, \precision
        .if     wox_adapter_staged
        .if     wox_adapter_to == 1
        WOX_ADAPTER_SCRATCH_TO_REG wox_adapter_k, wox_adapter_at
        .ifc    \k, D
        WOX_ADAPTER_SCRATCH_TO_REG (wox_adapter_k + 1), (wox_adapter_at + 1)
        .endif
        .else
        .ifc    \k, D
        WOX_ADAPTER_FROM_SCRATCH movq, wox_adapter_k, %rax
        WOX_ADAPTER_TO_SLOT movq, %rax, wox_adapter_at
        WOX_ADAPTER_FROM_SCRATCH movl, (wox_adapter_k + 1), %eax
        WOX_ADAPTER_TO_SLOT movl, %eax, (wox_adapter_at + 1)
        .else
        .ifc    \k, E
        WOX_ADAPTER_FROM_SCRATCH movl, wox_adapter_k, %eax
        WOX_ADAPTER_TO_SLOT movl, %eax, wox_adapter_at
        .else
        .ifc    \k, C
        WOX_ADAPTER_FROM_SCRATCH movl, wox_adapter_k, %eax
        WOX_ADAPTER_TO_SLOT movl, %eax, wox_adapter_at
        .else
        WOX_ADAPTER_FROM_SCRATCH movq, wox_adapter_k, %rax
        WOX_ADAPTER_TO_SLOT movq, %rax, wox_adapter_at
        .endif
        .endif
        .endif
        .endif
        .endif
        .endm

        /* Before anything else: %r11 = 1 when some W reference is not
           8-byte aligned and the interface layer is LP64, else 0. */
        .macro WOX_ADAPTER_LAYER kinds:vararg
        xorl    %r11d, %r11d
        .set    wox_adapter_i, 0
        .irp    k, \kinds
        .set    wox_adapter_i, wox_adapter_i + 1
        .ifc    \k, W
        .if     wox_adapter_i <= 6
        WOX_ADAPTER_TEST_ALIGNMENT wox_adapter_i
        .else
        testb   $7, (8*(wox_adapter_i - 6))(%rsp)
        .endif
        jnz     7f
        .endif
        .endr
        jmp     8f
7:      pushq   %rdi
        .cfi_adjust_cfa_offset 8
        pushq   %rsi
        .cfi_adjust_cfa_offset 8
        pushq   %rdx
        .cfi_adjust_cfa_offset 8
        pushq   %rcx
        .cfi_adjust_cfa_offset 8
        pushq   %r8
        .cfi_adjust_cfa_offset 8
        pushq   %r9
        .cfi_adjust_cfa_offset 8
        subq    $8, %rsp                /* aligned for the call */
        .cfi_adjust_cfa_offset 8
        call    wox_determine_interface_layer@PLT
        addq    $8, %rsp
        .cfi_adjust_cfa_offset -8
        popq    %r9
        .cfi_adjust_cfa_offset -8
        popq    %r8
        .cfi_adjust_cfa_offset -8
        popq    %rcx
        .cfi_adjust_cfa_offset -8
        popq    %rdx
        .cfi_adjust_cfa_offset -8
        popq    %rsi
        .cfi_adjust_cfa_offset -8
        popq    %rdi
        .cfi_adjust_cfa_offset -8
        xorl    %r11d, %r11d
        testb   $1, %al                 /* bit 0: 64-bit integers */
        sete    %r11b
8:
        .endm

        .macro WOX_ADAPTER name, callee, form, precision, ilp64, kinds:vararg
        .ifnc   \form, tail
        .ifnc   \form, calling
        .error  "the form is tail or calling, not \form"
        .endif
        .endif
        /* Where everything goes and the scratch words needed. */
        .set    wox_adapter_calls, 0
        WOX_ADAPTER_RESET
        .irp    k, \kinds
        WOX_ADAPTER_PLACE \k, \precision
        .endr
        .if     wox_adapter_vec > 8
        .error  "more than eight vector registers"
        .endif
        .set    wox_adapter_incoming, 0
        .if     wox_adapter_i > 6
        .set    wox_adapter_incoming, wox_adapter_i - 6
        .endif
        .set    wox_adapter_outgoing, wox_adapter_oslot
        .set    wox_adapter_has_w, wox_adapter_w
        .ifc    \form, calling
        .set    wox_adapter_calls, 1
        .else
        .if     wox_adapter_outgoing > wox_adapter_incoming
        .error  "the tail form cannot place the entry's stack slots in the adapter's own"
        .endif
        .endif
        WOX_ADAPTER_RESET
        .irp    k, \kinds
        WOX_ADAPTER_PLACE \k, \precision
        .endr
        .set    wox_adapter_nscr, wox_adapter_scr

        WOX_FUNC_BEGIN \name
        .if     (\ilp64 == 0) && (wox_adapter_has_w > 0)
        WOX_ADAPTER_LAYER \kinds
        .endif
        .if     wox_adapter_calls
        WOX_CALL_AREA_BEGIN 0, (wox_adapter_outgoing + wox_adapter_nscr)
        .elseif wox_adapter_nscr
        subq    $(8*wox_adapter_nscr), %rsp
        .cfi_adjust_cfa_offset (8*wox_adapter_nscr)
        .endif

        WOX_ADAPTER_RESET
        .irp    k, \kinds
        WOX_ADAPTER_READ \k, \precision, \ilp64
        .endr
        WOX_ADAPTER_RESET
        .irp    k, \kinds
        WOX_ADAPTER_WRITE \k, \precision
        .endr

        .if     wox_adapter_calls
        WOX_CALL_AREA_END \callee@PLT
        .else
        .if     wox_adapter_nscr
        addq    $(8*wox_adapter_nscr), %rsp
        .cfi_adjust_cfa_offset (-8*wox_adapter_nscr)
        .endif
        jmp     \callee@PLT
        .endif
        WOX_FUNC_END \name
        .endm

/* clang-format on */

#endif
