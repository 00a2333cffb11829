/* The special functions of vector math that the C library has no function
 * for (special_functions.cpp), in double precision and, with the suffix f,
 * single precision. A NaN argument gives a NaN; an argument outside the
 * domain gives a NaN (the caller's domain error); a pole or an overflow an
 * infinity. Hidden: the vector-math routines are their only callers. */
#ifndef WOX_VM_SPECIAL_FUNCTIONS_H
#define WOX_VM_SPECIAL_FUNCTIONS_H

#ifdef __cplusplus
extern "C" {
#endif

#define WOX_VM_SPECIAL(name)                                                                                   \
    __attribute__((visibility("hidden"))) double name(double x);                                              \
    __attribute__((visibility("hidden"))) float name##f(float x);

WOX_VM_SPECIAL(wox_vm_erfinv)     /* erf^-1(x), x in [-1, 1] */
WOX_VM_SPECIAL(wox_vm_erfcinv)    /* erfc^-1(x), x in [0, 2] */
WOX_VM_SPECIAL(wox_vm_cdfnorminv) /* the inverse of the standard normal distribution function, p in [0, 1] */
WOX_VM_SPECIAL(wox_vm_expint1)    /* the exponential integral E1(x), x >= 0 */
WOX_VM_SPECIAL(wox_vm_erfcx)      /* the scaled complementary error function exp(x^2) erfc(x) */
WOX_VM_SPECIAL(wox_vm_i0)         /* the modified Bessel function of the first kind I0(x) */
WOX_VM_SPECIAL(wox_vm_i1)         /* and I1(x) */

#undef WOX_VM_SPECIAL

#ifdef __cplusplus
}
#endif

#endif
