/* SLEEF's vector code over unit-stride arrays: a source file per vector code
 * (kernels_avx512.c, kernels_avx2.c, kernels_sse2.c), each compiled with
 * its own instruction set, includes kernel_code.h once per precision. A
 * kernel runs n elements from in[] to out[] (an output may be its input):
 * whole vectors in place, the tail through a vector padded with its last
 * argument, so that nothing past n is read or written. The lanes the C
 * library computes (struct libm_lanes) are computed again with it. A kernel
 * returns 1 when a result is a NaN from arguments that are not.
 *
 * A variant is a kernel compiled for one shape, precision, kind of libm
 * lanes and reduction (below), with the entry a routine calls: unit-stride
 * arrays of a short vector straight into the kernel, anything else through
 * the engine's general path (engine.h). Only the variants some routine uses
 * are compiled (KERNEL_VARIANTS); any other combination runs a generic
 * variant that reads its rule at run time. */
#pragma once

#include <stdint.h>

#include "sleef_routines.h"

/* A kernel: n elements of a and b (b a single element repeated where
 * scalar_b) into r1 and r2 (null where the shape has none), the function's
 * SLEEF function in f->sleef. (Pointers, not arrays of them: an array built
 * by the caller and read whole by the kernel stalls a short call.) */
typedef int sleef_kernel(const struct sleef_function* f, int64_t n, const void* a, const void* b, int scalar_b,
                         void* r1, void* r2, double* scratch);

/* The vectors a kernel runs at a time, and the doubles of its scratch
 * space: a block's arguments, two arrays of KERNEL_BLOCK vectors of the
 * widest code, and the tail's four vectors. The caller provides it, in its
 * own frame: a vector-aligned array of the kernel's own would be stored to
 * with aligned instructions, which the address sanitizer's frames do not
 * align for. */
#define KERNEL_BLOCK 16
enum { kKernelScratch = (2 * KERNEL_BLOCK + 4) * 8 };

/* The tests of a kind of libm lanes: arguments of magnitude above or below
 * a threshold (0: none; below excludes zeros), results of ±0 or ±inf,
 * results of magnitude below a threshold (but zeros), arguments of 0 or
 * below, powr's special cases. */
struct lanes_rule {
    double above, below, results_below;
    unsigned char zeros, infinities, not_positive, powr;
};

/* The thresholds of the kinds of lanes (sleef_routines.h), per precision. */
#define TINY_BELOW_d 0x1p-50
#define TINY_BELOW_f 0x1p-22
#define ERF_BELOW_d 0x1p-1000
#define ERF_BELOW_f 0x1p-100
#define PI_ABOVE_d 0x1p26
#define PI_ABOVE_f 0x1p21
/* Single-precision tgamma computes through the double function. */
#define TGAMMA_ABOVE_d 160
#define TGAMMA_ABOVE_f 160
/* SLEEF's code without FMA (SSE2, WITHOUT_FMA) is up to 1.9 ulp off where
 * atan2, hypot and sinpi give results near the subnormal range; the codes
 * with FMA are within 1 ulp there. */
#define TINY_RESULT_BELOW_d 0x1p-1018
#define TINY_RESULT_BELOW_f 0x1p-122

/* SLEEF's sine, cosine, tangent and sincos choose their argument reduction
 * per vector: a cheaper one where every lane is below a threshold, which
 * rounds some lanes differently from the one any lane at or above it (or a
 * NaN, or an infinity) sends the whole vector down. A vector whose lanes
 * lie on both sides is computed once per side, the other side's lanes
 * replaced by a harmless argument of this side, so that a lane's result
 * depends on its own argument alone. The thresholds, measured lane against
 * neighbour in every vector code (where no other magnitude changes a lane),
 * and the harmless arguments. */
enum reduction { REDUCTION_NONE, REDUCTION_BY_RANGE };
#define REDUCTION_SPLIT_d 1e14
#define REDUCTION_SPLIT_f 125.0f
#define REDUCTION_SMALL_d 0.5
#define REDUCTION_SMALL_f 0.5f
#define REDUCTION_LARGE_d 1e15
#define REDUCTION_LARGE_f 1000.0f

/* The variants compiled in each vector code, per precision: shape, kind
 * of libm lanes, reduction. (Single-precision routines that compute
 * through the double function run double kernels.) */
#define KERNEL_VARIANTS_d(X)                                                                                   \
    X(one, NONE, NONE) X(one, NONE, BY_RANGE) X(one, OVERFLOW, NONE) X(one, TINY, NONE) X(one, TINY, BY_RANGE)  \
    X(one, TINY_OVERFLOW, NONE) X(one, ERF, NONE) X(one, TGAMMA, NONE) X(one, LGAMMA, NONE) X(one, PI, NONE)    \
    X(two, NONE, NONE) X(two, OVERFLOW, NONE) X(two, POWR, NONE) X(two, TINY_RESULTS, NONE)                  \
    X(two, TINY_RESULTS_OVERFLOW, NONE) X(pair, NONE, BY_RANGE) X(pair, PI, NONE)
#define KERNEL_VARIANTS_f(X)                                                                                   \
    X(one, NONE, NONE) X(one, NONE, BY_RANGE) X(one, OVERFLOW, NONE) X(one, TINY, NONE) X(one, TINY, BY_RANGE)  \
    X(one, TINY_OVERFLOW, NONE) X(one, ERF, NONE) X(one, PI, NONE) X(two, NONE, NONE) X(two, OVERFLOW, NONE)    \
    X(two, POWR, NONE) X(two, TINY_RESULTS, NONE) X(two, TINY_RESULTS_OVERFLOW, NONE) X(pair, NONE, BY_RANGE) \
    X(pair, PI, NONE)

/* A compiled variant: its entry and its kernel. */
struct kernel_variant {
    void* entry;
    sleef_kernel* kernel;
};

/* The variant of each code (each defined in its source file) for the
 * given kernel precision ('d' or 'f'), shape, kind of libm lanes and
 * reduction; a generic one where none was compiled for them. */
void kernels_avx512(char precision, int shape, int lanes, int reduction, struct kernel_variant* variant);
void kernels_avx2(char precision, int shape, int lanes, int reduction, struct kernel_variant* variant);
void kernels_sse2(char precision, int shape, int lanes, int reduction, struct kernel_variant* variant);
