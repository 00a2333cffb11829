/*
 * Assembly templates of the vector-math stubs (x86-64, System V ABI): the
 * dereferencing host stub of the Fortran spellings (used by the statistics
 * family too), the mode-wrapping stub and the widening host stub.
 *
 * A read list names, in the order of the routine's C parameter list, what
 * the stub does with each argument it received (every one an address):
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
#ifndef WOX_VM_MACROS_H
#define WOX_VM_MACROS_H

#include "wox_stub_macros.h"

/* clang-format off */

        /* %r10 = argument word \k (1-based) of the stub's own call; words 7
           on are read at \off + 8*(k-7) from \reg. */
        .macro WOX_VM_GET k, off, reg
        .if \k <= 6
        WOX_NTH \k, "movq ", ", %r10", %rdi, %rsi, %rdx, %rcx, %r8, %r9
        .else
        movq    (\off + 8*(\k-7))(\reg), %r10
        .endif
        .endm

        /* Integer argument \p of the routine = %r10, whole (\bits 64) or its
           low half (\bits 32); words 7 on are written at \off + 8*(p-7)
           from \reg. */
        .macro WOX_VM_PUT p, off, reg, bits
        .if \bits == 64
        .if \p <= 6
        WOX_NTH \p, "movq %r10, ", "", %rdi, %rsi, %rdx, %rcx, %r8, %r9
        .else
        movq    %r10, (\off + 8*(\p-7))(\reg)
        .endif
        .else
        .if \p <= 6
        WOX_NTH \p, "movl %r10d, ", "", %edi, %esi, %edx, %ecx, %r8d, %r9d
        .else
        movl    %r10d, (\off + 8*(\p-7))(\reg)
        .endif
        .endif
        .endm

        /* Integer argument register \p read through in place: \op (%reg),
           %reg (\bits 64), or its 32-bit read into the register's low half. */
        .macro WOX_VM_IN_PLACE p, op, bits
        .if \bits == 64
        .set    wox_r, 1
        .irp    reg, %rdi, %rsi, %rdx, %rcx, %r8, %r9
        .if     wox_r == \p
        \op     (\reg), \reg
        .endif
        .set    wox_r, wox_r+1
        .endr
        .elseif \p == 1
        movl    (%rdi), %edi
        .elseif \p == 2
        movl    (%rsi), %esi
        .elseif \p == 3
        movl    (%rdx), %edx
        .elseif \p == 4
        movl    (%rcx), %ecx
        .elseif \p == 5
        movl    (%r8), %r8d
        .else
        movl    (%r9), %r9d
        .endif
        .endm

        /* \op \src, %xmm\x for a vector register number held in a symbol. */
        .macro WOX_VM_XMM op, x, src
        .if \x > 7
        .error  "more vector arguments than vector registers"
        .endif
        WOX_NTH (\x+1), "\op \src, ", "", %xmm0, %xmm1, %xmm2, %xmm3, %xmm4, %xmm5, %xmm6, %xmm7
        .endm

        /* One integer of the read list: the next integer argument becomes
           the value read by \op (\bits wide) through the stub's argument
           wox_k; in place where both are the same register. */
        .macro WOX_VM_READ_INTEGER op, bits, srcoff, srcreg, dstoff, dstreg
        .set    wox_p, wox_p+1
        .if     (wox_p == wox_k) && (wox_p <= 6)
        WOX_VM_IN_PLACE wox_p, \op, \bits
        .else
        WOX_VM_GET wox_k, \srcoff, \srcreg
        .if     \bits == 64
        \op     (%r10), %r10
        .else
        \op     (%r10), %r10d
        .endif
        WOX_VM_PUT wox_p, \dstoff, \dstreg, \bits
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
        .macro WOX_VM_READS wide, framed, srcoff, srcreg, dstoff, dstreg, letters:vararg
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
        WOX_VM_GET wox_k, \srcoff, \srcreg
        WOX_VM_PUT wox_p, \dstoff, \dstreg, 64
        .endif
        .endif
        .ifc    \L, n
        .set    wox_known, 1
        .if     \wide
        WOX_VM_READ_INTEGER movq, 64, \srcoff, \srcreg, \dstoff, \dstreg
        .else
        WOX_VM_READ_INTEGER movslq, 64, \srcoff, \srcreg, \dstoff, \dstreg
        .endif
        .endif
        .irpc   W, hq
        .ifc    \L, \W
        .set    wox_known, 1
        WOX_VM_READ_INTEGER movq, 64, \srcoff, \srcreg, \dstoff, \dstreg
        .endif
        .endr
        .ifc    \L, i
        .set    wox_known, 1
        WOX_VM_READ_INTEGER movl, 32, \srcoff, \srcreg, \dstoff, \dstreg
        .endif
        .ifc    \L, s
        .set    wox_known, 1
        WOX_VM_GET wox_k, \srcoff, \srcreg
        WOX_VM_XMM movss, wox_x, (%r10)
        .set    wox_x, wox_x+1
        .endif
        .irpc   W, dc
        .ifc    \L, \W
        .set    wox_known, 1
        WOX_VM_GET wox_k, \srcoff, \srcreg
        WOX_VM_XMM movsd, wox_x, (%r10)
        .set    wox_x, wox_x+1
        .endif
        .endr
        .ifc    \L, z
        .set    wox_known, 1
        WOX_VM_GET wox_k, \srcoff, \srcreg
        WOX_VM_XMM movsd, wox_x, (%r10)
        WOX_VM_XMM movsd, (wox_x+1), 8(%r10)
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
        .macro WOX_VM_READ_LIST wide, framed, srcoff, srcreg, dstoff, dstreg, letters:vararg
        .set    wox_has_n, 0
        .irp    L, \letters
        .ifc    \L, n
        .set    wox_has_n, 1
        .endif
        .endr
        .if     \wide || (wox_has_n == 0)
        WOX_VM_READS 1, \framed, \srcoff, \srcreg, \dstoff, \dstreg, \letters
        .else
        testb   $1, wox_interface(%rip)
        jnz     .Lwox_reads_wide\@
        WOX_VM_READS 0, \framed, \srcoff, \srcreg, \dstoff, \dstreg, \letters
        jmp     .Lwox_reads_done\@
