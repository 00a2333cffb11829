/*
 * Shared slow path of every entry stub.
 *
 * In:  %r11 = address of the stub's function slot, %r10 = back-end name.
 * Out: %r11 = the slot's content after the fill (null when resolution failed).
 * Preserves %rdi, %rsi, %rdx, %rcx, %r8, %r9, %rax and %xmm0-%xmm7, so the
 * stub can pass its arguments on exactly as it received them.
 */
#include "wox_entry_protocol.h"
#include "wox_frame_macros.h"

        .macro WOX_FILL_ROUTINE name, kind, index
        .text
        .p2align 4
        .globl  \name
        .hidden \name
        .type   \name, @function
\name:
        .cfi_startproc
        WOX_SAVE_ARGUMENT_REGISTERS
        movq    %r11, %rdi
        movq    %r10, %rsi
        movl    $\kind, %edx
        movl    $\index, %ecx
        call    wox_fill_slot
        movq    %rax, %r11
        WOX_RESTORE_ARGUMENT_REGISTERS
        ret
        .cfi_endproc
        .size   \name, .-\name
        .endm

        WOX_FILL_ROUTINE wox_stub_fill_host, WOX_RESOLVE_HOST, 0
        WOX_FILL_ROUTINE wox_stub_fill_cdft, WOX_RESOLVE_CDFT, 0
        WOX_FILL_ROUTINE wox_stub_fill_cdft_core, WOX_RESOLVE_CDFT_CORE, 0
        .irp idx, 0, 1, 2, 3, 4, 5, 6, 7, 8
        WOX_FILL_ROUTINE wox_stub_fill_sycl_\idx, WOX_RESOLVE_SYCL, \idx
        .endr

        .section .note.GNU-stack,"",@progbits
