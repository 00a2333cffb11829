/* The call-time entries (call_time_lookup.h). Entry k, 16 bytes from the
 * one before, is
 *         movl $k, %r11d
 *         jmp  wox_call_time_common
 * (%r11: a scratch register no call passes anything in). The common path
 * saves the argument registers (%rdi, %rsi, %rdx, %rcx, %r8, %r9, %rax and
 * %xmm0-%xmm7), asks wox_backend_call_time_target(k) for the routine,
 * restores them and jumps there with the stack as the caller left it, so
 * any arguments pass through unchanged. */
#include "call_time_entries.h"
#include "wox_frame_macros.h"

        .text
        .p2align 4
        .globl  wox_call_time_entries
        .hidden wox_call_time_entries
        .type   wox_call_time_entries, @function
wox_call_time_entries:
        .cfi_startproc
        .set    wox_call_time_entry, 0
        .rept   WOX_CALL_TIME_ENTRIES
        .p2align 4
        movl    $wox_call_time_entry, %r11d
        jmp     wox_call_time_common
        .set    wox_call_time_entry, wox_call_time_entry + 1
        .endr
        .cfi_endproc
        .size   wox_call_time_entries, .-wox_call_time_entries

        .p2align 4
        .type   wox_call_time_common, @function
wox_call_time_common:
        .cfi_startproc
        WOX_SAVE_ARGUMENT_REGISTERS
        movl    %r11d, %edi
        call    wox_backend_call_time_target@PLT
        movq    %rax, %r11
        WOX_RESTORE_ARGUMENT_REGISTERS
        jmp     *%r11
        .cfi_endproc
        .size   wox_call_time_common, .-wox_call_time_common

        .section .note.GNU-stack,"",@progbits
