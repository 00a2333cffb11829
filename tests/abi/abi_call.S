/* void wox_abi_call(AbiCall* call): set every argument register and 32
 * stack words from *call, call call->function, and store the result
 * registers, the stack words as the callee left them, r13-r15 and %rsp. */
        .text
        .p2align 4
        .globl  wox_abi_call
        .type   wox_abi_call, @function
wox_abi_call:
        pushq   %rbp
        movq    %rsp, %rbp
        pushq   %rbx
        pushq   %r12
        pushq   %r13
        pushq   %r14
        pushq   %r15
        movq    %rdi, %rbx
        subq    $256, %rsp
        andq    $-16, %rsp
        .set    word, 0
        .rept   32
        movq    (216 + 8*word)(%rbx), %rax
        movq    %rax, (8*word)(%rsp)
        .set    word, word+1
        .endr
        movq    %rsp, %r12
        movq    %r12, 800(%rbx)
        movups  64(%rbx), %xmm0
        movups  80(%rbx), %xmm1
        movups  96(%rbx), %xmm2
        movups  112(%rbx), %xmm3
        movups  128(%rbx), %xmm4
        movups  144(%rbx), %xmm5
        movups  160(%rbx), %xmm6
        movups  176(%rbx), %xmm7
        movq    192(%rbx), %r13
        movq    200(%rbx), %r14
        movq    208(%rbx), %r15
        movq    16(%rbx), %rsi
        movq    24(%rbx), %rdx
        movq    32(%rbx), %rcx
        movq    40(%rbx), %r8
        movq    48(%rbx), %r9
        movq    56(%rbx), %rax
        movq    8(%rbx), %rdi
        call    *0(%rbx)
        movq    %rax, 728(%rbx)
        movq    %rdx, 736(%rbx)
        movups  %xmm0, 744(%rbx)
        movups  %xmm1, 760(%rbx)
        movq    %r13, 776(%rbx)
        movq    %r14, 784(%rbx)
        movq    %r15, 792(%rbx)
        movq    %rsp, 808(%rbx)
        .set    word, 0
        .rept   32
        movq    (8*word)(%r12), %rax
        movq    %rax, (472 + 8*word)(%rbx)
        .set    word, word+1
        .endr
        leaq    -40(%rbp), %rsp
        popq    %r15
        popq    %r14
        popq    %r13
        popq    %r12
        popq    %rbx
        popq    %rbp
        ret
        .size   wox_abi_call, .-wox_abi_call

        .section .note.GNU-stack,"",@progbits
