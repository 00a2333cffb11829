/* The scalar functions of scalar_functions.h, each within 1 ulp where the
 * C library's own is not (measured against MPFR: glibc's tgamma is up to
 * 4.5 ulp off, lgamma 4.5 for negative arguments and 1.7 for positive ones,
 * sinh and cosh 2 ulp beyond 709.78, tanh 1.4 ulp for tiny arguments,
 * their single-precision functions up to 1.4 ulp, and sin(M_PI * x) 1.6).
 *
 * sinpi and cospi reduce exactly and evaluate in double-double, as fast as
 * sin(M_PI * x). The gamma functions, and sinh and cosh near overflow,
 * compute in the x87's long double (64-bit significand, an exponent range
 * wide enough that nothing overflows or underflows on the way) and round
 * once: the C library's long double functions are within a few of their
 * own units, some 2^-10 of a double's, so the result is within 0.51 ulp,
 * in the subnormal range too. They take 5 to 10 times the time of the
 * double functions, which the routines pay only where SLEEF is not within
 * 1 ulp (rare arguments) and where SLEEF is missing. Single precision is
 * computed in double and rounded once. */
#ifndef _GNU_SOURCE
#define _GNU_SOURCE /* lgammal_r */
#endif
#include "scalar_functions.h"

#include <math.h>

/* pi as the sum of two doubles. */
static const double kPiHigh = 0x1.921fb54442d18p+1, kPiLow = 0x1.1a62633145c07p-53;

/* sin(pi t) and cos(pi t) for |t| <= 1/4: pi t = y + dy in double-double
 * (fma gives the product's rounding error exactly), then their Taylor
 * series, the terms of dy to first order, the leading one added last:
 * within 0.77 ulp (measured against MPFR). */
static double sin_pi_reduced(double t) {
    const double y = kPiHigh * t, dy = fma(kPiHigh, t, -y) + kPiLow * t;
    const double z = y * y;
    const double p =
        z * (-1.0 / 6 +
             z * (1.0 / 120 +
                  z * (-1.0 / 5040 +
                       z * (1.0 / 362880 +
                            z * (-1.0 / 39916800 +
                                 z * (1.0 / 6227020800 + z * (-1.0 / 1307674368000 + z * (1.0 / 355687428096000))))))));
    return y + fma(y, p, dy * (1 - 0.5 * z));
}

/* 1 - (y + dy)^2 / 2 with y^2 as the exact z + dz: 1 - z / 2 rounded to w,
 * its rounding error recovered exactly. */
static double cos_pi_reduced(double t) {
    const double y = kPiHigh * t, dy = fma(kPiHigh, t, -y) + kPiLow * t;
    const double z = y * y, dz = fma(y, y, -z);
    const double half = 0.5 * z, w = 1 - half;
    const double q =
        z * z *
        (1.0 / 24 +
         z * (-1.0 / 720 +
              z * (1.0 / 40320 +
                   z * (-1.0 / 3628800 +
                        z * (1.0 / 479001600 +
                             z * (-1.0 / 87178291200 + z * (1.0 / 20922789888000 + z * (-1.0 / 6402373705728000))))))));
    return w + ((((1 - w) - half) - 0.5 * dz) + (q - y * dy * (1 - z / 6)));
}

/* sin(pi x): x reduced exactly to r in [-1/2, 1/2] (remainder is exact, and
 * so are 1 - r and -1 - r for |r| in [1/2, 1]), then to [-1/4, 1/4] with
 * sin(pi r) = cos(pi (1/2 - r)). The sign of x gives the sign of a zero:
 * sinpi(-2) = -0. */
double wox_vm_sinpi(double x) {
    double r = remainder(fabs(x), 2);
    if (r > 0.5) r = 1 - r;
    else if (r < -0.5) r = -1 - r;
    const double s = fabs(r) <= 0.25 ? sin_pi_reduced(r) : copysign(cos_pi_reduced(0.5 - fabs(r)), r);
    return signbit(x) ? -s : s;
}

/* cos(pi x) for r = |x| reduced to [0, 1], each quarter from [-1/4, 1/4]
 * exactly: half integers give +0. */
double wox_vm_cospi(double x) {
    const double r = fabs(remainder(x, 2));
    if (r <= 0.25) return cos_pi_reduced(r);
    if (r <= 0.75) return sin_pi_reduced(0.5 - r);
    return -cos_pi_reduced(1 - r);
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
/* In single precision the double function rounded once is within 1 ulp,
 * and costs less than SLEEF's double one at every length (glibc's lgammaf
 * is 2.4 ulp off). */
float wox_vm_lgammaf(float x) {
    int sign;
    return (float)lgamma_r(x, &sign);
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
