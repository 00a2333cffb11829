/*
 * Width dispatch and the stream stubs of the statistics and data-fitting
 * entries (x86-64, System V ABI).
 *
 * Scratch registers: %r11 holds the routine (or the slot on the slow path),
 * %r10 the back-end name on the slow path and a value in transit otherwise.
 * Neither carries an argument, so every argument register and stack word
 * that a template does not rewrite reaches the routine bit for bit.
 */
#ifndef WOX_WIDTH_MACROS_H
#define WOX_WIDTH_MACROS_H

#include "wox_slot_macros.h"

/* clang-format off */

        /*
         * Width-dispatch stub. The integer width of the call follows bit 0 of
         * the interface layer code: clear, the LP64 path (32-bit integers);
         * set, the ILP64 path (64-bit integers). Each path has a slot (and a
         * copy of the back-end name) of its own; both resolve one name.
         *
         * \copy is the interface code kept for one C name and shared by its
         * forms (all in one assembly file): -1 until the first call of any
         * of them fetches it from wox_determine_interface_layer(), outside
         * the lock, and never refreshed.
         *
         * \params spells the parameter kinds (upper-case letters of the
         * alphabet of entries/README.md), one per parameter:
         *   H  a task handle: by value (C), read as 8 bytes through its
         *      address (Fortran)
         *   A, P  an address, passed as received
         *   I  an integer: by value (C), read through its address at the
         *      path's width (Fortran)
         *   N  as I, but a null address reads as 0 (Fortran)
         * \by_ref is 0 for the C form, 1 for the Fortran forms.
         *
         * On the LP64 path every I and N value goes on as its low 32 bits,
         * zero-extended to the whole register or stack word; on the ILP64
         * path as 64 bits. The values replace their arguments in place, in
         * registers and in the incoming stack argument area (which belongs
         * to the callee), and the routine is reached by a tail jump. Nothing
         * is read through an argument before the slot holds an address.
         */
        .macro WOX_WIDTH_STUB name, slot_lp, slot_ilp, bename_lp, bename_ilp, fill, fail, copy, by_ref, params
        .ifndef \copy
        .section .data.wox_interface_copies,"aw",@progbits
        .p2align 2
\copy:  .long   -1
        .previous
        .endif
        WOX_FUNC_BEGIN \name
        movl    \copy(%rip), %r10d
        testl   %r10d, %r10d
        js      5f
3:      testb   $1, %r10b
        jnz     4f
        movq    \slot_lp(%rip), %r11
        testq   %r11, %r11
        jz      6f
1:      WOX_WIDTH_PASS 32, \by_ref, \params
        jmp     *%r11
4:      movq    \slot_ilp(%rip), %r11
        testq   %r11, %r11
        jz      7f
2:      WOX_WIDTH_PASS 64, \by_ref, \params
        jmp     *%r11
5:      WOX_SAVE_ARGUMENT_REGISTERS
        call    wox_determine_interface_layer@PLT
        movl    %eax, \copy(%rip)
        movl    %eax, %r10d
        WOX_RESTORE_ARGUMENT_REGISTERS
        jmp     3b
