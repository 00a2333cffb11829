/* A recording thunk that, instead of returning the configured reply, goes on
 * to a C routine of the stand-in with every argument register as received:
 * the registers and stack words are recorded into wox_last_call first, as
 * the plain recording thunks do. Uses only %r10 and %r11. */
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
        movq    wox_last_call@GOTPCREL(%rip), %r10
        leaq    wox_fft_name_\name(%rip), %r11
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
        jmp     \impl
        .size \name, .-\name
        .endm

#endif
