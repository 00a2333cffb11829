/*
 * Shared slow path of every entry stub.
 *
 * In:  %r11 = address of the stub's function slot, %r10 = back-end name.
 * Out: %r11 = the slot's content after the fill (null when resolution failed).
 * Preserves %rdi, %rsi, %rdx, %rcx, %r8, %r9, %rax and %xmm0-%xmm7, so the
 * stub can pass its arguments on exactly as it received them.
 */
        .macro WOX_FILL_ROUTINE name, kind, index
        .text
        .p2align 4
        .globl  \name
        .hidden \name
        .type   \name, @function
\name:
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
        movl    $\kind, %edx
        movl    $\index, %ecx
        call    wox_fill_slot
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
        ret
        .cfi_endproc
        .size   \name, .-\name
        .endm

/* Resolver kinds, as wox_fill_slot reads them. */
#define WOX_RESOLVE_HOST 0
#define WOX_RESOLVE_SYCL 1
#define WOX_RESOLVE_CDFT 2
#define WOX_RESOLVE_CDFT_CORE 3

        WOX_FILL_ROUTINE wox_stub_fill_host, WOX_RESOLVE_HOST, 0
        WOX_FILL_ROUTINE wox_stub_fill_cdft, WOX_RESOLVE_CDFT, 0
        WOX_FILL_ROUTINE wox_stub_fill_cdft_core, WOX_RESOLVE_CDFT_CORE, 0
        .irp idx, 0, 1, 2, 3, 4, 5, 6, 7, 8
        WOX_FILL_ROUTINE wox_stub_fill_sycl_\idx, WOX_RESOLVE_SYCL, \idx
        .endr

        .section .note.GNU-stack,"",@progbits
