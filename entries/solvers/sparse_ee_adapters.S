/*
 * Upper-case adapters of the sparse extended eigensolver, for callers that
 * pass every argument by reference. Each loads, through its pointers, the
 * values the lower-case C entry takes by value (a sparse matrix handle as
 * one 8-byte load, a matrix descriptor {type, fill mode, diagonal} as its
 * first 8 bytes plus its third 32-bit field, 32-bit integers as 32-bit
 * loads), keeps every other argument as received and transfers to the C
 * entry through its exported name. They have no slot and no failure path:
 * what the C entry returns is returned.
 *
 * A descriptor passed by value takes two integer registers (bytes 0-7, then
 * bytes 8-11); with fewer than two registers left it takes 16 bytes of the
 * stack argument area, its fields at offsets 0, 4 and 8.
 */
#include "wox_stub_macros.h"

/* clang-format off */

        /* Copy the adapter's incoming stack word \from (1-based) to outgoing
           stack word \to (1-based). */
        .macro WOX_ADAPTER_COPY from, to
        movq    (8 + 8*\from)(%rbp), %rax
        movq    %rax, (8*(\to - 1))(%rsp)
        .endm

        /* (init): one pointer, passed on by a tail jump. */
        WOX_FUNC_BEGIN WOX_SPARSE_EE_INIT
        jmp     wox_sparse_ee_init@PLT
        WOX_FUNC_END WOX_SPARSE_EE_INIT

        /*
         * ev (9 pointers) -> (p, p, handle, descriptor, int32, p, p, p, p):
         * registers p1, p2, handle, descriptor bytes 0-7, bytes 8-11, int32;
         * stack p6, p7, p8, p9.
         */
        .macro WOX_EV_ADAPTER name, target
        WOX_FUNC_BEGIN \name
        WOX_CALL_AREA_BEGIN 6, 4
        movq    %r9, 0(%rsp)            /* p6 */
        WOX_ADAPTER_COPY 1, 2           /* p7 */
        WOX_ADAPTER_COPY 2, 3           /* p8 */
        WOX_ADAPTER_COPY 3, 4           /* p9 */
        movl    (%r8), %r9d             /* int32 through argument 5 */
        movl    8(%rcx), %r8d           /* descriptor: diagonal */
        movq    (%rcx), %rcx            /* descriptor: type, fill mode */
        movq    (%rdx), %rdx            /* handle */
        WOX_CALL_AREA_END \target@PLT
        WOX_FUNC_END \name
        .endm

        /*
         * gv (11 pointers) -> (p, p, handle A, descriptor A, handle B,
         * descriptor B, int32, p, p, p, p): registers p1, p2, handle A,
         * descriptor A (two), handle B; stack descriptor B (16 bytes),
         * int32, p8, p9, p10, p11.
         */
        .macro WOX_GV_ADAPTER name, target
        WOX_FUNC_BEGIN \name
        WOX_CALL_AREA_BEGIN 6, 7
        movl    0(%r9), %eax            /* descriptor B, three 32-bit loads */
        movl    %eax, 0(%rsp)
        movl    4(%r9), %eax
        movl    %eax, 4(%rsp)
        movl    8(%r9), %eax
        movl    %eax, 8(%rsp)
        movl    $0, 12(%rsp)            /* the record's padding */
        movq    16(%rbp), %rax          /* int32 through argument 7 */
        movl    (%rax), %eax
        movq    %rax, 16(%rsp)
        WOX_ADAPTER_COPY 2, 4           /* p8 */
        WOX_ADAPTER_COPY 3, 5           /* p9 */
        WOX_ADAPTER_COPY 4, 6           /* p10 */
        WOX_ADAPTER_COPY 5, 7           /* p11 */
        movq    (%r8), %r9              /* handle B */
        movl    8(%rcx), %r8d           /* descriptor A: diagonal */
        movq    (%rcx), %rcx            /* descriptor A: type, fill mode */
        movq    (%rdx), %rdx            /* handle A */
        WOX_CALL_AREA_END \target@PLT
        WOX_FUNC_END \name
        .endm

        /*
         * svd (11 pointers) -> (p, p, p, handle, descriptor, int32, p, p, p,
         * p, p): registers p1, p2, p3, handle, descriptor (two); stack
         * int32, p7, p8, p9, p10, p11.
         */
        .macro WOX_SVD_ADAPTER name, target
        WOX_FUNC_BEGIN \name
        WOX_CALL_AREA_BEGIN 6, 6
        movl    (%r9), %eax             /* int32 through argument 6 */
        movq    %rax, 0(%rsp)
        WOX_ADAPTER_COPY 1, 2           /* p7 */
        WOX_ADAPTER_COPY 2, 3           /* p8 */
        WOX_ADAPTER_COPY 3, 4           /* p9 */
        WOX_ADAPTER_COPY 4, 5           /* p10 */
        WOX_ADAPTER_COPY 5, 6           /* p11 */
        movl    8(%r8), %r9d            /* descriptor: diagonal */
        movq    (%r8), %r8              /* descriptor: type, fill mode */
        movq    (%rcx), %rcx            /* handle */
        WOX_CALL_AREA_END \target@PLT
        WOX_FUNC_END \name
        .endm

        WOX_EV_ADAPTER  WOX_SPARSE_D_EV, wox_sparse_d_ev
        WOX_EV_ADAPTER  WOX_SPARSE_S_EV, wox_sparse_s_ev
        WOX_GV_ADAPTER  WOX_SPARSE_D_GV, wox_sparse_d_gv
        WOX_GV_ADAPTER  WOX_SPARSE_S_GV, wox_sparse_s_gv
        WOX_SVD_ADAPTER WOX_SPARSE_D_SVD, wox_sparse_d_svd
        WOX_SVD_ADAPTER WOX_SPARSE_S_SVD, wox_sparse_s_svd

/* clang-format on */

        .section .note.GNU-stack,"",@progbits
