/*
 * Stubs that read their arguments through pointers (x86-64, System V ABI):
 * the dereferencing host stub of the Fortran spellings, the vector-math
 * mode-wrapping stub and the result-extending stub.
 *
 * A read list (lower-case letters of the alphabet of entries/README.md)
 * names, in the order of the routine's C parameter list, what the stub does
 * with each argument it received (every one an address):
 *   n  interface-width integer: 8 bytes under the 64-bit-integer layer or in
 *      a _64 spelling, else 4 bytes sign-extended (the caller's variable is
 *      4 bytes wide then, and no byte past it is read)
 *   h  handle, 8 bytes            q  other 64-bit integer, 8 bytes
 *   i  32-bit integer, 4 bytes, passed as a 32-bit argument
 *   s  single real, 4 bytes       d  double real, 8 bytes
 *   c  single complex: 8 bytes into one vector register
 *   z  double complex: two 8-byte reads into two vector registers
 *   a  address: passed on as received
 * Integers, handles and addresses take the routine's integer argument
 * sequence, reals and complex values its vector registers. A read value
 * whose integer position is 7 or more goes on the stack: the tail form
 * writes it over the stub's own incoming argument word of that position
 * (which held a pointer already read), the call form into its own
 * outgoing area.
 *
 * Reads use %r10 only; %r11 keeps the routine. The interface layer code is
 * the hidden 32-bit wox_interface (bit 0: 64-bit integers), fixed before
 * any slot holds an address, so it is read only once the slot is filled.
 */
#ifndef WOX_READ_MACROS_H
#define WOX_READ_MACROS_H

#include "wox_slot_macros.h"

/* clang-format off */

        /* One integer of the read list: the next integer argument becomes
           the value read by \op (\bits wide) through the stub's argument
           wox_k; in place where both are the same register. */
        .macro WOX_READ_INTEGER op, bits, srcoff, srcreg, dstoff, dstreg
        .set    wox_p, wox_p+1
        .if     (wox_p == wox_k) && (wox_p <= 6)
        WOX_READ_ARG_IN_PLACE wox_p, \op, \bits
        .else
        WOX_GET_WORD wox_k, \srcoff, \srcreg
        .if     \bits == 64
        \op     (%r10), %r10
        .else
        \op     (%r10), %r10d
        .endif
        WOX_PUT_WORD wox_p, \dstoff, \dstreg, \bits
        .endif
        .endm

        /*
         * The reads of one read list, in C order. The stub's argument k (a
         * register, or a word at \srcoff + 8*(k-7) from \srcreg) becomes the
         * routine's integer argument p or vector register x; since p <= k,
         * writing argument p never clobbers a later source. \wide: n is
         * read as 8 bytes. \framed: stack words go to a fresh area, so an
         * address in a stack word is copied even where p == k.
         */
        .macro WOX_READS wide, framed, srcoff, srcreg, dstoff, dstreg, letters:vararg
        .set    wox_k, 0
        .set    wox_p, 0
        .set    wox_x, 0
        .irp    L, \letters
        .ifnb   \L
        .set    wox_k, wox_k+1
        .set    wox_known, 0
        .ifc    \L, a
        .set    wox_known, 1
        .set    wox_p, wox_p+1
        .if     (wox_p != wox_k) || (\framed && (wox_p > 6))
        WOX_GET_WORD wox_k, \srcoff, \srcreg
        WOX_PUT_WORD wox_p, \dstoff, \dstreg, 64
        .endif
        .endif
        .ifc    \L, n
        .set    wox_known, 1
        .if     \wide
        WOX_READ_INTEGER movq, 64, \srcoff, \srcreg, \dstoff, \dstreg
        .else
        WOX_READ_INTEGER movslq, 64, \srcoff, \srcreg, \dstoff, \dstreg
        .endif
        .endif
        .irpc   W, hq
        .ifc    \L, \W
        .set    wox_known, 1
        WOX_READ_INTEGER movq, 64, \srcoff, \srcreg, \dstoff, \dstreg
        .endif
        .endr
        .ifc    \L, i
        .set    wox_known, 1
        WOX_READ_INTEGER movl, 32, \srcoff, \srcreg, \dstoff, \dstreg
        .endif
        .ifc    \L, s
        .set    wox_known, 1
        WOX_GET_WORD wox_k, \srcoff, \srcreg
        WOX_TO_XMM movss, (%r10), wox_x
        .set    wox_x, wox_x+1
        .endif
        .irpc   W, dc
        .ifc    \L, \W
        .set    wox_known, 1
        WOX_GET_WORD wox_k, \srcoff, \srcreg
        WOX_TO_XMM movsd, (%r10), wox_x
        .set    wox_x, wox_x+1
        .endif
        .endr
        .ifc    \L, z
        .set    wox_known, 1
        WOX_GET_WORD wox_k, \srcoff, \srcreg
        WOX_TO_XMM movsd, (%r10), wox_x
        WOX_TO_XMM movsd, 8(%r10), (wox_x+1)
        .set    wox_x, wox_x+2
        .endif
        .if     wox_known == 0
        .error  "unknown read-list letter \L"
        .endif
        .endif
        .endr
        .endm

        /* The reads at the width of the loaded interface layer: one sequence
           when nothing depends on it (no n, or a _64 spelling: \wide), else
           both, chosen by bit 0 of wox_interface. */
        .macro WOX_READ_LIST wide, framed, srcoff, srcreg, dstoff, dstreg, letters:vararg
        .set    wox_has_n, 0
        .irp    L, \letters
        .ifc    \L, n
        .set    wox_has_n, 1
        .endif
        .endr
        .if     \wide || (wox_has_n == 0)
        WOX_READS 1, \framed, \srcoff, \srcreg, \dstoff, \dstreg, \letters
        .else
        testb   $1, wox_interface(%rip)
        jnz     .Lwox_reads_wide\@
        WOX_READS 0, \framed, \srcoff, \srcreg, \dstoff, \dstreg, \letters
        jmp     .Lwox_reads_done\@
