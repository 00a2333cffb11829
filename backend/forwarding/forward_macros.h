/* Forwarding thunks of the open back end. A thunk is one indirect jump
 * through its slot, so every register and stack word reaches the provider's
 * routine as the caller left them. The slot starts at the thunk's lazy
 * path, which hands the slot and the thunk's descriptor to
 * wox_forward_lazy; that resolves the slot, preserving every argument
 * register, and jumps on. A thunk is a weak definition: a routine the back
 * end writes itself under the same name takes its place.
 *
 * The descriptor is laid out as thunk_resolution.h says, read-only and
 * without an address: the slot's start value is the thunk's only
 * relocation. */
#ifndef WOX_FORWARD_MACROS_H
#define WOX_FORWARD_MACROS_H

/* clang-format off */

        .macro WOX_FORWARD_THUNK name, family, symbol
        .section .rodata.wox_fwd_desc,"a",@progbits
wox_fwd_desc_\name:
        .byte   \family
        .asciz  "\symbol"
        .asciz  "\name"
        .section .data.wox_fwd_slots,"aw",@progbits
        .p2align 3
wox_fwd_slot_\name: .quad wox_fwd_lazy_\name
        .text
        .p2align 4
        .weak   \name
        .type   \name, @function
\name:
        jmp     *wox_fwd_slot_\name(%rip)
        .size   \name, .-\name
wox_fwd_lazy_\name:
        leaq    wox_fwd_slot_\name(%rip), %r11
        leaq    wox_fwd_desc_\name(%rip), %r10
        jmp     wox_forward_lazy
        .endm

/* clang-format on */

#endif
