/* The scalar functions of scalar_functions.h, each within 1 ulp where the
 * C library's own is not (measured against MPFR: glibc's tgamma is up to
 * 4.5 ulp off, lgamma 4.5 for negative arguments and 1.7 for positive ones,
 * sinh and cosh 2 ulp beyond 709.78, tanh 1.4 ulp for tiny arguments,
 * their single-precision functions up to 1.4 ulp, and sin(M_PI * x) 1.6).
 *
 * Most are computed in the x87's long double (64-bit significand, an
 * exponent range wide enough that nothing overflows or underflows on the
 * way) and rounded once: the C library's long double functions are within
 * a few of their own units, some 2^-10 of a double's, so the result is
 * within 0.51 ulp, in the subnormal range too. That is several times the
 * time of the double function; the vector-math routines call these where
 * SLEEF is not within 1 ulp (rare arguments) and where SLEEF is missing.
 * Single precision is computed in double, which is exact enough to round
 * once. */
#ifndef _GNU_SOURCE
#define _GNU_SOURCE /* lgammal_r */
#endif
#include "scalar_functions.h"

#include <math.h>

static const long double kPi = 3.14159265358979323846264338327950288L;

/* sin(pi x): x reduced exactly to r in [-0.5, 0.5] (remainder is exact, and
 * so are 1 - r and -1 - r for |r| in [0.5, 1]), pi r in long double. The
 * sign of x gives the sign of a zero: sinpi(-2) = -0. */
double wox_vm_sinpi(double x) {
    double r = remainder(fabs(x), 2);
    if (r > 0.5) r = 1 - r;
    else if (r < -0.5) r = -1 - r;
    const double s = (double)sinl(kPi * r);
    return signbit(x) ? -s : s;
}

/* cos(pi x) = cos(pi r) for r = |x| reduced to [0, 1], or sin(pi (0.5 - r))
 * with 0.5 - r exact for r in [0.25, 1]: half integers give +0. */
double wox_vm_cospi(double x) {
    const double r = fabs(remainder(x, 2));
    return (double)(r < 0.25 ? cosl(kPi * r) : sinl(kPi * (0.5 - r)));
}

/* Beyond this the C library computes sinh and cosh as exp(|x| / 2)^2 / 2,
 * two roundings; long double's own exp does not overflow there. */
static const double kExpOverflow = 709.78;

double wox_vm_sinh(double x) { return fabs(x) < kExpOverflow ? sinh(x) : (double)sinhl(x); }
double wox_vm_cosh(double x) { return fabs(x) < kExpOverflow ? cosh(x) : (double)coshl(x); }

/* tanh(x) = x - x^3 / 3 + 2 x^5 / 15 - ...: below 2^-26 the third term is
 * below 2^-100 of x, and x - x^3 / 3 rounds once through fma (the C
 * library's tanh is up to 1.4 ulp off there); a zero keeps its sign. */
double wox_vm_tanh(double x) {
    if (fabs(x) >= 0x1p-26) return tanh(x);
    return x == 0 ? x : fma(x * x * (-1.0 / 3), x, x);
}
/* The C library's asinh and atanh are within 1 ulp; their single-precision
 * functions are not. */
double wox_vm_asinh(double x) { return asinh(x); }
double wox_vm_atanh(double x) { return atanh(x); }

/* The poles (0 and the negative integers), and overflow, as the C library
 * gives them: ±inf at ±0, a NaN at a negative integer. */
double wox_vm_tgamma(double x) { return (double)tgammal(x); }
float wox_vm_tgammaf(float x) { return (float)tgammal(x); }

/* The reentrant form: the plain one writes the global signgam, which threads
 * sharing a vector would race to. */
double wox_vm_lgamma(double x) {
    int sign;
    return (double)lgammal_r(x, &sign);
}
float wox_vm_lgammaf(float x) {
    int sign;
    return (float)lgammal_r(x, &sign);
}

/* Single precision through the double functions, rounded once. */
#define SINGLE_THROUGH_DOUBLE(name)                                                                           \
    float name##f(float x) { return (float)name(x); }
SINGLE_THROUGH_DOUBLE(wox_vm_sinpi)
SINGLE_THROUGH_DOUBLE(wox_vm_cospi)
SINGLE_THROUGH_DOUBLE(wox_vm_sinh)
SINGLE_THROUGH_DOUBLE(wox_vm_cosh)
SINGLE_THROUGH_DOUBLE(wox_vm_tanh)
SINGLE_THROUGH_DOUBLE(wox_vm_asinh)
SINGLE_THROUGH_DOUBLE(wox_vm_atanh)
