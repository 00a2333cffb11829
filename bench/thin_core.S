/*
 * Core library of the thin back end of the start-up benchmark: the routine
 * that ddot_ resolves is one jump into the reference BLAS.
 */
        .text
        .p2align 4
        .globl  DDOT
        .type   DDOT, @function
DDOT:
        jmp     *ddot_@GOTPCREL(%rip)
        .size   DDOT, .-DDOT

        .section .note.GNU-stack,"",@progbits