6:      WOX_SLOW_PATH \slot_lp, \bename_lp, \fill, \fail, 1b
7:      WOX_SLOW_PATH \slot_ilp, \bename_ilp, \fill, \fail, 2b
        WOX_FUNC_END \name
        .endm

        /* The argument rewrites of one path (\bits 32 or 64), parameter by
           parameter, each through %r10. */
        .macro WOX_WIDTH_PASS bits, by_ref, params
        .set    wox_wd_pos, 0
        .irpc   letter, \params
        .set    wox_wd_pos, wox_wd_pos+1
        WOX_WIDTH_REWRITES \letter, \bits, \by_ref
        .if wox_wd_rewrites
        WOX_GET_WORD wox_wd_pos, 8, %rsp
        WOX_WIDTH_VALUE \letter, \bits, \by_ref
        WOX_PUT_WORD wox_wd_pos, 8, %rsp, 64
        .endif
        .endr
        .endm

        /* Whether parameter \letter is rewritten on this path. */
        .macro WOX_WIDTH_REWRITES letter, bits, by_ref
        .set    wox_wd_rewrites, 0
        .ifc    \letter, I
        .set    wox_wd_rewrites, (\by_ref) || (\bits == 32)
        .endif
        .ifc    \letter, N
        .set    wox_wd_rewrites, (\by_ref) || (\bits == 32)
        .endif
        .ifc    \letter, H
        .set    wox_wd_rewrites, \by_ref
        .endif
        .endm

        /* Rewrites the parameter held in %r10: a read through it (Fortran),
           or the low half of the value (C, LP64 path). A 32-bit move
           zero-extends into the whole register. */
        .macro WOX_WIDTH_VALUE letter, bits, by_ref
        .if \by_ref
        .ifc    \letter, H
        movq    (%r10), %r10
        .endif
        .ifc    \letter, I
        WOX_WIDTH_LOAD \bits
        .endif
        .ifc    \letter, N
        testq   %r10, %r10
        jz      8f
        WOX_WIDTH_LOAD \bits
8:
        .endif
        .else
        movl    %r10d, %r10d
        .endif
        .endm

        /* An integer read through the address in %r10 at the path's width. */
        .macro WOX_WIDTH_LOAD bits
        .if \bits == 32
        movl    (%r10), %r10d
        .else
        movq    (%r10), %r10
        .endif
        .endm

        /*
         * Stream from a seed, C form: (handle address, basic generator,
         * 64-bit seed) becomes the parameter-array call (handle address,
         * basic generator, count 1, address of a copy of the seed). The copy
         * is a word of this call's own frame, so the routine is called, not
         * jumped to; its result comes back unchanged. The basic generator
         * and every other register go on as received.
         */
        .macro WOX_SEED_STREAM_STUB name, slot, bename, fill, fail
        WOX_FUNC_BEGIN \name
        WOX_FRAME_ENTER
        subq    $16, %rsp
        movq    %rdx, (%rsp)            /* the seed, all 64 bits */
        movq    \slot(%rip), %r11
        testq   %r11, %r11
        jz      2f
1:      movl    $1, %edx                /* count */
        movq    %rsp, %rcx              /* the parameter array: the copy */
        call    *%r11
        .cfi_remember_state
        WOX_FRAME_LEAVE
        ret
        .cfi_restore_state
2:      leaq    \bename(%rip), %r10
        leaq    \slot(%rip), %r11
        call    \fill
        testq   %r11, %r11
        jnz     1b
        WOX_FRAME_LEAVE
        WOX_FAIL_\fail
        WOX_FUNC_END \name
        .endm

        /*
         * Stream from a seed, Fortran forms: (stream variable, basic
         * generator, seed), all addresses, become (stream variable, basic
         * generator read as 32 bits, count 1, the seed's own address as the
         * parameter array), by a tail jump. The seed is never read here.
         */
        .macro WOX_SEED_STREAM_REF_STUB name, slot, bename, fill, fail
        WOX_STUB_BEGIN \name, \slot
1:      movl    (%rsi), %esi            /* basic generator */
        movq    %rdx, %rcx              /* the seed's address */
        movl    $1, %edx                /* count */
        jmp     *%r11
        WOX_STUB_END \name, \slot, \bename, \fill, \fail
        .endm

        /*
         * Stream file, C forms: the two parameters as received and, third,
         * -1 where a Fortran caller's hidden length of the file name goes
         * (the whole register holds -1). A tail jump.
         */
        .macro WOX_STREAM_FILE_STUB name, slot, bename, fill, fail
        WOX_STUB_BEGIN \name, \slot
1:      movq    $-1, %rdx
        jmp     *%r11
        WOX_STUB_END \name, \slot, \bename, \fill, \fail
        .endm

/* clang-format on */

#endif
