/*
 * Assembly template of the sparse Fortran adapters (x86-64, System V ABI).
 *
 *   WOX_SPARSE_ADAPTER name, callee, precision, ilp64, kinds...
 *
 * An adapter receives one reference per parameter of its C entry \callee,
 * reads through them the values the entry takes by value and passes control
 * to the entry through its exported name (so a definition that interposes
 * the name receives the call). It has no slot and no failure path. The
 * kinds, one letter per parameter in order, say what is read and where the
 * entry's parameter goes:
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
 * Form: when the entry's stack parameters fit into the adapter's own
 * incoming argument area they are placed there and the adapter jumps (tail
 * form); otherwise it builds a new area, calls the entry and returns its
 * result registers untouched (calling form).
 *
 * No reference is overwritten before it is read: a first pass reads every
 * value and writes it at once where that is safe (back into its own
 * register or stack slot, or into the calling form's new area), otherwise
 * into a scratch area; a second pass moves the scratch words into place.
 * The scratch area lies below the return address (tail form, released
 * before the jump) or in the frame (calling form). Scratch registers: %rax,
 * %r10, and %r11 = 1 when an unaligned W is read as 4 bytes.
 */
#ifndef WOX_SPARSE_MACROS_H
#define WOX_SPARSE_MACROS_H

#include "wox_stub_macros.h" /* WOX_NTH, the call area */

