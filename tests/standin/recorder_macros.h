/* Recording thunks of the stand-in back ends: every exported back-end name
 * records its registers and stack words into wox_last_call and returns the
 * configured reply. */
#ifndef WOX_RECORDER_MACROS_H
#define WOX_RECORDER_MACROS_H

        .macro WOX_RECORDING_THUNK name
        .section .rodata.wox_rec_names,"a",@progbits
wox_rec_name_\name: .asciz "\name"
        .text
        .p2align 4
        .globl \name
        .type \name, @function
\name:
        leaq    wox_rec_name_\name(%rip), %r11
        jmp     wox_record_common
        .size \name, .-\name
        .endm

#endif
