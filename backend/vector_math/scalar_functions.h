/* The scalar functions vector math computes with where the C library's own
 * are above 1 ulp over arguments the routines give them (scalar_functions.c),
 * in double precision and, with the suffix f, single precision: each
 * routine's libm path, and the lanes SLEEF leaves to libm. A NaN argument
 * gives a NaN; so does an argument outside the domain (the caller's domain
 * error), as the C library's functions do. Hidden: the vector-math routines
 * are their only callers. */
#ifndef WOX_VM_SCALAR_FUNCTIONS_H
#define WOX_VM_SCALAR_FUNCTIONS_H

#ifdef __cplusplus
extern "C" {
#endif

#define WOX_VM_SCALAR(name)                                                                                    \
    __attribute__((visibility("hidden"))) double name(double x);                                              \
    __attribute__((visibility("hidden"))) float name##f(float x);

WOX_VM_SCALAR(wox_vm_sinpi)  /* sin(pi x) and cos(pi x), x reduced exactly: whole and half */
WOX_VM_SCALAR(wox_vm_cospi)  /* integers give exact zeros and ones */
WOX_VM_SCALAR(wox_vm_sinh)   /* sinh and cosh, also between the overflow of exp and their own */
WOX_VM_SCALAR(wox_vm_cosh)
WOX_VM_SCALAR(wox_vm_tanh)   /* tanh, asinh and atanh, also of tiny arguments */
WOX_VM_SCALAR(wox_vm_asinh)
WOX_VM_SCALAR(wox_vm_atanh)
WOX_VM_SCALAR(wox_vm_tgamma) /* the gamma function, to its overflow and through the subnormal range */
WOX_VM_SCALAR(wox_vm_lgamma) /* log |gamma(x)|, negative arguments included */

#undef WOX_VM_SCALAR

#ifdef __cplusplus
}
#endif

#endif