/* clang-format off */

        /* \op with integer argument register \reg (1-6), or the low byte of
           it, or vector register \reg (0-7). */
        .macro WOX_SPA_TO_REG op, src, reg
        WOX_NTH \reg, "\op \src, ", "", %rdi, %rsi, %rdx, %rcx, %r8, %r9
        .endm

        .macro WOX_SPA_FROM_REG op, reg, dst
        WOX_NTH \reg, "\op ", ", \dst", %rdi, %rsi, %rdx, %rcx, %r8, %r9
        .endm

        .macro WOX_SPA_TEST_ALIGNMENT reg
        WOX_NTH \reg, "testb $7, ", "", %dil, %sil, %dl, %cl, %r8b, %r9b
        .endm

        .macro WOX_SPA_TO_VEC op, src, reg
        WOX_NTH (\reg + 1), "\op \src, ", "", %xmm0, %xmm1, %xmm2, %xmm3, %xmm4, %xmm5, %xmm6, %xmm7
        .endm

        /* Stack slot \slot (1-based) of the outgoing argument area: \op \src, slot. */
        .macro WOX_SPA_TO_SLOT op, src, slot
        .if wox_spa_calls
        \op     \src, (8*((\slot) - 1))(%rsp)
        .else
        \op     \src, (8*wox_spa_nscr + 8*(\slot))(%rsp)
        .endif
        .endm

        /* Scratch word \k (0-based): \op \src, word / \op word, \dst. */
        .macro WOX_SPA_TO_SCRATCH op, src, k
        .if wox_spa_calls
        \op     \src, (-8 - 8*(\k))(%rbp)
        .else
        \op     \src, (8*(\k))(%rsp)
        .endif
        .endm

        .macro WOX_SPA_FROM_SCRATCH op, k, dst
        .if wox_spa_calls
        \op     (-8 - 8*(\k))(%rbp), \dst
        .else
        \op     (8*(\k))(%rsp), \dst
        .endif
        .endm

        /* Integer argument register \reg = scratch word \k. */
        .macro WOX_SPA_SCRATCH_TO_REG k, reg
        .if wox_spa_calls
        WOX_SPA_TO_REG movq, (-8 - 8*(\k))(%rbp), \reg
        .else
        WOX_SPA_TO_REG movq, (8*(\k))(%rsp), \reg
        .endif
        .endm

        .macro WOX_SPA_RESET
        .set    wox_spa_i, 0            /* arguments placed */
        .set    wox_spa_ireg, 0         /* integer registers taken */
        .set    wox_spa_oslot, 0        /* outgoing stack slots taken */
        .set    wox_spa_vec, 0          /* vector registers taken */
        .set    wox_spa_scr, 0          /* scratch words taken */
        .set    wox_spa_w, 0            /* W parameters */
        .endm

        /*
         * Places the next parameter, of kind \k, and sets:
         *   wox_spa_to      1 integer register, 2 stack slot, 3 vector register
         *   wox_spa_at      its (first) register or slot number
         *   wox_spa_same    1 when it goes back where its reference came from
         *   wox_spa_staged  1 when it goes through scratch word wox_spa_k
         */
        .macro WOX_SPA_PLACE k, precision
        .set    wox_spa_i, wox_spa_i + 1
        .set    wox_spa_same, 0
        .set    wox_spa_staged, 0
        .ifc    \k, W
        .set    wox_spa_w, wox_spa_w + 1
        .endif
        .ifc    \k, S
        .set    wox_spa_to, 3
        .set    wox_spa_at, wox_spa_vec
        .ifc    \precision, z
        .set    wox_spa_vec, wox_spa_vec + 2
        .else
        .set    wox_spa_vec, wox_spa_vec + 1
        .endif
        .else
        .set    wox_spa_width, 1
        .ifc    \k, D
        .set    wox_spa_width, 2
        .endif
        .if     (wox_spa_ireg + wox_spa_width) <= 6
        .set    wox_spa_to, 1
        .set    wox_spa_at, wox_spa_ireg + 1
        .set    wox_spa_ireg, wox_spa_ireg + wox_spa_width
        .set    wox_spa_from, wox_spa_i         /* its reference's register */
        .else
        .set    wox_spa_to, 2
        .set    wox_spa_at, wox_spa_oslot + 1
        .set    wox_spa_oslot, wox_spa_oslot + wox_spa_width
        .set    wox_spa_from, wox_spa_i - 6     /* its reference's stack slot */
        .endif
        /* Written at once back where its reference came from, or into the
           calling form's new area; otherwise through scratch. */
        .if     (wox_spa_to == 1) || (wox_spa_calls == 0)
        .if     (wox_spa_width == 1) && (wox_spa_at == wox_spa_from)
        .set    wox_spa_same, 1
        .else
        .set    wox_spa_staged, 1
        .endif
        .endif
        .if     wox_spa_staged
        .set    wox_spa_k, wox_spa_scr
        .set    wox_spa_scr, wox_spa_scr + wox_spa_width
        .endif
        .endif
        .endm

        /* %rax = the reference of the argument just placed. */
        .macro WOX_SPA_LOAD_REFERENCE
        .if     wox_spa_i <= 6
        WOX_SPA_FROM_REG movq, wox_spa_i, %rax
        .elseif wox_spa_calls
        movq    (8 + 8*(wox_spa_i - 6))(%rbp), %rax
        .else
        movq    (8*wox_spa_nscr + 8*(wox_spa_i - 6))(%rsp), %rax
        .endif
        .endm

        /* %rax = the W value at the reference in %rax (see the head). */
        .macro WOX_SPA_READ_W ilp64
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
        .macro WOX_SPA_PUT bytes
        .if     wox_spa_staged
        WOX_SPA_TO_SCRATCH movq, %rax, wox_spa_k
        .elseif wox_spa_to == 1
        WOX_SPA_TO_REG movq, %rax, wox_spa_at
        .elseif \bytes == 4
        WOX_SPA_TO_SLOT movl, %eax, wox_spa_at
        .else
        WOX_SPA_TO_SLOT movq, %rax, wox_spa_at
        .endif
        .endm

        /* First pass, one argument of kind \k: read its value and put it
           in place or in scratch. */
        .macro WOX_SPA_READ k, precision, ilp64
        WOX_SPA_PLACE \k, \precision
        .ifc    \k, P
        .if     wox_spa_same == 0
        WOX_SPA_LOAD_REFERENCE
        WOX_SPA_PUT 8
        .endif
        .else
        WOX_SPA_LOAD_REFERENCE
        .ifc    \k, E
        movl    (%rax), %eax
        WOX_SPA_PUT 4
        .endif
        .ifc    \k, C
        movsbl  (%rax), %eax
        WOX_SPA_PUT 4
        .endif
        .ifc    \k, W
        WOX_SPA_READ_W \ilp64
        WOX_SPA_PUT 8
        .endif
        .ifc    \k, D
        movl    8(%rax), %r10d
        movq    (%rax), %rax
        .if     wox_spa_staged
        WOX_SPA_TO_SCRATCH movq, %rax, wox_spa_k
        WOX_SPA_TO_SCRATCH movq, %r10, (wox_spa_k + 1)
        .else
        WOX_SPA_TO_SLOT movq, %rax, wox_spa_at
        WOX_SPA_TO_SLOT movl, %r10d, (wox_spa_at + 1)
        .endif
        .endif
        .ifc    \k, S
        .ifc    \precision, s
        WOX_SPA_TO_VEC movss, (%rax), wox_spa_at
        .else
        .ifc    \precision, z
        WOX_SPA_TO_VEC movsd, (%rax), wox_spa_at
        WOX_SPA_TO_VEC movsd, 8(%rax), (wox_spa_at + 1)
        .else
        WOX_SPA_TO_VEC movsd, (%rax), wox_spa_at
        .endif
        .endif
        .endif
        .endif
        .endm

        /* Second pass, one argument of kind \k: move its scratch words into
           place. */
        .macro WOX_SPA_WRITE k, precision
        WOX_SPA_PLACE \k, \precision
        .if     wox_spa_staged
        .if     wox_spa_to == 1
        WOX_SPA_SCRATCH_TO_REG wox_spa_k, wox_spa_at
        .ifc    \k, D
        WOX_SPA_SCRATCH_TO_REG (wox_spa_k + 1), (wox_spa_at + 1)
        .endif
        .else
        .ifc    \k, D
        WOX_SPA_FROM_SCRATCH movq, wox_spa_k, %rax
        WOX_SPA_TO_SLOT movq, %rax, wox_spa_at
        WOX_SPA_FROM_SCRATCH movl, (wox_spa_k + 1), %eax
        WOX_SPA_TO_SLOT movl, %eax, (wox_spa_at + 1)
        .else
        .ifc    \k, E
        WOX_SPA_FROM_SCRATCH movl, wox_spa_k, %eax
        WOX_SPA_TO_SLOT movl, %eax, wox_spa_at
        .else
        .ifc    \k, C
        WOX_SPA_FROM_SCRATCH movl, wox_spa_k, %eax
        WOX_SPA_TO_SLOT movl, %eax, wox_spa_at
        .else
        WOX_SPA_FROM_SCRATCH movq, wox_spa_k, %rax
        WOX_SPA_TO_SLOT movq, %rax, wox_spa_at
        .endif
        .endif
        .endif
        .endif
        .endif
        .endm

        /* Before anything else: %r11 = 1 when some W reference is not
           8-byte aligned and the interface layer is LP64, else 0. */
        .macro WOX_SPA_LAYER kinds:vararg
        xorl    %r11d, %r11d
        .set    wox_spa_i, 0
        .irp    k, \kinds
        .set    wox_spa_i, wox_spa_i + 1
        .ifc    \k, W
        .if     wox_spa_i <= 6
        WOX_SPA_TEST_ALIGNMENT wox_spa_i
        .else
        testb   $7, (8*(wox_spa_i - 6))(%rsp)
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

        .macro WOX_SPARSE_ADAPTER name, callee, precision, ilp64, kinds:vararg
        /* Where everything goes, the form and the scratch words needed. */
        .set    wox_spa_calls, 0
        WOX_SPA_RESET
        .irp    k, \kinds
        WOX_SPA_PLACE \k, \precision
        .endr
        .if     wox_spa_vec > 8
        .error  "more than eight vector registers"
        .endif
        .set    wox_spa_incoming, 0
        .if     wox_spa_i > 6
        .set    wox_spa_incoming, wox_spa_i - 6
        .endif
        .set    wox_spa_outgoing, wox_spa_oslot
        .set    wox_spa_has_w, wox_spa_w
        .if     wox_spa_outgoing > wox_spa_incoming
        .set    wox_spa_calls, 1
        .endif
        WOX_SPA_RESET
        .irp    k, \kinds
        WOX_SPA_PLACE \k, \precision
        .endr
        .set    wox_spa_nscr, wox_spa_scr

        WOX_FUNC_BEGIN \name
        .if     (\ilp64 == 0) && (wox_spa_has_w > 0)
        WOX_SPA_LAYER \kinds
        .endif
        .if     wox_spa_calls
        WOX_CALL_AREA_BEGIN 0, (wox_spa_outgoing + wox_spa_nscr)
        .elseif wox_spa_nscr
        subq    $(8*wox_spa_nscr), %rsp
        .cfi_adjust_cfa_offset (8*wox_spa_nscr)
        .endif

        WOX_SPA_RESET
        .irp    k, \kinds
        WOX_SPA_READ \k, \precision, \ilp64
        .endr
        WOX_SPA_RESET
        .irp    k, \kinds
        WOX_SPA_WRITE \k, \precision
        .endr

        .if     wox_spa_calls
        WOX_CALL_AREA_END \callee@PLT
        .else
        .if     wox_spa_nscr
        addq    $(8*wox_spa_nscr), %rsp
        .cfi_adjust_cfa_offset (-8*wox_spa_nscr)
        .endif
        jmp     \callee@PLT
        .endif
        WOX_FUNC_END \name
        .endm

/* clang-format on */

#endif
