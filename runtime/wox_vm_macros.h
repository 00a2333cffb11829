/*
 * Assembly templates of the stubs that read arguments through pointers
 * (x86-64, System V ABI): the dereferencing host stub of the Fortran
 * spellings, used by the vector-math and the statistics families.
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
        .if \k == 1
        movq    %rdi, %r10
        .elseif \k == 2
        movq    %rsi, %r10
        .elseif \k == 3
        movq    %rdx, %r10
        .elseif \k == 4
        movq    %rcx, %r10
        .elseif \k == 5
        movq    %r8, %r10
        .elseif \k == 6
        movq    %r9, %r10
        .else
        movq    (\off + 8*(\k-7))(\reg), %r10
        .endif
        .endm

        /* Integer argument \p of the routine = %r10, whole (\bits 64) or its
           low half (\bits 32); words 7 on are written at \off + 8*(p-7)
           from \reg. */
        .macro WOX_VM_PUT p, off, reg, bits
        .if \bits == 64
        .if \p == 1
        movq    %r10, %rdi
        .elseif \p == 2
        movq    %r10, %rsi
        .elseif \p == 3
        movq    %r10, %rdx
        .elseif \p == 4
        movq    %r10, %rcx
        .elseif \p == 5
        movq    %r10, %r8
        .elseif \p == 6
        movq    %r10, %r9
        .else
        movq    %r10, (\off + 8*(\p-7))(\reg)
        .endif
        .else
        .if \p == 1
        movl    %r10d, %edi
        .elseif \p == 2
        movl    %r10d, %esi
        .elseif \p == 3
        movl    %r10d, %edx
        .elseif \p == 4
        movl    %r10d, %ecx
        .elseif \p == 5
        movl    %r10d, %r8d
        .elseif \p == 6
        movl    %r10d, %r9d
        .else
        movl    %r10d, (\off + 8*(\p-7))(\reg)
        .endif
        .endif
        .endm

        /* \op \src, %xmm\x for a vector register number held in a symbol. */
        .macro WOX_VM_XMM op, x, src
        .if \x == 0
        \op     \src, %xmm0
        .elseif \x == 1
        \op     \src, %xmm1
        .elseif \x == 2
        \op     \src, %xmm2
        .elseif \x == 3
        \op     \src, %xmm3
        .elseif \x == 4
        \op     \src, %xmm4
        .elseif \x == 5
        \op     \src, %xmm5
        .elseif \x == 6
        \op     \src, %xmm6
        .elseif \x == 7
        \op     \src, %xmm7
        .else
        .error  "more vector arguments than vector registers"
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
        .set    wox_p, wox_p+1
        WOX_VM_GET wox_k, \srcoff, \srcreg
        .if     \wide
        movq    (%r10), %r10
        .else
        movslq  (%r10), %r10
        .endif
        WOX_VM_PUT wox_p, \dstoff, \dstreg, 64
        .endif
        .irpc   W, hq
        .ifc    \L, \W
        .set    wox_known, 1
        .set    wox_p, wox_p+1
        WOX_VM_GET wox_k, \srcoff, \srcreg
        movq    (%r10), %r10
        WOX_VM_PUT wox_p, \dstoff, \dstreg, 64
        .endif
        .endr
        .ifc    \L, i
        .set    wox_known, 1
        .set    wox_p, wox_p+1
        WOX_VM_GET wox_k, \srcoff, \srcreg
        movl    (%r10), %r10d
        WOX_VM_PUT wox_p, \dstoff, \dstreg, 32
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
        WOX_FUNC_BEGIN \name
        movq    \slot(%rip), %r11
        testq   %r11, %r11
        jz      2f
1:      WOX_VM_READ_LIST \wide, 0, 8, %rsp, 8, %rsp, \letters
        jmp     *%r11
2:      WOX_SLOW_PATH \slot, \bename, \fill, \fail, 1b
        WOX_FUNC_END \name
        .endm

/* clang-format on */

#endif
