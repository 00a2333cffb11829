/* Recording thunks of the stand-in back ends: every exported back-end name
 * records its registers and stack words into wox_last_call and returns the
 * configured reply. */
#ifndef WOX_RECORDER_MACROS_H
#define WOX_RECORDER_MACROS_H

        /* Records the call into wox_last_call: the back-end name (%r11), the
           argument registers, %rsp, the recording library and 32 stack words
           above the return address, then counts it. Expects %rsp as the
           caller left it (return address on top). Uses only %r10 and %r11;
           leaves %r10 = &wox_last_call. */
        .macro WOX_RECORD_CALL
        movq    wox_last_call@GOTPCREL(%rip), %r10
        movq    %r11, 8(%r10)
        movq    %rdi, 16(%r10)
        movq    %rsi, 24(%r10)
        movq    %rdx, 32(%r10)
        movq    %rcx, 40(%r10)
        movq    %r8, 48(%r10)
        movq    %r9, 56(%r10)
        movq    %rax, 64(%r10)
        movq    %rsp, 72(%r10)
        leaq    wox_standin_library_name(%rip), %r11
        movq    %r11, 80(%r10)
        movups  %xmm0, 96(%r10)
        movups  %xmm1, 112(%r10)
        movups  %xmm2, 128(%r10)
        movups  %xmm3, 144(%r10)
        movups  %xmm4, 160(%r10)
        movups  %xmm5, 176(%r10)
        movups  %xmm6, 192(%r10)
        movups  %xmm7, 208(%r10)
        .set    word, 0
        .rept   32
        movq    (8 + 8*word)(%rsp), %r11
        movq    %r11, (224 + 8*word)(%r10)
        .set    word, word+1
        .endr
        lock incq (%r10)
        .endm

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
