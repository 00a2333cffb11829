/* Forwarding thunks of the open back end. A thunk reads its slot and, once
 * the slot holds the provider's routine, jumps there through %r11 (a
 * scratch register no call passes anything in), so every argument register
 * and stack word reaches the routine as the caller left them. The slot
 * starts at zero, in memory the loader neither relocates nor touches at
 * load time; a thunk that finds zero jumps to its lazy part, right behind
 * it, which hands the thunk's descriptor to wox_forward_lazy; that finds
 * the slot from the descriptor, resolves it, preserving every argument
 * register, and jumps on. A thunk is a weak definition: a routine the back
 * end writes itself under the same name takes its place.
 *
 * Thunks are packed, 27 bytes each (a back end has thousands): the fast
 * part (15 bytes, the lazy part in reach of a short jump) is not aligned,
 * which measured no slower on a steady call than a 16- or 32-byte
 * alignment. The descriptor begins with the slot's offset from it (32 bits,
 * fixed at link time), then is laid out as thunk_resolution.h says:
 * read-only and without an address, so a thunk needs no relocation at all.
 * Its family number is checked against the provider model when it is
 * assembled. */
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
        .long   wox_fwd_slot_\name - .
        .byte   \family
        .asciz  "\symbol"
        .asciz  "\name"
        .section .bss.wox_fwd_slots,"aw",@nobits
        .p2align 3
wox_fwd_slot_\name: .zero 8
        .text
        .weak   \name
        .type   \name, @function
\name:
        movq    wox_fwd_slot_\name(%rip), %r11
        testq   %r11, %r11
        jz      1f
        jmp     *%r11
        .size   \name, .-\name
1:      leaq    wox_fwd_desc_\name(%rip), %r10
        jmp     wox_forward_lazy
        .endm

/* clang-format on */

#endif
