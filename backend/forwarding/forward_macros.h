/* Forwarding thunks of the open back end. A thunk reads its slot and, once
 * the slot holds the provider's routine, jumps there through %r11 (a
 * scratch register no call passes anything in), so every argument register
 * and stack word reaches the routine as the caller left them. The slot
 * starts at zero, in memory the loader neither relocates nor touches at
 * load time; a thunk that finds zero jumps to its lazy path, which hands
 * the slot and the thunk's descriptor to wox_forward_lazy; that resolves
 * the slot, preserving every argument register, and jumps on. A thunk is a
 * weak definition: a routine the back end writes itself under the same
 * name takes its place.
 *
 * The descriptor is laid out as thunk_resolution.h says, read-only and
 * without an address: a thunk needs no relocation at all. Its family
 * number is checked against the provider model when it is assembled. */
#ifndef WOX_FORWARD_MACROS_H
#define WOX_FORWARD_MACROS_H

#include "provider_model.h"

/* clang-format off */

        .macro WOX_FORWARD_THUNK name, family, symbol
        .if (\family) < 0 || (\family) >= WOX_PROVIDER_FAMILY_COUNT
        .error "WOX_FORWARD_THUNK \name: \family is not a family of the provider model"
        .endif
        .section .rodata.wox_fwd_desc,"a",@progbits
wox_fwd_desc_\name:
        .byte   \family
        .asciz  "\symbol"
        .asciz  "\name"
        .section .bss.wox_fwd_slots,"aw",@nobits
        .p2align 3
wox_fwd_slot_\name: .zero 8
        .text
        .p2align 4
        .weak   \name
        .type   \name, @function
\name:
        movq    wox_fwd_slot_\name(%rip), %r11
        testq   %r11, %r11
        jz      wox_fwd_lazy_\name
        jmp     *%r11
        .size   \name, .-\name
wox_fwd_lazy_\name:
        leaq    wox_fwd_slot_\name(%rip), %r11
        leaq    wox_fwd_desc_\name(%rip), %r10
        jmp     wox_forward_lazy
        .endm

/* clang-format on */

#endif
