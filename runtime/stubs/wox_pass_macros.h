/*
 * Pass-through stubs (x86-64, System V ABI): the host stub, the Fortran
 * stub that appends values after the argument words, and the stub that
 * sign-extends argument words.
 *
 * How a stub passes the call on is decided by the generator and given as
 * \form: jump (a tail jump, the routine returns straight to the caller) or
 * call (a frame with a fresh argument area, a call, a return with the
 * result registers as the routine left them). A form that cannot place
 * what the stub must pass on stops the assembly with .error.
 */
#ifndef WOX_PASS_MACROS_H
#define WOX_PASS_MACROS_H

#include "wox_slot_macros.h"

/* clang-format off */

        /* Stops the assembly unless \form is \first or \second. */
        .macro WOX_CHECK_FORM form, first, second
        .ifnc   \form, \first
        .ifnc   \form, \second
        .error  "the form is \first or \second, not \form"
        .endif
        .endif
        .endm

        /*
         * Host stub: passes every argument on exactly as received by a tail
         * jump. The body serves hand-written stubs too.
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

        /* wox_cnt = the number of values given. */
        .macro WOX_COUNT_VALUES vals:vararg
        .set    wox_cnt, 0
        .irp    v, \vals
        .ifnb   \v
        .set    wox_cnt, wox_cnt+1
        .endif
        .endr
        .endm

        /* The values \vals as argument words \n+1, \n+2, ... */
        .macro WOX_SET_APPENDED n, vals:vararg
        .set    wox_pos, \n
        .irp    v, \vals
        .ifnb   \v
        .set    wox_pos, wox_pos+1
        WOX_SET_WORD wox_pos, \v
        .endif
        .endr
        .endm

        /*
         * Fortran stub: \n explicit argument words, then the appended values
         * \vals (batch zero, hidden lengths). The jump form sets them in
         * their registers, so every one must land in a register; the call
         * form builds a fresh 16-byte aligned argument area with words 7..n
         * copied and the appended values after them.
         */
        .macro WOX_FORTRAN_STUB name, slot, bename, fill, fail, form, n, vals:vararg
        WOX_CHECK_FORM \form, jump, call
        WOX_COUNT_VALUES \vals
        WOX_STUB_BEGIN \name, \slot
1:
        .ifc    \form, jump
        .if     (wox_cnt != 0) && ((\n + wox_cnt) > 6)
        .error  "the jump form places appended values in registers only"
        .endif
        WOX_SET_APPENDED \n, \vals
        jmp     *%r11
        .else
        WOX_CALL_AREA_BEGIN \n, (\n + wox_cnt - 6)
        WOX_SET_APPENDED \n, \vals
        WOX_CALL_AREA_END
        .endif
        WOX_STUB_END \name, \slot, \bename, \fill, \fail
        .endm

        /*
         * Sign-extending stub: a Fortran stub of \n argument words that
         * appends nothing and passes on the caller's own 32-bit hidden
         * lengths as 64-bit values: each listed word is sign-extended from
         * its low half (the upper half is never read). The jump form does so
         * in registers only; the call form copies words 7..n into a fresh
         * area and sign-extends there (the caller's own stack words stay
         * untouched).
         */
        .macro WOX_SIGN_EXTENDING_STUB name, slot, bename, fill, fail, form, n, positions:vararg
        WOX_CHECK_FORM \form, jump, call
        WOX_STUB_BEGIN \name, \slot
1:
        .ifc    \form, jump
        .irp    pos, \positions
        .if     \pos > 6
        .error  "the jump form sign-extends register arguments only"
        .endif
        WOX_SIGN_EXTEND_ARG \pos
        .endr
        jmp     *%r11
        .else
        WOX_CALL_AREA_BEGIN \n, (\n - 6)
        .irp    pos, \positions
        .if \pos <= 6
        WOX_SIGN_EXTEND_ARG \pos
        .else
        movslq  (8*(\pos-7))(%rsp), %r10
        movq    %r10, (8*(\pos-7))(%rsp)
        .endif
        .endr
        WOX_CALL_AREA_END
        .endif
        WOX_STUB_END \name, \slot, \bename, \fill, \fail
        .endm

/* clang-format on */

#endif
