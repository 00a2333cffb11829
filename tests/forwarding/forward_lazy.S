/* Lazy path of the forwarding thunks. In: %r11 = slot, %r10 = descriptor,
 * %rsp as the thunk's caller left it (return address on top). Preserves
 * %rdi, %rsi, %rdx, %rcx, %r8, %r9, %rax and %xmm0-%xmm7, pushes only below
 * the return address, and jumps to the resolved routine. */
        .text
        .p2align 4
        .globl  wox_forward_lazy
        .hidden wox_forward_lazy
        .type   wox_forward_lazy, @function
wox_forward_lazy:
        .cfi_startproc
        pushq   %rbp
        .cfi_adjust_cfa_offset 8
        .cfi_offset %rbp, -16
        movq    %rsp, %rbp
        .cfi_def_cfa_register %rbp
        pushq   %rdi
        pushq   %rsi
        pushq   %rdx
        pushq   %rcx
        pushq   %r8
        pushq   %r9
        pushq   %rax
        andq    $-16, %rsp
        subq    $128, %rsp
        movaps  %xmm0, 0(%rsp)
        movaps  %xmm1, 16(%rsp)
        movaps  %xmm2, 32(%rsp)
        movaps  %xmm3, 48(%rsp)
        movaps  %xmm4, 64(%rsp)
        movaps  %xmm5, 80(%rsp)
        movaps  %xmm6, 96(%rsp)
        movaps  %xmm7, 112(%rsp)
        movq    %r11, %rdi
        movq    %r10, %rsi
        call    wox_forward_resolve@PLT
        movq    %rax, %r11
        movaps  0(%rsp), %xmm0
        movaps  16(%rsp), %xmm1
        movaps  32(%rsp), %xmm2
        movaps  48(%rsp), %xmm3
        movaps  64(%rsp), %xmm4
        movaps  80(%rsp), %xmm5
        movaps  96(%rsp), %xmm6
        movaps  112(%rsp), %xmm7
        movq    -8(%rbp), %rdi
        movq    -16(%rbp), %rsi
        movq    -24(%rbp), %rdx
        movq    -32(%rbp), %rcx
        movq    -40(%rbp), %r8
        movq    -48(%rbp), %r9
        movq    -56(%rbp), %rax
        leave
        .cfi_def_cfa %rsp, 8
        jmp     *%r11
        .cfi_endproc
        .size   wox_forward_lazy, .-wox_forward_lazy

        .section .note.GNU-stack,"",@progbits
