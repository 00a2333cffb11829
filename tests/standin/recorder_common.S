/* Common body of the recording thunks. In: %r11 = back-end name. Called by
 * a jump, so %rsp is the caller's. Uses only %r10, %r11 and the result
 * registers. */
#include "recorder_macros.h"

        .text
        .p2align 4
        .globl  wox_record_common
        .hidden wox_record_common
        .type   wox_record_common, @function
wox_record_common:
        WOX_RECORD_CALL
        movq    480(%r10), %rax
        movq    488(%r10), %rdx
        movups  496(%r10), %xmm0
        movups  512(%r10), %xmm1
        ret
        .size   wox_record_common, .-wox_record_common

        .section .note.GNU-stack,"",@progbits
