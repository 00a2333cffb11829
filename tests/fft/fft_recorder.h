/* A recording thunk that, instead of returning the configured reply, goes on
 * to a C routine of the stand-in with every argument register as received:
 * the registers and stack words are recorded into wox_last_call first, as
 * the plain recording thunks do (WOX_RECORD_CALL of recorder_macros.h, which
 * must be included first). Uses only %r10 and %r11. */
#ifndef WOX_FFT_RECORDER_H
#define WOX_FFT_RECORDER_H

        .macro WOX_FFT_RECORD_THEN_CALL name, impl
        .section .rodata.wox_fft_names,"a",@progbits
wox_fft_name_\name: .asciz "\name"
        .text
        .p2align 4
        .globl \name
        .type \name, @function
\name:
        leaq    wox_fft_name_\name(%rip), %r11
        WOX_RECORD_CALL
        jmp     \impl
        .size \name, .-\name
        .endm

#endif
