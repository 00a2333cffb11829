/* Codes of the computing stand-in back end of the statistics and
 * data-fitting end-to-end programs. They are this stand-in's own: the entry
 * library passes every value through without looking at it. The Fortran
 * program repeats the few it uses as named constants. */
#ifndef SDF_CODES_H
#define SDF_CODES_H

/* Status results. */
#define SDF_OK 0
#define SDF_ERROR_ARGUMENT (-1) /* a null address or a value out of range */
#define SDF_ERROR_METHOD (-2)   /* an unknown method, type or code */
#define SDF_ERROR_FILE (-3)     /* a stream file that cannot be written or read */
#define SDF_ERROR_MEMORY (-4)

/* The one basic generator: a 31-bit multiplicative congruential generator,
 * x(k+1) = 48271 x(k) mod (2^31 - 1), started from the seed modulo 2^31 - 1
 * (0 becomes 1); each uniform value is the next x divided by 2^31 - 1. */
#define SDF_BRNG_MCG31 0x100000
#define SDF_MCG31_A 48271u
#define SDF_MCG31_M 2147483647u

/* Distributions: the one method of each. Uniform(a, b): a + (b - a) u.
 * Gaussian(a, sigma): a + sigma sqrt(-2 ln u1) cos(2 pi u2), two uniform
 * values per result. Integer uniform on [a, b): a + floor((b - a) u). */
#define SDF_RNG_METHOD_STD 0

/* Data fitting: linear splines only. */
#define SDF_NO_HINT 0
#define SDF_PP_LINEAR 2 /* spline order */
#define SDF_PP_DEFAULT 0
#define SDF_NO_BC 0
#define SDF_NO_IC 0
#define SDF_PP_SPLINE 0 /* construction format */
#define SDF_METHOD_STD 0
#define SDF_INTERP 1    /* interpolation type */
#define SDF_METHOD_PP 1 /* interpolation and integration method */

/* Summary statistics. */
#define SDF_SS_ROWS 1    /* variable i, observation j at x[i * n + j] */
#define SDF_SS_COLUMNS 2 /* at x[j * p + i] */
#define SDF_SS_ED_MEAN 1 /* edit: the address of the p means */
#define SDF_SS_ED_VARIANCE 2 /* edit: the address of the p variances */
#define SDF_SS_MEAN 0x1LL
#define SDF_SS_VARIANCE 0x2LL /* unbiased: divided by n - 1 */
#define SDF_SS_METHOD_FAST 1

#endif