.Lwox_reads_wide\@:
        WOX_VM_READS 1, \framed, \srcoff, \srcreg, \dstoff, \dstreg, \letters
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
1:      WOX_VM_READ_LIST \wide, 0, 8, %rsp, 8, %rsp, \letters
        jmp     *%r11
        WOX_STUB_END \name, \slot, \bename, \fill, \fail
        .endm

        /* Counts of a read list: wox_args its parameters, wox_ints those in
           the integer argument sequence, wox_vecs the vector registers the
           others take. */
        .macro WOX_VM_COUNT letters:vararg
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
        WOX_VM_COUNT \letters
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
        pushq   %rbp
        .cfi_adjust_cfa_offset 8
        .cfi_offset %rbp, -16
        movq    %rsp, %rbp
        .cfi_def_cfa_register %rbp
        subq    $(192 + ((8*wox_out + 15) & ~15)), %rsp
        WOX_VM_ARG_REGISTERS 1, wox_regs
        .if     \spelling == 0
        .set    wox_x, 0
        .rept   wox_vecs
        WOX_VM_XMM_STORE wox_x, (-192+16*wox_x)(%rbp)
        .set    wox_x, wox_x+1
        .endr
        WOX_VM_GET (wox_ints+1), 16, %rbp
        .else
        WOX_VM_GET (wox_args+1), 16, %rbp
        movl    (%r10), %r10d
        .endif
        movl    %r10d, -60(%rbp)
        leaq    -60(%rbp), %rdi
        call    VMLSETMODE_@PLT
        movl    %eax, -64(%rbp)
        WOX_VM_ARG_REGISTERS 0, wox_regs
        .if     \spelling == 0
        .set    wox_x, 0
        .rept   wox_vecs
        WOX_VM_XMM movaps, wox_x, (-192+16*wox_x)(%rbp)
        .set    wox_x, wox_x+1
        .endr
        .set    wox_j, 0
        .rept   wox_out
        movq    (16 + 8*wox_j)(%rbp), %r10
        movq    %r10, (8*wox_j)(%rsp)
        .set    wox_j, wox_j+1
        .endr
        .else
        WOX_VM_READ_LIST (\spelling==2), 1, 16, %rbp, 0, %rsp, \letters
        .endif
        call    *\slot(%rip)
        leaq    -64(%rbp), %rdi
        call    VMLSETMODE_@PLT
        leave
        .cfi_def_cfa %rsp, 8
        ret
        .cfi_restore_state
        WOX_STUB_END \name, \slot, \bename, \fill, \fail
        .endm

        /* Saves (\store 1) or loads the first \count argument registers at
           -8(%rbp), -16(%rbp), ... */
        .macro WOX_VM_ARG_REGISTERS store, count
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

        /* movaps %xmm\x, \dst for a register number held in a symbol. */
        .macro WOX_VM_XMM_STORE x, dst
        WOX_NTH (\x+1), "movaps ", ", \dst", %xmm0, %xmm1, %xmm2, %xmm3, %xmm4, %xmm5, %xmm6, %xmm7
        .endm

        /*
         * Widening host stub: a _64 form of a service operation whose routine
         * takes and returns 32-bit values. With \reads 1 it passes one 32-bit
         * argument: the low half of its 64-bit argument (spelling c, 0) or
         * the 4 bytes at its address (f, 1), read once the slot is filled.
         * It calls the routine and returns its 32-bit result extended to 64
         * bits: sign-extended with \sign 1, else zero-extended.
         */
        .macro WOX_VM_WIDEN_STUB name, slot, bename, fill, fail, spelling, reads, sign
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