.Lwox_reads_wide\@:
        WOX_READS 1, \framed, \srcoff, \srcreg, \dstoff, \dstreg, \letters
.Lwox_reads_done\@:
        .endif
        .endm

        /*
         * Dereferencing host stub: once the slot holds the routine, read the
         * arguments of the read list through their pointers and pass control
         * by a tail jump, so the routine returns straight to the caller with
         * its result. Reads nothing on the slow path or on failure. \wide 1
         * for a _64 spelling.
         */
        .macro WOX_DEREF_STUB name, slot, bename, fill, fail, wide, letters:vararg
        WOX_STUB_BEGIN \name, \slot
1:      WOX_READ_LIST \wide, 0, 8, %rsp, 8, %rsp, \letters
        jmp     *%r11
        WOX_STUB_END \name, \slot, \bename, \fill, \fail
        .endm

        /* Counts of a read list: wox_args its parameters, wox_ints those in
           the integer argument sequence, wox_vecs the vector registers the
           others take. */
        .macro WOX_COUNT_READS letters:vararg
        .set    wox_args, 0
        .set    wox_ints, 0
        .set    wox_vecs, 0
        .irp    L, \letters
        .ifnb   \L
        .set    wox_args, wox_args+1
        .irpc   W, nhqia
        .ifc    \L, \W
        .set    wox_ints, wox_ints+1
        .endif
        .endr
        .irpc   W, sdc
        .ifc    \L, \W
        .set    wox_vecs, wox_vecs+1
        .endif
        .endr
        .ifc    \L, z
        .set    wox_vecs, wox_vecs+2
        .endif
        .endif
        .endr
        .endm

        /*
         * Mode-wrapping stub: runs the routine of the plain form under the
         * caller's mode. Once the slot holds the routine: copy the mode into
         * a 32-bit cell of its own frame (spelling c, 0: the low half of the
         * argument after the plain form's; f, 1 / f64, 2: 32 bits read
         * through the pointer after the plain form's), call VMLSETMODE_ with
         * the cell's address through the exported symbol, keep the previous
         * mode in a second cell, call the routine with the plain form's
         * argument list (the C spelling's registers and stack words as
         * received; the Fortran spellings' values read now, at the width of
         * the read list), then VMLSETMODE_ with the second cell, and return.
         * The C spelling keeps across the VMLSETMODE_ call the argument
         * registers of its integers and the vector registers of its scalars,
         * the Fortran spellings those of their pointers. The
         * routine's stack arguments go to an outgoing area of the frame; the
         * caller's area is never written. On failure nothing is read or
         * called.
         *
         * Frame below %rbp: -8..-48 %rdi %rsi %rdx %rcx %r8 %r9 (those in use),
         * -60 the mode cell, -64 the restore cell, -192..-65 %xmm0-%xmm7 (those
         * in use), then the outgoing stack words at %rsp.
         */
        .macro WOX_VM_MODE_STUB name, slot, bename, fill, fail, spelling, letters:vararg
        WOX_COUNT_READS \letters
        .if     wox_ints > 6
        .set    wox_out, wox_ints - 6
        .else
        .set    wox_out, 0
        .endif
        /* The argument registers the routine needs (C) or the reads take (F). */
        .if     \spelling == 0
        .set    wox_regs, wox_ints
        .else
        .set    wox_regs, wox_args
        .endif
        .if     wox_regs > 6
        .set    wox_regs, 6
        .endif
        WOX_STUB_BEGIN \name, \slot
