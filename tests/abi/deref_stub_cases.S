/* Dereferencing stubs built from the template with read lists that cover
 * every letter and every stack case, in front of one recording routine.
 * The slow path's fill routine is the test's own: it stores
 * wox_deref_test_target (the recorder, or null for a failed resolution) and
 * counts the fills; wox_interface stands in for the library's layer code. */
#include "wox_read_macros.h"
#include "recorder_macros.h"

        .data
        .globl  wox_interface
        .p2align 2
wox_interface: .long 0
        .globl  wox_deref_test_target
        .p2align 3
wox_deref_test_target: .quad 0
        .globl  wox_deref_test_fills
wox_deref_test_fills: .quad 0

        .section .rodata
        .globl  wox_standin_library_name
wox_standin_library_name: .asciz "deref-stub-test"

        .text
        .p2align 4
        .type   wox_deref_test_fill, @function
wox_deref_test_fill:
        movq    wox_deref_test_target(%rip), %r10
        movq    %r10, (%r11)
        movq    %r10, %r11
        lock incq wox_deref_test_fills(%rip)
        ret
        .size   wox_deref_test_fill, .-wox_deref_test_fill

        WOX_RECORDING_THUNK wox_deref_test_routine

        /* case name, wide, read list: one slot each, exported to the test. */
        .macro DEREF_CASE name, wide, letters:vararg
        WOX_SLOT wox_slot_\name
        .globl  wox_slot_\name
        WOX_BACKEND_NAME wox_name_\name, \name
        WOX_DEREF_STUB \name, wox_slot_\name, wox_name_\name, wox_deref_test_fill, silent, \wide, \letters
        .endm

        DEREF_CASE deref_one_arg, 0, n,a,a
        DEREF_CASE deref_one_arg_64, 1, n,a,a
        DEREF_CASE deref_pack, 0, n,a,n,a
        DEREF_CASE deref_strided_two_arg, 0, n,a,n,a,n,a,n
        DEREF_CASE deref_strided_two_arg_64, 1, n,a,n,a,n,a,n
        DEREF_CASE deref_linear_frac, 0, n,a,a,d,d,d,d,a
        DEREF_CASE deref_linear_frac_strided, 0, n,a,n,a,n,s,s,s,s,a,n
        DEREF_CASE deref_powx_single_complex, 0, n,a,c,a
        DEREF_CASE deref_powx_double_complex, 1, n,a,n,z,a,n
        DEREF_CASE deref_jn, 0, n,a,s,a
        DEREF_CASE deref_hypergeometric, 0, n,h,n,a,i,i,i
        DEREF_CASE deref_gaussian_mv, 0, n,h,n,a,i,i,a,a
        DEREF_CASE deref_rng_doubles, 0, n,h,n,a,d,d
        DEREF_CASE deref_ss_compute, 0, h,q,i
        DEREF_CASE deref_new_abstract_stream, 0, a,i,a,s,s,a
        DEREF_CASE deref_edit_missing_values, 0, h,a,a,a,a,a,a,a,a,a,a
        DEREF_CASE deref_copy_stream, 0, a,h
        DEREF_CASE deref_no_arguments, 0

        .section .note.GNU-stack,"",@progbits
