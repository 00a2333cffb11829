/* Common body of the recording thunks. In: %r11 = back-end name. Called by
 * a jump, so %rsp is the caller's. Uses only %r10, %r11 and the result
 * registers. */
        .text
        .p2align 4
        .globl  wox_record_common
        .hidden wox_record_common
        .type   wox_record_common, @function
wox_record_common:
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
        movq    480(%r10), %rax
        movq    488(%r10), %rdx
        movups  496(%r10), %xmm0
        movups  512(%r10), %xmm1
        ret
        .size   wox_record_common, .-wox_record_common

        .section .note.GNU-stack,"",@progbits
