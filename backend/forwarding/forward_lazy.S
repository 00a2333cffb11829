/* Lazy path of the forwarding thunks. In: %r10 = the thunk's descriptor
 * (the slot's offset from it, then the descriptor the resolver reads),
 * %rsp as the thunk's caller left it (return address on top). Preserves
 * %rdi, %rsi, %rdx, %rcx, %r8, %r9, %rax and %xmm0-%xmm7, pushes only below
 * the return address, and jumps to the resolved routine. When the routine
 * cannot be resolved and an exit handler returned, it returns to the
 * thunk's caller with %rax, %rdx, %xmm0 and %xmm1 cleared (0 or +0.0 for
 * any kind of result); the slot stays zero, so the next call tries
 * again. */
#include "wox_frame_macros.h"

        .text
        .p2align 4
        .globl  wox_forward_lazy
        .hidden wox_forward_lazy
        .type   wox_forward_lazy, @function
wox_forward_lazy:
        .cfi_startproc
        movslq  (%r10), %r11
        addq    %r10, %r11
        addq    $4, %r10
        WOX_SAVE_ARGUMENT_REGISTERS
        movq    %r11, %rdi
        movq    %r10, %rsi
        call    wox_backend_resolve_thunk@PLT
        movq    %rax, %r11
        WOX_RESTORE_ARGUMENT_REGISTERS
        testq   %r11, %r11
        jz      1f
        jmp     *%r11
1:      xorl    %eax, %eax
        xorl    %edx, %edx
        pxor    %xmm0, %xmm0
        pxor    %xmm1, %xmm1
        ret
        .cfi_endproc
        .size   wox_forward_lazy, .-wox_forward_lazy

        .section .note.GNU-stack,"",@progbits
