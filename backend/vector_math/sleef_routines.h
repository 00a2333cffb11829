/* The vector-math routines' path through SLEEF: a routine names the SLEEF
 * function it computes with and the lanes the C library computes instead
 * (where SLEEF's value or special value differs from libm's); the path
 * looks the function up in the core at the first call, runs SLEEF's vector
 * code over whole vectors (strided arrays and the tail gathered into a small
 * buffer), shares a long vector out over threads, and tells whether a
 * result is a NaN from arguments that are not (a domain error). Where SLEEF
 * cannot serve the function the routine computes with libm, as before: a
 * long vector over threads here, any other in the routine's own loop. */
#pragma once

#include <stdatomic.h>
#include <stdint.h>

/* The kinds of lanes whose SLEEF result is not the C library's, and which
 * the C library's function computes instead (measured against libm and a
 * reference of higher precision; each kind's tests: sleef_kernel_code.h):
 *   OVERFLOW       results of ±inf: the exponentials, the powers, hypot,
 *                  sinh, cosh, log1p, asinh and acosh overflow early, at
 *                  the last value below libm's threshold or far below it;
 *   TINY           arguments of magnitude below 2^-50 (single 2^-22) but
 *                  zeros, where these functions round to x or a neighbour:
 *                  tanh, asinh, atanh and log1p give the neighbour on the
 *                  wrong side (near 2^-53, single 2^-24, and log1p's single
 *                  near 2^-126), tan and asinh lose the smallest subnormal
 *                  arguments;
 *   TINY_OVERFLOW  both;
 *   ERF            arguments below 2^-1000 (single 2^-100), whose results
 *                  near the subnormal range are above 1 ulp;
 *   TGAMMA         arguments of magnitude above 160: up to 16 ulp off
 *                  below -170.25 (and 1.05 near -169.29, 0.95 near -161),
 *                  far more for subnormal results, +0 for an underflow of
 *                  either sign, and an early overflow just below 171.6244;
 *   LGAMMA         arguments of 0 or below (within 1 ulp for positive ones
 *                  only), and overflow;
 *   PI             sinpi and cospi from 2^26 (single 2^21), where SLEEF's
 *                  reduction is inexact, and zeros, some of the other sign;
 *                  in the code without FMA, results as TINY_RESULTS;
 *   POWR           powr's special cases (x <= 0, x = 1, infinities, NaNs),
 *                  and overflow;
 *   TINY_RESULTS   in the code without FMA (SSE2), results of magnitude
 *                  below 2^-1018 (single 2^-122) but zeros: atan2 and
 *                  hypot (and PI's sinpi) are up to 1.9 ulp off there;
 *   TINY_RESULTS_OVERFLOW  both that and overflow. */
#define LIBM_LANES_KINDS(X)                                                                                    \
    X(NONE) X(OVERFLOW) X(TINY) X(TINY_OVERFLOW) X(ERF) X(TGAMMA) X(LGAMMA) X(PI) X(POWR) X(TINY_RESULTS)      \
    X(TINY_RESULTS_OVERFLOW)
#define LIBM_LANES_ENUMERATOR(kind) LIBM_LANES_##kind,
enum libm_lanes { LIBM_LANES_KINDS(LIBM_LANES_ENUMERATOR) LIBM_LANES_COUNT };

/* The C library's functions of a routine, those of its shape set: double
 * and single precision. */
struct libm_functions {
    double (*one_d)(double);
    float (*one_f)(float);
    double (*two_d)(double, double);
    float (*two_f)(float, float);
    void (*pair_d)(double, double*, double*);
    void (*pair_f)(float, float*, float*);
};

/* A routine's SLEEF function: its name ("exp", "" for a routine SLEEF
 * does not compute) and accuracy ("u10"), its precision ('d', or 'f'; 'd'
 * for a single-precision routine that computes through the double function
 * and rounds once), the kind of lanes left to libm and libm's functions;
 * the address found at the first call. */
struct sleef_function {
    char name[10]; /* in the structure, as the accuracy: strings pointed to need relocating at load */
    char accuracy[4];
    char precision;
    unsigned char lanes; /* enum libm_lanes */
    struct libm_functions libm;
    _Atomic(const void*) address; /* null until looked up */
};

/* r[i * incr] = f(a[i * inca]), i < n, in double and single precision: 1
 * when done (*domain_error set to 1 where a result is a NaN from an
 * argument that is not), with SLEEF or, for a long vector, with libm's
 * function over threads; 0 when the routine must compute with libm on the
 * calling thread. */
int sleef_one_d(struct sleef_function* f, int64_t n, const double* a, int64_t inca, double* r, int64_t incr,
                int* domain_error);
int sleef_one_f(struct sleef_function* f, int64_t n, const float* a, int64_t inca, float* r, int64_t incr,
                int* domain_error);
/* r[i * incr] = f(a[i * inca], b[i * incb]); incb 0 for a scalar b. */
int sleef_two_d(struct sleef_function* f, int64_t n, const double* a, int64_t inca, const double* b, int64_t incb,
                double* r, int64_t incr, int* domain_error);
int sleef_two_f(struct sleef_function* f, int64_t n, const float* a, int64_t inca, const float* b, int64_t incb,
                float* r, int64_t incr, int* domain_error);
/* (r1[i * incr1], r2[i * incr2]) = f(a[i * inca]): sincos and its kin. */
int sleef_pair_d(struct sleef_function* f, int64_t n, const double* a, int64_t inca, double* r1, int64_t incr1,
                 double* r2, int64_t incr2, int* domain_error);
int sleef_pair_f(struct sleef_function* f, int64_t n, const float* a, int64_t inca, float* r1, int64_t incr1,
                 float* r2, int64_t incr2, int* domain_error);