1:      .cfi_remember_state
        WOX_FRAME_ENTER
        subq    $(192 + ((8*wox_out + 15) & ~15)), %rsp
        WOX_FRAME_ARG_REGISTERS 1, wox_regs
        .if     \spelling == 0
        .set    wox_x, 0
        .rept   wox_vecs
        WOX_FROM_XMM movaps, wox_x, (-192+16*wox_x)(%rbp)
        .set    wox_x, wox_x+1
        .endr
        WOX_GET_WORD (wox_ints+1), 16, %rbp
        .else
        WOX_GET_WORD (wox_args+1), 16, %rbp
        movl    (%r10), %r10d
        .endif
        movl    %r10d, -60(%rbp)
        leaq    -60(%rbp), %rdi
        call    VMLSETMODE_@PLT
        movl    %eax, -64(%rbp)
        WOX_FRAME_ARG_REGISTERS 0, wox_regs
        .if     \spelling == 0
        .set    wox_x, 0
        .rept   wox_vecs
        WOX_TO_XMM movaps, (-192+16*wox_x)(%rbp), wox_x
        .set    wox_x, wox_x+1
        .endr
        .set    wox_j, 0
        .rept   wox_out
        movq    (16 + 8*wox_j)(%rbp), %r10
        movq    %r10, (8*wox_j)(%rsp)
        .set    wox_j, wox_j+1
        .endr
        .else
        WOX_READ_LIST (\spelling==2), 1, 16, %rbp, 0, %rsp, \letters
        .endif
        call    *\slot(%rip)
        leaq    -64(%rbp), %rdi
        call    VMLSETMODE_@PLT
        WOX_FRAME_LEAVE
        ret
        .cfi_restore_state
        WOX_STUB_END \name, \slot, \bename, \fill, \fail
        .endm

        /* Saves (\store 1) or loads the first \count argument registers at
           -8(%rbp), -16(%rbp), ... */
        .macro WOX_FRAME_ARG_REGISTERS store, count
        .set    wox_r, 0
        .irp    reg, %rdi, %rsi, %rdx, %rcx, %r8, %r9
        .if     wox_r < \count
        .if     \store
        movq    \reg, (-8-8*wox_r)(%rbp)
        .else
        movq    (-8-8*wox_r)(%rbp), \reg
        .endif
        .endif
        .set    wox_r, wox_r+1
        .endr
        .endm

        /*
         * Result-extending stub: a _64 form of a service operation whose
         * routine takes and returns 32-bit values. With \reads 1 it passes
         * one 32-bit argument: the low half of its 64-bit argument (spelling
         * c, 0) or the 4 bytes at its address (f, 1), read once the slot is
         * filled. It calls the routine and returns its 32-bit result extended
         * to 64 bits: sign-extended with \sign 1, else zero-extended.
         */
        .macro WOX_RESULT_EXTENDING_STUB name, slot, bename, fill, fail, spelling, reads, sign
        WOX_STUB_BEGIN \name, \slot
1:
        .if     \reads
        .if     \spelling
        movl    (%rdi), %edi
        .else
        movl    %edi, %edi
        .endif
        .endif
        .cfi_remember_state
        pushq   %rbp                    /* aligns the stack for the call */
        .cfi_adjust_cfa_offset 8
        .cfi_offset %rbp, -16
        call    *%r11
        .if     \sign
        movslq  %eax, %rax
        .else
        movl    %eax, %eax
        .endif
        popq    %rbp
        .cfi_adjust_cfa_offset -8
        .cfi_restore %rbp
        ret
        .cfi_restore_state
        WOX_STUB_END \name, \slot, \bename, \fill, \fail
        .endm

/* clang-format on */

#endif
